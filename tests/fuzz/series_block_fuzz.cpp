// SPDX-License-Identifier: ISC
// A channel's cached blocks over any bytes: decoding never trusts them, a decoded block encodes
// back to the same bytes, and blocks made of rows the input describes join exactly as the
// rows sort (the plain way, beside the join that only concatenates blocks that follow on).
#include "fuzz/fuzz_check.h"
#include "history/series_block.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

using namespace quillmoor::history;

namespace {

const std::vector<std::string> kSets = {"", "A", "A, B", "C"};

std::int32_t SetNumber(const std::string& names)
{
    return static_cast<std::int32_t>(std::find(kSets.begin(), kSets.end(), names) - kSets.begin());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    SeriesBlock decoded;
    if (DecodeSeriesBlock(bytes, decoded))
        FUZZ_CHECK(EncodeSeriesBlock(decoded) == bytes, "a block reads back to other bytes");

    // Rows of 6 bytes each: a time, a jump of the record number, a value and a station set.
    std::vector<SeriesRow> rows;
    std::int64_t written = 0;
    for (std::size_t at = 0; at + 6 <= size; at += 6) {
        const std::int64_t time = static_cast<std::int8_t>(data[at]) * 1000 + data[at + 1];
        written += 1 + (data[at + 2] % 4 == 0 ? std::int64_t {1} << kSeriesBlockShift : 0)
            + data[at + 2] / 4;
        double value;
        const std::uint64_t bits = 0x3FF0000000000000ull ^ (std::uint64_t {data[at + 3]} << 52)
            ^ (std::uint64_t {data[at + 4]} << 3);
        std::memcpy(&value, &bits, sizeof value);
        rows.push_back({time, written, value, static_cast<std::uint32_t>(data[at + 5] % 5)});
    }
    std::map<std::int64_t, std::vector<SeriesRow>> byBlock;
    for (const SeriesRow& row : rows)
        byBlock[SeriesBlockOf(row.written)].push_back(row);
    std::vector<SeriesBlock> blocks;
    for (const auto& [number, members] : byBlock) {
        SeriesBlock block;
        FUZZ_CHECK(DecodeSeriesBlock(EncodeSeriesBlock(MakeSeriesBlock(members, kSets)), block),
            "a block made here does not read back");
        blocks.push_back(std::move(block));
    }
    std::sort(blocks.begin(), blocks.end(), [](const SeriesBlock& a, const SeriesBlock& b) {
        return a.times.front() < b.times.front();
    });
    const std::int64_t from = size > 0 ? static_cast<std::int8_t>(data[0]) * 500 : 0;
    const std::int64_t to = from + (size > 1 ? data[size - 1] * 700 : 0);
    const std::vector<SeriesPoint> joined = JoinSeriesBlocks(blocks, from, to, 0, SetNumber);

    std::stable_sort(rows.begin(), rows.end(), [](const SeriesRow& a, const SeriesRow& b) {
        return a.utcMs != b.utcMs ? a.utcMs < b.utcMs : a.written < b.written;
    });
    std::vector<SeriesPoint> plain;
    for (const SeriesRow& row : rows) {
        if (row.utcMs >= from && row.utcMs <= to)
            plain.push_back({row.utcMs, row.value, 0,
                // A set beyond the list is a record without stations.
                row.stations < kSets.size() ? static_cast<std::int32_t>(row.stations) : 0});
    }
    FUZZ_CHECK(joined.size() == plain.size(), "the join lost or made points");
    for (std::size_t i = 0; i < plain.size(); ++i) {
        FUZZ_CHECK(joined[i].utcMs == plain[i].utcMs, "a point out of order");
        FUZZ_CHECK(
            std::memcmp(&joined[i].value, &plain[i].value, sizeof(double)) == 0, "a value changed");
        FUZZ_CHECK(joined[i].stationId == plain[i].stationId, "a point's stations changed");
    }
    return 0;
}
