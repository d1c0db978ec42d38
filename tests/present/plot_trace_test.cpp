// SPDX-License-Identifier: ISC
#include "present/plot_trace.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <random>

using namespace quillmoor::present;

namespace {

// Readings every `stepMs` from 0, valued by `value(i)`.
template <typename Value> PlotSeries Regular(std::size_t count, std::int64_t stepMs, Value value)
{
    // Every reading gets store 0 and station id 0; MakeSeries then builds the column arrays from
    // them.
    std::vector<PlotPoint> points;
    for (std::size_t i = 0; i < count; ++i)
        points.push_back({static_cast<std::int64_t>(i) * stepMs, value(i), 0, 0});
    return MakeSeries(std::move(points));
}

TEST(PlotSeries, SortsByTimeKeepingTheOrderOfEqualInstants)
{
    // The two readings at 30 keep their given order, 3.0 then 4.0. Stores and station ids are
    // reordered together with the times.
    const PlotSeries series
        = MakeSeries({{30, 3.0, 0, 0}, {10, 1.0, 1, 7}, {30, 4.0, 2, 0}, {20, 2.0, 0, 0}});
    EXPECT_EQ(series.utcMs, (std::vector<std::int64_t> {10, 20, 30, 30}));
    EXPECT_EQ(series.values, (std::vector<double> {1.0, 2.0, 3.0, 4.0}));
    EXPECT_EQ(series.stores, (std::vector<std::int32_t> {1, 0, 0, 2}));
    EXPECT_EQ(series.stationIds[0], 7);
}

TEST(PlotSeries, AGapIsAFewTypicalIntervals)
{
    // Readings 37 s apart with one pause of an hour: the median ignores the pause.
    std::vector<std::int64_t> times;
    // Twenty readings give nineteen intervals, eighteen of 37 s and one of 3637 s. The median is
    // therefore 37 s, and the gap length is kGapIntervals times that.
    for (int i = 0; i < 20; ++i)
        times.push_back(i * 37000 + (i >= 10 ? 3600000 : 0));
    EXPECT_DOUBLE_EQ(GapLengthMs(times), kGapIntervals * 37000.0);
    // Equal instants have a median interval of zero, and no readings have no interval at all. Both
    // give an infinite gap length.
    EXPECT_TRUE(std::isinf(GapLengthMs({5, 5, 5})));
    EXPECT_TRUE(std::isinf(GapLengthMs({})));
}

TEST(PlotSeries, VisibleRangeIncludesBothEnds)
{
    // Readings lie at 0, 10, ..., 90. The range is half-open over indices, so times 20 through 50
    // give begin 2 and end 6.
    const PlotSeries series = Regular(10, 10, [](std::size_t i) { return double(i); });
    const IndexRange range = VisibleRange(series, 20.0, 50.0);
    EXPECT_EQ(range.begin, 2u);
    EXPECT_EQ(range.end, 6u);
    // A window between two readings is empty, and a reversed window ends at 0.
    const IndexRange none = VisibleRange(series, 21.0, 29.0);
    EXPECT_EQ(none.begin, none.end);
    EXPECT_EQ(VisibleRange(series, 50.0, 20.0).end, 0u);
}

// Each column's low and high are those of the readings whose x falls in it.
TEST(Decimate, EachColumnHoldsTheExtremesOfItsReadings)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<double> noise(-5.0, 5.0);
    // A seeded generator gives the same values on every run.
    const PlotSeries series = Regular(10000, 1000, [&](std::size_t) { return noise(random); });
    const double from = 1234567.0;
    const double to = 8765432.0;
    const int columns = 37;
    const DecimatedTrace trace = Decimate(series, from, to, columns);
    ASSERT_EQ(trace.runs.size(), 1u);
    const std::vector<ColumnSpan>& run = trace.runs.front();
    // One column per pixel and one for the neighbour beyond each edge.
    ASSERT_EQ(run.size(), static_cast<std::size_t>(columns + 2));

    std::vector<double> low(columns, 1e9), high(columns, -1e9);
    std::size_t inView = 0;
    for (std::size_t i = 0; i < series.size(); ++i) {
        const double t = static_cast<double>(series.utcMs[i]);
        if (t < from || t > to)
            continue;
        ++inView;
        // 37 columns over 7530865 ms make each column about 203.5 s wide, which is about 203
        // one-second readings.
        const int column = static_cast<int>(std::floor((t - from) * (columns / (to - from))));
        if (column == columns)
            continue; // the reading exactly on the right edge starts the edge column
        low[column] = std::min(low[column], series.values[i]);
        high[column] = std::max(high[column], series.values[i]);
    }
    // points counts only readings inside the view, not the neighbours beyond the edges.
    EXPECT_EQ(trace.points, inView);
    for (int column = 0; column < columns; ++column) {
        // Column k of the view is entry k + 1 of the run, since entry 0 is the left neighbour.
        EXPECT_DOUBLE_EQ(run[column + 1].low, low[column]) << column;
        EXPECT_DOUBLE_EQ(run[column + 1].high, high[column]) << column;
    }
    // The neighbours sit off the plot, left of pixel 0 and at or past the last column.
    EXPECT_LT(run.front().xFirst, 0.0);
    EXPECT_GE(run.back().xFirst, columns - 1.0);
    // The trace's low must equal the lowest value among the readings in view.
    EXPECT_DOUBLE_EQ(trace.low, *std::min_element(low.begin(), low.end()));
}

TEST(Decimate, AMillionReadingsBecomeOneSpanPerColumn)
{
    const PlotSeries series
        = Regular(1000000, 1000, [](std::size_t i) { return std::sin(i / 5000.0); });
    // A million readings over 800 columns give at most one span per column. One more span goes to
    // the reading that lies exactly on the right end, 999999000 ms.
    const DecimatedTrace trace = Decimate(series, 0.0, 999999000.0, 800);
    ASSERT_EQ(trace.runs.size(), 1u);
    EXPECT_LE(trace.runs.front().size(), 801u);
    EXPECT_EQ(trace.points, 1000000u);
    // sin over 200 radians passes through many full periods, so the low and high reach -1 and 1.
    EXPECT_NEAR(trace.low, -1.0, 1e-6);
    EXPECT_NEAR(trace.high, 1.0, 1e-6);
}

// Reducing a block at a time gives what reducing reading by reading gives, pauses and readings
// that are no number included, wherever the view and the column edges fall.
TEST(Decimate, BlocksAndSingleReadingsAgree)
{
    std::mt19937 random(3);
    std::uniform_real_distribution<double> noise(-1.0, 1.0);
    std::vector<PlotPoint> points;
    std::int64_t t = 0;
    for (int i = 0; i < 20000; ++i) {
        // Every 997th step is a 10-minute pause among 1 s steps, and every 1499th value is NaN, so
        // the runs break in many places.
        t += i % 997 == 0 ? 600000 : 1000;
        points.push_back({t, i % 1499 == 0 ? std::nan("") : noise(random), 0, 0});
    }
    const PlotSeries blocks = MakeSeries(points);
    // MakeSeries built the block summaries. With them cleared, the copy must be reduced reading by
    // reading.
    ASSERT_FALSE(blocks.blocks.empty());
    PlotSeries single = blocks;
    single.blocks.clear();
    // View edges reach up to 1e6 ms beyond both ends of the data. A view may then hold no reading,
    // start before the first one or end after the last.
    std::uniform_real_distribution<double> edge(-1e6, static_cast<double>(t) + 1e6);
    for (int view = 0; view < 50; ++view) {
        double from = edge(random);
        double to = edge(random);
        if (from > to)
            std::swap(from, to);
        // Column counts 1, 8, 15, ... 344 move the column edges from one view to the next.
        const int columns = 1 + view * 7;
        const DecimatedTrace fast = Decimate(blocks, from, to, columns);
        const DecimatedTrace slow = Decimate(single, from, to, columns);
        ASSERT_EQ(fast.runs.size(), slow.runs.size()) << view;
        EXPECT_EQ(fast.points, slow.points);
        // These checks use exact equality, not a tolerance: the block path must give the same
        // doubles as the per-reading path.
        EXPECT_EQ(fast.low, slow.low);
        EXPECT_EQ(fast.high, slow.high);
        for (std::size_t r = 0; r < fast.runs.size(); ++r) {
            ASSERT_EQ(fast.runs[r].size(), slow.runs[r].size()) << view << " " << r;
            for (std::size_t c = 0; c < fast.runs[r].size(); ++c) {
                const ColumnSpan& a = fast.runs[r][c];
                const ColumnSpan& b = slow.runs[r][c];
                EXPECT_EQ(a.xFirst, b.xFirst);
                EXPECT_EQ(a.xLast, b.xLast);
                EXPECT_EQ(a.first, b.first);
                EXPECT_EQ(a.last, b.last);
                EXPECT_EQ(a.low, b.low);
                EXPECT_EQ(a.high, b.high);
                EXPECT_EQ(a.count, b.count);
            }
        }
    }
}

TEST(Decimate, FewReadingsKeepTheirOwnPlaces)
{
    // Three readings at 0, 100 and 200 ms over 400 columns each keep their own span. The middle
    // one sits at pixel 100 * 400 / 200 = 200, and the last holds value 4.0.
    const PlotSeries series = Regular(3, 100, [](std::size_t i) { return double(i) * 2.0; });
    const DecimatedTrace trace = Decimate(series, 0.0, 200.0, 400);
    ASSERT_EQ(trace.runs.size(), 1u);
    ASSERT_EQ(trace.runs.front().size(), 3u);
    EXPECT_DOUBLE_EQ(trace.runs.front()[1].xFirst, 200.0);
    EXPECT_DOUBLE_EQ(trace.runs.front()[2].first, 4.0);
}

TEST(Decimate, PausesAndNonNumbersBreakTheLine)
{
    // Every 10 s, but nothing from 100 s to 700 s, and one reading that is no number.
    std::vector<PlotPoint> points;
    for (int i = 0; i < 10; ++i)
        points.push_back({i * 10000, 1.0, 0, 0});
    for (int i = 70; i < 80; ++i)
        points.push_back({i * 10000, i == 75 ? std::nan("") : 2.0, 0, 0});
    // Readings 10 s apart fall one per 10 s column. The 610 s pause and the NaN at 750 s split
    // them into runs of 10, 5 (700..740 s) and 4 (760..790 s), and the NaN is left out of the
    // high.
    const PlotSeries series = MakeSeries(points);
    const DecimatedTrace trace = Decimate(series, 0.0, 800000.0, 80);
    ASSERT_EQ(trace.runs.size(), 3u);
    EXPECT_EQ(trace.runs[0].size(), 10u);
    EXPECT_EQ(trace.runs[1].size(), 5u);
    EXPECT_EQ(trace.runs[2].size(), 4u);
    EXPECT_DOUBLE_EQ(trace.high, 2.0);
}

TEST(Decimate, NothingToDrawWithoutRoomOrReadings)
{
    const PlotSeries series = Regular(5, 10, [](std::size_t) { return 1.0; });
    // No columns, a zero-width view and an empty series each give no runs.
    EXPECT_TRUE(Decimate(series, 0.0, 40.0, 0).runs.empty());
    EXPECT_TRUE(Decimate(series, 40.0, 40.0, 10).runs.empty());
    EXPECT_TRUE(Decimate(PlotSeries(), 0.0, 40.0, 10).runs.empty());
    // A view far beyond the readings still shows the line through it, from the last reading.
    const DecimatedTrace beyond = Decimate(series, 1000.0, 2000.0, 10);
    EXPECT_EQ(beyond.points, 0u);
    EXPECT_LE(beyond.runs.size(), 1u);
}

TEST(FindNearest, PicksTheClosestReadingOfAnyTraceInPixels)
{
    // Two traces over the same 100 s on a 100-pixel plot: one at 1.0, one at 5.0.
    const PlotSeries flat = Regular(101, 1000, [](std::size_t) { return 1.0; });
    const PlotSeries high = Regular(101, 1000, [](std::size_t) { return 5.0; });
    // Time maps 0..100000 ms onto pixels 0..100, one pixel per second. Both value maps put 0..10
    // on 0..100, with larger values at smaller y.
    const TimeMap time {0.0, 100000.0, 0.0, 100.0};
    const std::vector<ValueMap> maps = {{0.0, 10.0, 0.0, 100.0}, {0.0, 10.0, 0.0, 100.0}};
    // 1.0 lies at y 90, 5.0 at y 50.
    const std::optional<NearestPoint> nearFlat
        = FindNearest({&flat, &high}, maps, time, 42.2, 87.0, 10.0);
    // From (42.2, 87) the flat reading at (42, 90) is about 3 px away, inside the 10 px radius,
    // while the high trace is 37 px off.
    ASSERT_TRUE(nearFlat);
    EXPECT_EQ(nearFlat->trace, 0u);
    EXPECT_EQ(nearFlat->index, 42u);
    // From (42.7, 55) the high reading at x 43 is 0.3 px off in x and 5 px off in y, nearer than
    // the one at x 42.
    const std::optional<NearestPoint> nearHigh
        = FindNearest({&flat, &high}, maps, time, 42.7, 55.0, 10.0);
    ASSERT_TRUE(nearHigh);
    EXPECT_EQ(nearHigh->trace, 1u);
    EXPECT_EQ(nearHigh->index, 43u);
    // At y 70 both traces are 20 px away, beyond the 10 px radius, so nothing is found.
    EXPECT_FALSE(FindNearest({&flat, &high}, maps, time, 42.0, 70.0, 10.0));
}

} // namespace
