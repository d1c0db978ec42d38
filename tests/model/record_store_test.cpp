// SPDX-License-Identifier: ISC
#include "model/catalogue.h"
#include "model/model.h"

#include <algorithm>
#include <cstdint>
#include <gtest/gtest.h>
#include <vector>

namespace quillmoor {
namespace {

// An empty model counts zero everywhere. Read still returns a zeroed record for indices 0 through
// 1000.
TEST(RecordStore, StartsEmptyWithZeroRecords)
{
    model::Model model;
    for (model::Store store : {model::Store::kWod, model::Store::kTransceiver, model::Store::kEbN0,
             model::Store::kBeacon})
        EXPECT_EQ(model.Count(store), 0u);
    for (std::int64_t index : {0, 1, 500, 1000}) {
        const model::TelemetryRecord* record = model.wodStore.Read(index);
        // ASSERT stops before a null record would be dereferenced below.
        ASSERT_NE(record, nullptr);
        EXPECT_TRUE(record->timestamp.empty());
        for (double slot : record->slots)
            EXPECT_EQ(slot, 0.0);
    }
    EXPECT_TRUE(model.currentSection.empty());
}

// The nth Open fills index n up to 1000. Later opens raise Count but leave Current null and store
// nothing. Index 0 is never filled, and -1 and 1001 read as null.
TEST(RecordStore, FillsFromIndexOneAndDropsPastAThousand)
{
    model::RecordStore<model::EbN0Record> store;
    for (int i = 1; i <= 1003; ++i) {
        store.Open("t" + std::to_string(i));
        // The null check matters for the last three opens, which have no record to write.
        if (model::EbN0Record* record = store.Current())
            record->value = i;
    }
    EXPECT_EQ(store.Count(), 1003u);
    EXPECT_EQ(store.Stored(), 1000u);
    EXPECT_EQ(store.Current(), nullptr);
    EXPECT_EQ(store.Read(1)->timestamp, "t1");
    EXPECT_EQ(store.Read(1000)->value, 1000.0);
    EXPECT_EQ(store.Read(0)->value, 0.0);
    EXPECT_EQ(store.Read(0)->timestamp, "");
    EXPECT_EQ(store.Read(1001), nullptr);
    EXPECT_EQ(store.Read(-1), nullptr);
}

// Value picks the store from the channel. 97 reads the transceiver slot, 145 the Eb/N0 value, and
// 0 the zeroed WOD record 1. Index 1001 and channel 163 lie outside and give null.
TEST(RecordStore, ValueLooksInTheChannelsOwnStore)
{
    model::Model model;
    model.transceiverStore.Open("x");
    model.transceiverStore.Current()->slots[97] = 5;
    model.ebn0Store.Open("y");
    model.ebn0Store.Current()->value = 4.25;
    EXPECT_EQ(*model.Value(97, 1), 5.0);
    EXPECT_EQ(*model.Value(145, 1), 4.25);
    EXPECT_EQ(*model.Value(0, 1), 0.0);
    EXPECT_EQ(model.Value(0, 1001), nullptr);
    EXPECT_EQ(model.Value(163, 1), nullptr);
    EXPECT_EQ(*model.Timestamp(model::Store::kEbN0, 1), "y");
}

TEST(CaptureList, HoldsFramesWithTheirOriginsAndCutsBackToAMark)
{
    model::Model model;
    model::CaptureList& captures = model.captures;
    // Source returns the same id for a path it has seen and a new id for a new path. Id 0 names no
    // path.
    const std::uint32_t log = captures.Source("/logs/a.txt");
    EXPECT_EQ(captures.Source("/logs/a.txt"), log);
    EXPECT_NE(captures.Source("/logs/b.txt"), log);
    EXPECT_EQ(captures.SourceName(0), "");

    const std::uint8_t first[] = {1, 2, 3};
    captures.Add(first, {log, 7, {}, {}});
    // A frame may have no bytes, and its origin may list stations.
    captures.Add({}, {log, 9, {"BG2BHC"}, "2018-06-02 10:00:00"});
    // The mark taken here, after two frames, is what RestoreTo cuts the list back to.
    const model::ModelMark mark(model);
    const std::uint8_t third[] = {0xFF};
    captures.Add(third, {0, 1, {}, {}});
    ASSERT_EQ(captures.size(), 3u);
    EXPECT_EQ(captures.Bytes(1).size(), 0u);
    EXPECT_EQ(captures.Bytes(2)[0], 0xFF);
    EXPECT_EQ(captures.Origin(1).stations, std::vector<std::string> {"BG2BHC"});

    // Restoring drops the third frame while the first two keep their bytes and origins.
    mark.RestoreTo(model);
    ASSERT_EQ(captures.size(), 2u);
    EXPECT_EQ(std::vector<std::uint8_t>(captures.Bytes(0).begin(), captures.Bytes(0).end()),
        (std::vector<std::uint8_t> {1, 2, 3}));
    EXPECT_EQ(captures.Origin(0).position, 7u);
    EXPECT_EQ(captures.SourceName(captures.Origin(0).source), "/logs/a.txt");
    // After the cut, the next Add takes index 2 again and reads back the new bytes.
    captures.Add(third, {});
    EXPECT_EQ(captures.Bytes(2)[0], 0xFF);
}

// Frames of every size across the list's blocks, cut back at several places and refilled:
// every frame reads back the bytes it was given, whichever block it landed in.
TEST(CaptureList, KeepsEveryFrameAcrossBlocksAndCutsWithinAnyOfThem)
{
    const auto frameOf = [](std::size_t n) {
        // Mostly telemetry-sized frames, now and then one larger than a block.
        const std::size_t size = n % 20000 == 5 ? (std::size_t {5} << 20) : 100 + n % 200;
        std::vector<std::uint8_t> frame(size);
        for (std::size_t i = 0; i < size; ++i)
            frame[i] = static_cast<std::uint8_t>(n * 31 + i);
        return frame;
    };
    // Cuts at 0 and 3 drop the 5 MiB frame at n = 5. A cut at 300 keeps it, and a cut at 30000
    // keeps both n = 5 and n = 20005.
    for (const std::size_t cut : {std::size_t {0}, std::size_t {3}, std::size_t {300},
             std::size_t {1003}, std::size_t {30000}}) {
        SCOPED_TRACE(cut);
        model::CaptureList captures;
        std::vector<std::vector<std::uint8_t>> expected;
        for (std::size_t n = 0; n < 40000; ++n) {
            expected.push_back(frameOf(n));
            captures.Add(expected.back(), {});
        }
        captures.CutTo(cut);
        expected.resize(cut);
        // None of n = 50000 to 59999 has n % 20000 == 5, so every refill frame is telemetry-sized.
        for (std::size_t n = 50000; n < 60000; ++n) {
            expected.push_back(frameOf(n));
            captures.Add(expected.back(), {});
        }
        ASSERT_EQ(captures.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i)
            ASSERT_TRUE(std::ranges::equal(captures.Bytes(i), expected[i])) << "frame " << i;
    }
}

} // namespace
} // namespace quillmoor
