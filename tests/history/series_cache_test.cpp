// SPDX-License-Identifier: ISC
// A channel's values as kept on this machine for a shared history: blocks that read back bit
// for bit, join in time order however they overlap, refuse damaged bytes, and a cache file
// that keeps them by series and forgets the series used longest ago.
#include "history/series_cache.h"
#include "support/temp_folder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <limits>
#include <numeric>
#include <random>
#include <sqlite3.h>

namespace quillmoor::history {
namespace {

using testing_support::TempFolderTest;

const std::vector<std::string> kSets = {"", "BG2BHC", "BG2BHC, PI9CAM", "DK3WN"};

// The plain way: every row in range, ordered by time and number.
std::vector<SeriesPoint> Reference(std::vector<SeriesRow> rows, std::int64_t from, std::int64_t to)
{
    std::stable_sort(rows.begin(), rows.end(), [](const SeriesRow& a, const SeriesRow& b) {
        return a.utcMs != b.utcMs ? a.utcMs < b.utcMs : a.written < b.written;
    });
    std::vector<SeriesPoint> points;
    for (const SeriesRow& row : rows) {
        if (row.utcMs >= from && row.utcMs <= to)
            points.push_back({row.utcMs, row.value, 2, static_cast<std::int32_t>(row.stations)});
    }
    return points;
}

std::int32_t SetNumber(const std::string& names)
{
    return static_cast<std::int32_t>(std::find(kSets.begin(), kSets.end(), names) - kSets.begin());
}

void ExpectSame(const std::vector<SeriesPoint>& got, const std::vector<SeriesPoint>& want)
{
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].utcMs, want[i].utcMs) << i;
        EXPECT_EQ(std::memcmp(&got[i].value, &want[i].value, sizeof(double)), 0) << i;
        EXPECT_EQ(got[i].stationId, want[i].stationId) << i;
    }
}

// Rows split into blocks by their numbers, through the bytes and back, join as the rows sort:
// blocks that follow one another in time, blocks that overlap (an archive imported after the
// live pass), equal times, odd values and the ends of the time range.
TEST(SeriesBlockTest, BlocksJoinAsTheRowsSort)
{
    std::mt19937_64 random(11);
    for (const bool overlapping : {false, true}) {
        std::vector<SeriesRow> rows;
        for (std::int64_t written = 1; written < 3 * (1 << kSeriesBlockShift) + 77; written += 3) {
            const std::int64_t time = overlapping
                ? static_cast<std::int64_t>(random() % 5000) * 1000
                : written * 250 + static_cast<std::int64_t>(random() % 3) * 250;
            const double values[] = {0.0, -0.0, 1.5, 1e300, -7, std::nan(""),
                std::numeric_limits<double>::infinity(), 0.1};
            rows.push_back({time, written, values[random() % 8],
                static_cast<std::uint32_t>(random() % kSets.size())});
        }
        std::vector<SeriesBlock> blocks;
        for (std::size_t at = 0; at < rows.size();) {
            std::size_t end = at;
            while (end < rows.size()
                && SeriesBlockOf(rows[end].written) == SeriesBlockOf(rows[at].written))
                ++end;
            SeriesBlock back;
            ASSERT_TRUE(DecodeSeriesBlock(
                EncodeSeriesBlock(MakeSeriesBlock(std::span(rows).subspan(at, end - at), kSets)),
                back));
            blocks.push_back(std::move(back));
            at = end;
        }
        std::sort(blocks.begin(), blocks.end(), [](const SeriesBlock& a, const SeriesBlock& b) {
            return a.times.front() < b.times.front();
        });
        for (const auto& [from, to] : {std::pair {std::numeric_limits<std::int64_t>::min(),
                                           std::numeric_limits<std::int64_t>::max()},
                 std::pair {std::int64_t {1000000}, std::int64_t {2000000}},
                 std::pair {std::int64_t {1000}, std::int64_t {1000}}}) {
            SCOPED_TRACE(std::to_string(overlapping) + " " + std::to_string(from));
            ExpectSame(JoinSeriesBlocks(blocks, from, to, 2, SetNumber), Reference(rows, from, to));
        }
    }
}

// Bytes that are not a block, or a block cut short or grown, are refused; a block that claims
// more values than its bytes can hold reserves nothing for them.
TEST(SeriesBlockTest, DamagedBytesAreRefused)
{
    const std::vector<SeriesRow> rows = {{5, 1, 2.5, 1}, {7, 2, 3.5, 2}, {7, 3, 0, 0}};
    const std::string good = EncodeSeriesBlock(MakeSeriesBlock(rows, kSets));
    SeriesBlock block;
    ASSERT_TRUE(DecodeSeriesBlock(good, block));
    EXPECT_EQ(block.stationSets, (std::vector<std::string> {"BG2BHC", "BG2BHC, PI9CAM", ""}));
    std::string huge = good;
    huge[1] = huge[2] = huge[3] = huge[4] = '\xFF';
    for (const std::string& bad : {std::string(), std::string("\x02") + good.substr(1),
             good.substr(0, good.size() - 1), good + "x", huge}) {
        SeriesBlock out;
        EXPECT_FALSE(DecodeSeriesBlock(bad, out)) << bad.size();
    }
}

class SeriesCacheTest : public TempFolderTest { };

// The cache keeps each series' state and blocks apart, gives the blocks of a time range in the
// order of their first times, forgets the series used longest ago, and a file of another kind
// or format is started afresh rather than refused.
TEST_F(SeriesCacheTest, KeepsSeriesApartAndForgetsTheOldest)
{
    const std::string path = (dir / "cache" / "series.sqlite").string();
    std::string error;
    auto cache = SeriesCache::Open(path, &error);
    ASSERT_TRUE(cache) << error;
    const std::vector<SeriesRow> early = {{100, 1, 1.0, 1}, {200, 2, 2.0, 1}};
    const std::vector<SeriesRow> late = {{300, 20000, 3.0, 3}};
    ASSERT_TRUE(cache->Begin());
    for (int slot = 1; slot <= 3; ++slot) {
        ASSERT_TRUE(cache->Put("h", 2, slot, {static_cast<std::uint64_t>(700 + slot), 4}));
        ASSERT_TRUE(cache->PutBlock("h", 2, slot, 1, MakeSeriesBlock(late, kSets)));
        ASSERT_TRUE(cache->PutBlock("h", 2, slot, 0, MakeSeriesBlock(early, kSets)));
    }
    ASSERT_TRUE(cache->Put("other", 2, 1, {9, 0}));
    ASSERT_TRUE(cache->Commit());
    EXPECT_EQ(cache->Find("h", 2, 2)->xmin, 702u);
    EXPECT_EQ(cache->Find("h", 2, 2)->removals, 4);
    EXPECT_FALSE(cache->Find("h", 1, 2));
    std::vector<SeriesBlock> blocks;
    const auto keep = [&blocks](const SeriesBlock& block) { blocks.push_back(block); };
    ASSERT_TRUE(cache->Blocks("h", 2, 1, 0, 1000, keep));
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0].times, (std::vector<std::int64_t> {100, 200}));
    blocks.clear();
    ASSERT_TRUE(cache->Blocks("h", 2, 1, 250, 1000, keep));
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].values, std::vector<double> {3.0});
    // The series used last stay.
    ASSERT_TRUE(cache->KeepRecent(2));
    EXPECT_FALSE(cache->Find("h", 2, 1));
    EXPECT_FALSE(cache->Find("h", 2, 2));
    EXPECT_TRUE(cache->Find("h", 2, 3));
    EXPECT_TRUE(cache->Find("other", 2, 1));
    blocks.clear();
    ASSERT_TRUE(cache->Blocks("h", 2, 1, 0, 1000, keep));
    EXPECT_TRUE(blocks.empty());
    cache.reset();

    // Another program's file where the cache would be is not opened as a cache (and left as
    // it is); a cache of another format is emptied.
    const std::string foreign = (dir / "notes.sqlite").string();
    std::ofstream(foreign) << "my notes, not a database";
    EXPECT_FALSE(SeriesCache::Open(foreign, &error));
    EXPECT_NE(error.find(foreign), std::string::npos) << error;
    std::ifstream kept(foreign);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "my notes, not a database");
    {
        auto again = SeriesCache::Open(path, &error);
        ASSERT_TRUE(again) << error;
        EXPECT_TRUE(again->Find("h", 2, 3));
    }
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(raw, "PRAGMA user_version = 99", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(raw);
    auto emptied = SeriesCache::Open(path, &error);
    ASSERT_TRUE(emptied) << error;
    EXPECT_FALSE(emptied->Find("h", 2, 3));
}

} // namespace
} // namespace quillmoor::history
