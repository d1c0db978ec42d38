// SPDX-License-Identifier: ISC
#include "history/series_block.h"

#include "history/byte_fields.h"
#include "history/value_codec.h"

#include <algorithm>
#include <numeric>
#include <utility>

namespace quillmoor::history {
namespace {

// The first byte of every encoded block. DecodeSeriesBlock refuses bytes that begin with any other
// value, so a change to the layout below needs a new value here.
constexpr char kBlockFormat = 1;

// The one order of a series: by receive time, then at equal times by record number. For example,
// (1000, 7) comes before (1000, 9), which comes before (1001, 2). Two equal pairs are not before
// each other, so this is a valid comparator for std::sort and the binary searches.
bool Before(
    std::int64_t time, std::int64_t written, std::int64_t otherTime, std::int64_t otherWritten)
{
    return time != otherTime ? time < otherTime : written < otherWritten;
}

} // namespace

SeriesBlock MakeSeriesBlock(
    std::span<const SeriesRow> rows, std::span<const std::string> stationSets)
{
    // Sorts positions instead of rows, so `rows` stays as given and each row's `stations` still
    // indexes the caller's `stationSets` while the block is built in time order.
    std::vector<std::size_t> order(rows.size());
    std::iota(order.begin(), order.end(), std::size_t {0});
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return Before(rows[a].utcMs, rows[a].written, rows[b].utcMs, rows[b].written);
    });
    SeriesBlock block;
    block.times.reserve(rows.size());
    block.written.reserve(rows.size());
    block.values.reserve(rows.size());
    block.stationOf.reserve(rows.size());
    // The block's own list of station sets, in the order its values first name them.
    std::vector<std::int64_t> local(stationSets.size(), -1);
    for (const std::size_t i : order) {
        const SeriesRow& row = rows[i];
        block.times.push_back(row.utcMs);
        block.written.push_back(row.written);
        block.values.push_back(row.value);
        // Maps the caller's set number to the block's own, adding a set the first time a value
        // names it. For example, with sets {"A","B","C"} and sorted rows naming 2, 0, 2, the block
        // gets stationSets {"C","A"} and stationOf {0,1,0}.
        std::int64_t set = -1;
        if (row.stations < stationSets.size()) {
            std::int64_t& known = local[row.stations];
            if (known < 0) {
                known = static_cast<std::int64_t>(block.stationSets.size());
                block.stationSets.push_back(stationSets[row.stations]);
            }
            set = known;
        }
        // All rows with an out-of-range set number share one empty set, which is also matched by a
        // caller's set that is already empty text. When none is found, `none - begin` is the old
        // size, which is the index the appended empty set then takes.
        if (set < 0) {
            // A row that names no set in the list has no stations.
            const auto none = std::find(block.stationSets.begin(), block.stationSets.end(), "");
            set = none - block.stationSets.begin();
            if (none == block.stationSets.end())
                block.stationSets.emplace_back();
        }
        block.stationOf.push_back(set);
    }
    return block;
}

// Layout: format byte, value count and set count as 32-bit numbers, then five length-prefixed
// sections in a fixed order. DecodeSeriesBlock reads them back in that same order.
std::string EncodeSeriesBlock(const SeriesBlock& block)
{
    std::string out(1, kBlockFormat);
    PutU32(out, static_cast<std::uint32_t>(block.times.size()));
    PutU32(out, static_cast<std::uint32_t>(block.stationSets.size()));
    PutSized(out, EncodeDeltas(block.times));
    PutSized(out, EncodeDeltas(block.written));
    PutSized(out, EncodeValues(block.values));
    PutSized(out, EncodeDeltas(block.stationOf));
    PutSized(out, EncodeTexts(block.stationSets));
    return out;
}

bool DecodeSeriesBlock(std::string_view in, SeriesBlock& block)
{
    std::uint32_t count = 0;
    std::uint32_t sets = 0;
    std::string_view times, written, values, stationOf, stationSets;
    if (in.empty() || in.front() != kBlockFormat)
        return false;
    in.remove_prefix(1);
    // All five sections must be present, and any bytes left over make the block invalid.
    if (!GetU32(in, count) || !GetU32(in, sets) || !GetSized(in, times) || !GetSized(in, written)
        || !GetSized(in, values) || !GetSized(in, stationOf) || !GetSized(in, stationSets)
        || !in.empty())
        return false;
    // Every value takes a byte at least in each list of numbers, and every set one in the
    // texts: counts beyond that are a damaged block, not a reason to reserve gigabytes.
    if (count > times.size() || count > written.size() || count > stationOf.size()
        || sets > stationSets.size())
        return false;
    if (!DecodeDeltas(times, count, block.times) || !DecodeDeltas(written, count, block.written)
        || !DecodeValues(values, count, block.values)
        || !DecodeDeltas(stationOf, count, block.stationOf)
        || !DecodeTexts(stationSets, sets, block.stationSets))
        return false;
    // Checks what SeriesJoin::Add relies on without checking it again. Every stationOf must index
    // stationSets, because Add indexes ids_ with it. Values must be in Before order, because Add's
    // binary searches over times need sorted times.
    for (std::uint32_t i = 0; i < count; ++i) {
        if (block.stationOf[i] < 0 || block.stationOf[i] >= static_cast<std::int64_t>(sets))
            return false;
        if (i > 0
            && Before(block.times[i], block.written[i], block.times[i - 1], block.written[i - 1]))
            return false;
    }
    return true;
}

// The range is inclusive at both ends, and `store` is stamped into every point produced.
SeriesJoin::SeriesJoin(std::int64_t fromUtcMs, std::int64_t toUtcMs, std::int32_t store,
    std::function<std::int32_t(const std::string&)> stationId)
    : from_(fromUtcMs)
    , to_(toUtcMs)
    , store_(store)
    , stationId_(std::move(stationId))
{
}

void SeriesJoin::Add(const SeriesBlock& block)
{
    // A block's values are in order: the ones in range are one stretch of them.
    const auto first = std::lower_bound(block.times.begin(), block.times.end(), from_);
    // lower_bound finds the first time at or after from_, and upper_bound finds the first time
    // after to_. For example, with times {5,10,10,20} and range 10–15, begin is 1 and end is 3.
    const auto last = std::upper_bound(first, block.times.end(), to_);
    const auto begin = static_cast<std::size_t>(first - block.times.begin());
    const auto end = static_cast<std::size_t>(last - block.times.begin());
    if (begin == end)
        return;
    // ids_ is reused across calls and holds one id per block set, aligned with block.stationSets.
    // An empty set becomes 0 without calling stationId_.
    ids_.clear();
    for (const std::string& set : block.stationSets)
        ids_.push_back(set.empty() ? 0 : stationId_(set));
    // The first run the block follows on from, else a run of its own.
    Run* run = nullptr;
    // First fit: the block joins the first run whose last point is not after the block's first
    // point in range, so every run stays sorted. For example, a run ending at (100, 5) takes a
    // block starting at (100, 7), but not one starting at (90, 3). Runs are never empty, because a
    // run is only made when begin < end.
    for (Run& candidate : runs_) {
        if (!Before(block.times[begin], block.written[begin], candidate.points.back().utcMs,
                candidate.written.back())) {
            run = &candidate;
            break;
        }
    }
    if (!run)
        run = &runs_.emplace_back();
    for (std::size_t i = begin; i < end; ++i) {
        run->points.push_back({block.times[i], block.values[i], store_,
            ids_[static_cast<std::size_t>(block.stationOf[i])]});
        run->written.push_back(block.written[i]);
    }
}

std::vector<SeriesPoint> SeriesJoin::Finish()
{
    if (runs_.empty())
        return {};
    // Runs merged two at a time, the shortest first, until one is left.
    while (runs_.size() > 1) {
        // Sorting by size, largest first, leaves the two shortest runs at the back. For example,
        // sizes 50, 7, 3 merge 7 with 3 into 10, then 50 with 10 into 60. Here `a` is the longer
        // run of the pair.
        std::sort(runs_.begin(), runs_.end(),
            [](const Run& a, const Run& b) { return a.points.size() > b.points.size(); });
        Run b = std::move(runs_.back());
        runs_.pop_back();
        Run a = std::move(runs_.back());
        runs_.pop_back();
        Run merged;
        merged.points.reserve(a.points.size() + b.points.size());
        merged.written.reserve(a.points.size() + b.points.size());
        std::size_t i = 0, j = 0;
        while (i < a.points.size() || j < b.points.size()) {
            // At one time and number (which never happens twice) the earlier run's first.
            const bool fromB = i == a.points.size()
                || (j < b.points.size()
                    && Before(b.points[j].utcMs, b.written[j], a.points[i].utcMs, a.written[i]));
            if (fromB) {
                merged.points.push_back(b.points[j]);
                merged.written.push_back(b.written[j++]);
            } else {
                merged.points.push_back(a.points[i]);
                merged.written.push_back(a.written[i++]);
            }
        }
        runs_.push_back(std::move(merged));
    }
    // One run is left; its parallel written list is not returned.
    std::vector<SeriesPoint> points = std::move(runs_.front().points);
    runs_.clear();
    return points;
}

// Adds the blocks in the order given, which should be by first time, so that few runs are made.
std::vector<SeriesPoint> JoinSeriesBlocks(std::span<const SeriesBlock> blocks,
    std::int64_t fromUtcMs, std::int64_t toUtcMs, std::int32_t store,
    const std::function<std::int32_t(const std::string&)>& stationId)
{
    SeriesJoin join(fromUtcMs, toUtcMs, store, stationId);
    for (const SeriesBlock& block : blocks)
        join.Add(block);
    return join.Finish();
}

} // namespace quillmoor::history
