// SPDX-License-Identifier: ISC
#include "present/plot_trace.h"

#include <algorithm>
#include <cmath>

namespace quillmoor::present {

PlotSeries MakeSeries(std::vector<PlotPoint> points)
{
    // Only times are compared, so readings of the same instant count as equal and stable_sort
    // keeps them in their given order.
    const auto earlier = [](const PlotPoint& a, const PlotPoint& b) { return a.utcMs < b.utcMs; };
    // The history gives its readings in time order already; only the records of the stores,
    // whose time stamps a log may print out of order, need the sort.
    if (!std::is_sorted(points.begin(), points.end(), earlier))
        std::stable_sort(points.begin(), points.end(), earlier);
    PlotSeries series;
    // Each column is reserved once, so the copy loop never reallocates.
    series.utcMs.reserve(points.size());
    series.values.reserve(points.size());
    series.stores.reserve(points.size());
    series.stationIds.reserve(points.size());
    for (const PlotPoint& point : points) {
        series.utcMs.push_back(point.utcMs);
        series.values.push_back(point.value);
        series.stores.push_back(point.store);
        series.stationIds.push_back(point.stationId);
    }
    // The gap length must be set before SummariseBlocks runs, because it marks a block broken by
    // comparing its intervals with gapMs.
    series.gapMs = GapLengthMs(series.utcMs);
    SummariseBlocks(series);
    return series;
}

void SummariseBlocks(PlotSeries& series)
{
    constexpr std::size_t length = PlotSeries::kBlockLength;
    // Only whole blocks are made. For example, 100 readings give 3 blocks covering indices 0 to
    // 95, and readings 96 to 99 are reduced one by one.
    series.blocks.assign(series.size() / length, {});
    for (std::size_t b = 0; b < series.blocks.size(); ++b) {
        PlotSeries::Block& block = series.blocks[b];
        const std::size_t first = b * length;
        block.low = series.values[first];
        block.high = series.values[first];
        for (std::size_t i = first; i < first + length; ++i) {
            const double value = series.values[i];
            // The interval check starts at the block's second reading, so a pause before its first
            // reading does not break the block; Decimate checks that pause itself.
            block.broken = block.broken || !std::isfinite(value)
                || (i > first
                    && static_cast<double>(series.utcMs[i] - series.utcMs[i - 1]) > series.gapMs);
            block.low = std::min(block.low, value);
            block.high = std::max(block.high, value);
        }
    }
}

double GapLengthMs(const std::vector<std::int64_t>& sortedTimes)
{
    std::vector<std::int64_t> intervals;
    intervals.reserve(sortedTimes.size());
    for (std::size_t i = 1; i < sortedTimes.size(); ++i) {
        // Repeated instants add no zero interval, so duplicates do not pull the median down.
        if (sortedTimes[i] > sortedTimes[i - 1])
            intervals.push_back(sortedTimes[i] - sortedTimes[i - 1]);
    }
    if (intervals.empty())
        return std::numeric_limits<double>::infinity();
    const auto middle = intervals.begin() + static_cast<std::ptrdiff_t>(intervals.size() / 2);
    // nth_element places the middle value without a full sort, taking the upper one of an even
    // count. Example: times 0, 1000, 2000, 2000, 3000, 10000 give intervals 1000, 1000, 1000,
    // 7000; index 2 holds 1000, so the gap length is 4000 and the 7000 ms pause shows as a gap.
    std::nth_element(intervals.begin(), middle, intervals.end());
    return kGapIntervals * static_cast<double>(*middle);
}

IndexRange VisibleRange(const PlotSeries& series, double fromMs, double toMs)
{
    // The test is negated so that a NaN bound, like a reversed range, gives an empty range.
    if (!(toMs >= fromMs))
        return {};
    // lower_bound finds the first reading at or after fromMs and upper_bound the first reading
    // after toMs, so readings exactly at either bound fall inside.
    const auto begin = std::lower_bound(series.utcMs.begin(), series.utcMs.end(), fromMs,
        [](std::int64_t t, double from) { return static_cast<double>(t) < from; });
    const auto end = std::upper_bound(begin, series.utcMs.end(), toMs,
        [](double to, std::int64_t t) { return to < static_cast<double>(t); });
    return {static_cast<std::size_t>(begin - series.utcMs.begin()),
        static_cast<std::size_t>(end - series.utcMs.begin())};
}

DecimatedTrace Decimate(const PlotSeries& series, double fromMs, double toMs, int columns)
{
    DecimatedTrace trace;
    // The negated tests also refuse NaN bounds; a zero or infinite span would make the scale below
    // meaningless.
    if (series.empty() || columns <= 0 || !(toMs > fromMs) || !std::isfinite(toMs - fromMs))
        return trace;
    const IndexRange visible = VisibleRange(series, fromMs, toMs);
    trace.points = visible.end - visible.begin;
    // The range widens by one reading on each side where there is one, while trace.points above
    // counts only the readings in view.
    const std::size_t begin = visible.begin > 0 ? visible.begin - 1 : 0;
    const std::size_t end = std::min(series.size(), visible.end + 1);

    const double scale = columns / (toMs - fromMs);
    const double lastColumn = columns;
    std::vector<ColumnSpan>* run = nullptr;
    double column = 0.0;
    std::int64_t previousMs = 0;
    const std::int64_t* times = series.utcMs.data();
    const double* values = series.values.data();
    constexpr std::size_t length = PlotSeries::kBlockLength;
    // A block count that does not match the series, because it was never summarised or has changed
    // since, turns the block path off.
    const bool summarised = series.blocks.size() == series.size() / length;
    // Example with 100 columns over 0 to 1000 ms: t = 537 gives x = 53.7 and column 53; t = -20
    // gives x = -2, clamped to -1, so column -1; t = 5000 is clamped to column 100. The column -2
    // set for a new run never comes out of this.
    const auto columnOf = [&](std::int64_t t) {
        const double x = (static_cast<double>(t) - fromMs) * scale;
        // (the truncation of a number from 0 up is its floor, and cheaper than std::floor)
        return static_cast<double>(static_cast<std::int64_t>(std::clamp(x, -1.0, lastColumn) + 1.0))
            - 1.0;
    };
    for (std::size_t i = begin; i < end; ++i) {
        // A whole block inside the view and inside the current column, that continues its line
        // and holds no break, joins the column's span at once.
        if (summarised && run != nullptr && i % length == 0 && i >= visible.begin
            && i + length <= visible.end) {
            const PlotSeries::Block& block = series.blocks[i / length];
            const std::size_t last = i + length - 1;
            if (!block.broken && static_cast<double>(times[i] - previousMs) <= series.gapMs
                && columnOf(times[last]) == column) {
                ColumnSpan& span = run->back();
                span.xLast = (static_cast<double>(times[last]) - fromMs) * scale;
                span.last = values[last];
                span.low = std::min(span.low, block.low);
                span.high = std::max(span.high, block.high);
                // The whole block lies in view, so its low and high also widen the trace's range.
                span.count += length;
                trace.low = std::min(trace.low, block.low);
                trace.high = std::max(trace.high, block.high);
                previousMs = times[last];
                // The loop's ++i then moves on to the first reading after the block.
                i = last;
                continue;
            }
        }
        const double value = values[i];
        if (!std::isfinite(value)) {
            run = nullptr; // no number, no line through it
            continue;
        }
        const std::int64_t t = times[i];
        // A pause longer than gapMs starts a new run, so the drawn line breaks there.
        if (run == nullptr || static_cast<double>(t - previousMs) > series.gapMs) {
            run = &trace.runs.emplace_back();
            column = -2.0; // no column yet
        }
        previousMs = t;
        const double x = (static_cast<double>(t) - fromMs) * scale;
        // Readings beyond the edges share one column on each side.
        const double here = columnOf(t);
        if (here != column) {
            run->push_back({x, x, value, value, value, value, 1});
            column = here;
        } else {
            ColumnSpan& span = run->back();
            span.xLast = x;
            span.last = value;
            span.low = std::min(span.low, value);
            span.high = std::max(span.high, value);
            ++span.count;
        }
        // Readings kept beyond the edges shape the line but not the trace's range; with none in
        // view, low and high stay at their infinities.
        if (i >= visible.begin && i < visible.end) {
            trace.low = std::min(trace.low, value);
            trace.high = std::max(trace.high, value);
        }
    }
    return trace;
}

std::optional<NearestPoint> FindNearest(const std::vector<const PlotSeries*>& series,
    const std::vector<ValueMap>& valueMaps, const TimeMap& timeMap, double x, double y,
    double radius)
{
    std::optional<NearestPoint> nearest;
    // A time axis with no width or no span would divide by zero in Ms and X, so nothing is found.
    if (!(timeMap.right > timeMap.left) || !(timeMap.toMs > timeMap.fromMs))
        return nearest;
    const double fromMs = timeMap.Ms(x - radius);
    const double toMs = timeMap.Ms(x + radius);
    // Traces beyond the shorter of the two vectors are not examined, and every series pointer is
    // dereferenced.
    for (std::size_t trace = 0; trace < series.size() && trace < valueMaps.size(); ++trace) {
        const PlotSeries& one = *series[trace];
        const ValueMap& map = valueMaps[trace];
        // A value axis with no height would divide by zero in Y, so that trace is skipped.
        if (!(map.high > map.low))
            continue;
        // The time window x ± radius limits the scan to readings that could lie within radius
        // horizontally.
        const IndexRange range = VisibleRange(one, fromMs, toMs);
        for (std::size_t i = range.begin; i < range.end; ++i) {
            if (!std::isfinite(one.values[i]))
                continue;
            const double dx = timeMap.X(static_cast<double>(one.utcMs[i])) - x;
            const double dy = map.Y(one.values[i]) - y;
            const double distance = std::hypot(dx, dy);
            // The strict comparison keeps the first of equally near readings: the lower trace,
            // then the lower index.
            if (distance <= radius && (!nearest || distance < nearest->distance))
                nearest = NearestPoint {trace, i, distance};
        }
    }
    return nearest;
}

} // namespace quillmoor::present
