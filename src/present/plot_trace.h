// SPDX-License-Identifier: ISC
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

namespace quillmoor::present {

// One reading of a channel at an instant: its value, the store it belongs to and the station
// that received it (0 when unknown).
struct PlotPoint {
    std::int64_t utcMs = 0;
    double value = 0.0;
    std::int32_t store = 0;
    std::int32_t stationId = 0;
};

// A channel's readings in time order, kept as columns so that the per-column scan of a
// million points walks two tight arrays.
struct PlotSeries {
    std::vector<std::int64_t> utcMs;
    std::vector<double> values;
    std::vector<std::int32_t> stores;
    std::vector<std::int32_t> stationIds;
    // Two readings further apart than this are drawn with a gap between them.
    double gapMs = std::numeric_limits<double>::infinity();

    // A summary of each run of kBlockLength readings, so that a pixel column holding
    // thousands of them is reduced a block at a time. Made by SummariseBlocks; a series
    // without them (or with a stale count) is reduced reading by reading.
    struct Block {
        double low = 0.0;
        double high = 0.0;
        // A reading that is no number, or a pause longer than gapMs, inside the block.
        bool broken = false;
    };
    static constexpr std::size_t kBlockLength = 32;
    std::vector<Block> blocks;

    std::size_t size() const { return utcMs.size(); }
    bool empty() const { return utcMs.empty(); }
};

// How many typical intervals a pause must last to show as a gap: a frame or two missed is
// still one pass, a few more is a break in the reception.
inline constexpr double kGapIntervals = 4.0;

// The series of a set of points: sorted by time (readings of the same instant keep their
// order), the gap length from the typical interval between readings.
PlotSeries MakeSeries(std::vector<PlotPoint> points);

// Summarises the readings of `series` in blocks for Decimate, with its current gap length.
void SummariseBlocks(PlotSeries& series);

// The length of a pause that counts as a gap: kGapIntervals times the median interval between
// successive readings; infinite with fewer than two distinct instants.
double GapLengthMs(const std::vector<std::int64_t>& sortedTimes);

// The half-open index range of the readings from `fromMs` to `toMs`, both included.
struct IndexRange {
    std::size_t begin = 0;
    std::size_t end = 0;
};
IndexRange VisibleRange(const PlotSeries& series, double fromMs, double toMs);

// One pixel column of a trace: the first and last reading in it (at their own x, in pixels
// from the plot's left edge) and the lowest and highest between them.
struct ColumnSpan {
    double xFirst = 0.0;
    double xLast = 0.0;
    double first = 0.0;
    double last = 0.0;
    double low = 0.0;
    double high = 0.0;
    std::size_t count = 0;
};

// A trace reduced to at most one span per pixel column: runs of columns drawn as one line,
// a gap (a long pause or a reading that is no number) between runs. Drawing it costs the
// same for a thousand readings as for a million.
struct DecimatedTrace {
    std::vector<std::vector<ColumnSpan>> runs;
    std::size_t points = 0; // readings in view
    double low = std::numeric_limits<double>::infinity(); // their range
    double high = -std::numeric_limits<double>::infinity();
};

// Reduces the readings from `fromMs` to `toMs` to `columns` pixel columns. One reading on
// each side beyond the view is kept so that lines run out of the plot's edges rather than
// stopping short of them.
DecimatedTrace Decimate(const PlotSeries& series, double fromMs, double toMs, int columns);

// Maps values to pixels on one value axis: y = top at `high`, bottom at `low`.
struct ValueMap {
    double low = 0.0;
    double high = 1.0;
    double top = 0.0;
    double bottom = 1.0;
    double Y(double value) const { return bottom - (value - low) / (high - low) * (bottom - top); }
};

// Maps instants to pixels on the time axis.
struct TimeMap {
    double fromMs = 0.0;
    double toMs = 1.0;
    double left = 0.0;
    double right = 1.0;
    double X(double utcMs) const
    {
        return left + (utcMs - fromMs) / (toMs - fromMs) * (right - left);
    }
    double Ms(double x) const { return fromMs + (x - left) / (right - left) * (toMs - fromMs); }
};

// The reading nearest to a point of the plot, in pixels.
struct NearestPoint {
    std::size_t trace = 0;
    std::size_t index = 0;
    double distance = 0.0;
};

// The reading of any of `series` (each drawn on `valueMaps[i]`) nearest to (x, y) within
// `radius` pixels; nothing when none is that close. Only the readings within `radius` in time
// are looked at, so it costs little even on a million readings.
std::optional<NearestPoint> FindNearest(const std::vector<const PlotSeries*>& series,
    const std::vector<ValueMap>& valueMaps, const TimeMap& timeMap, double x, double y,
    double radius);

} // namespace quillmoor::present
