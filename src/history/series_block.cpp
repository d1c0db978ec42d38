// SPDX-License-Identifier: ISC
#include "history/series_block.h"

#include "history/value_codec.h"

#include <algorithm>
#include <numeric>

namespace quillmoor::history {
namespace {

constexpr char kBlockFormat = 1;

void PutU32(std::string& out, std::uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out += static_cast<char>((value >> shift) & 0xFF);
}

bool GetU32(std::string_view& in, std::uint32_t& value)
{
    if (in.size() < 4)
        return false;
    value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(in[static_cast<std::size_t>(i)]);
    in.remove_prefix(4);
    return true;
}

void PutPart(std::string& out, const std::string& part)
{
    PutU32(out, static_cast<std::uint32_t>(part.size()));
    out += part;
}

bool GetPart(std::string_view& in, std::string_view& part)
{
    std::uint32_t size = 0;
    if (!GetU32(in, size) || in.size() < size)
        return false;
    part = in.substr(0, size);
    in.remove_prefix(size);
    return true;
}

bool Before(
    std::int64_t time, std::int64_t written, std::int64_t otherTime, std::int64_t otherWritten)
{
    return time != otherTime ? time < otherTime : written < otherWritten;
}

} // namespace

SeriesBlock MakeSeriesBlock(
    std::span<const SeriesRow> rows, std::span<const std::string> stationSets)
{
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
        std::int64_t set = -1;
        if (row.stations < stationSets.size()) {
            std::int64_t& known = local[row.stations];
            if (known < 0) {
                known = static_cast<std::int64_t>(block.stationSets.size());
                block.stationSets.push_back(stationSets[row.stations]);
            }
            set = known;
        }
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

std::string EncodeSeriesBlock(const SeriesBlock& block)
{
    std::string out(1, kBlockFormat);
    PutU32(out, static_cast<std::uint32_t>(block.times.size()));
    PutU32(out, static_cast<std::uint32_t>(block.stationSets.size()));
    PutPart(out, EncodeDeltas(block.times));
    PutPart(out, EncodeDeltas(block.written));
    PutPart(out, EncodeValues(block.values));
    PutPart(out, EncodeDeltas(block.stationOf));
    PutPart(out, EncodeTexts(block.stationSets));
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
    if (!GetU32(in, count) || !GetU32(in, sets) || !GetPart(in, times) || !GetPart(in, written)
        || !GetPart(in, values) || !GetPart(in, stationOf) || !GetPart(in, stationSets)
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
    for (std::uint32_t i = 0; i < count; ++i) {
        if (block.stationOf[i] < 0 || block.stationOf[i] >= static_cast<std::int64_t>(sets))
            return false;
        if (i > 0
            && Before(block.times[i], block.written[i], block.times[i - 1], block.written[i - 1]))
            return false;
    }
    return true;
}

std::vector<SeriesPoint> JoinSeriesBlocks(std::span<const SeriesBlock> blocks,
    std::int64_t fromUtcMs, std::int64_t toUtcMs, std::int32_t store,
    const std::function<std::int32_t(const std::string&)>& stationId)
{
    std::size_t total = 0;
    for (const SeriesBlock& block : blocks)
        total += block.times.size();
    std::vector<SeriesPoint> points;
    std::vector<std::int64_t> written;
    points.reserve(total);
    written.reserve(total);
    bool sorted = true;
    std::vector<std::int32_t> ids;
    for (const SeriesBlock& block : blocks) {
        ids.clear();
        for (const std::string& set : block.stationSets)
            ids.push_back(set.empty() ? 0 : stationId(set));
        // A block's values are in order: the ones in range are one run of them.
        const auto first = std::lower_bound(block.times.begin(), block.times.end(), fromUtcMs);
        const auto last = std::upper_bound(first, block.times.end(), toUtcMs);
        const auto begin = static_cast<std::size_t>(first - block.times.begin());
        const auto end = static_cast<std::size_t>(last - block.times.begin());
        if (begin < end && !points.empty()
            && Before(
                block.times[begin], block.written[begin], points.back().utcMs, written.back()))
            sorted = false;
        for (std::size_t i = begin; i < end; ++i) {
            points.push_back({block.times[i], block.values[i], store,
                ids[static_cast<std::size_t>(block.stationOf[i])]});
            written.push_back(block.written[i]);
        }
    }
    if (sorted)
        return points;
    // Blocks overlap in time (records that came in out of time order): the points are put in
    // order of time and number.
    std::vector<std::size_t> order(points.size());
    std::iota(order.begin(), order.end(), std::size_t {0});
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return Before(points[a].utcMs, written[a], points[b].utcMs, written[b]);
    });
    std::vector<SeriesPoint> ordered;
    ordered.reserve(points.size());
    for (const std::size_t i : order)
        ordered.push_back(points[i]);
    return ordered;
}

} // namespace quillmoor::history
