// SPDX-License-Identifier: ISC
#pragma once

#include "history/history_query.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillmoor::history {

// The shared history numbers its records in the order they came in ("written"); a channel's
// values are kept on this machine in blocks of the records whose numbers share their upper
// bits, so that a record that changes (another station's copy, an earlier receive time) makes
// its own block stale and no other.
inline constexpr int kSeriesBlockShift = 14;
inline std::int64_t SeriesBlockOf(std::int64_t written)
{
    return written >> kSeriesBlockShift;
}

// One value of a channel as the history holds it: its record's time and number, and the
// record's stations as one of a list of station sets.
struct SeriesRow {
    std::int64_t utcMs = 0;
    std::int64_t written = 0;
    double value = 0;
    std::uint32_t stations = 0; // a place in the list of station sets given beside the rows
};

// The values of one block, by time and, at one time, by number.
struct SeriesBlock {
    std::vector<std::int64_t> times;
    std::vector<std::int64_t> written;
    std::vector<double> values;
    std::vector<std::int64_t> stationOf; // a place in stationSets, for each value
    std::vector<std::string> stationSets; // the station names of a record, ", " between them
};

// The block of `rows`, which name their station sets in `stationSets`.
SeriesBlock MakeSeriesBlock(
    std::span<const SeriesRow> rows, std::span<const std::string> stationSets);

// A block as bytes, and back; false for bytes that hold none (a damaged or foreign cache).
std::string EncodeSeriesBlock(const SeriesBlock& block);
bool DecodeSeriesBlock(std::string_view bytes, SeriesBlock& block);

// Joins blocks into the values of [fromUtcMs, toUtcMs], by time and then by number, as
// points whose stations `stationId` names. Blocks added in the order of their first times
// follow on from one another when their records came in time order, and are then only joined;
// a block that overlaps those before it (records of an old pass that came in late) starts a
// run of its own, and the runs are merged at the end.
class SeriesJoin {
public:
    SeriesJoin(std::int64_t fromUtcMs, std::int64_t toUtcMs, std::int32_t store,
        std::function<std::int32_t(const std::string&)> stationId);
    void Add(const SeriesBlock& block);
    std::vector<SeriesPoint> Finish();

private:
    struct Run {
        std::vector<SeriesPoint> points;
        std::vector<std::int64_t> written;
    };
    std::int64_t from_;
    std::int64_t to_;
    std::int32_t store_;
    std::function<std::int32_t(const std::string&)> stationId_;
    std::vector<Run> runs_;
    std::vector<std::int32_t> ids_;
};

// SeriesJoin over a list of blocks.
std::vector<SeriesPoint> JoinSeriesBlocks(std::span<const SeriesBlock> blocks,
    std::int64_t fromUtcMs, std::int64_t toUtcMs, std::int32_t store,
    const std::function<std::int32_t(const std::string&)>& stationId);

} // namespace quillmoor::history
