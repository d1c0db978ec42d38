// SPDX-License-Identifier: ISC
#include "model/catalogue.h"
#include "model/model.h"
#include "model/navigator.h"

#include <gtest/gtest.h>

namespace quillmoor {
namespace {

TEST(RecordStore, StartsEmptyWithZeroRecords)
{
    Model model;
    for (Store store : {Store::kWod, Store::kTransceiver, Store::kEbN0, Store::kBeacon})
        EXPECT_EQ(model.Count(store), 0u);
    for (std::int64_t index : {0, 1, 500, 1000}) {
        const TelemetryRecord* record = model.wodStore.Read(index);
        ASSERT_NE(record, nullptr);
        EXPECT_TRUE(record->timestamp.empty());
        for (double slot : record->slots)
            EXPECT_EQ(slot, 0.0);
    }
    EXPECT_TRUE(model.currentSection.empty());
}

TEST(RecordStore, FillsFromIndexOneAndDropsPastAThousand)
{
    RecordStore<EbN0Record> store;
    for (int i = 1; i <= 1003; ++i) {
        store.Open("t" + std::to_string(i));
        if (EbN0Record* record = store.Current())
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

TEST(RecordStore, ValueLooksInTheChannelsOwnStore)
{
    Model model;
    model.transceiverStore.Open("x");
    model.transceiverStore.Current()->slots[97] = 5;
    model.ebn0Store.Open("y");
    model.ebn0Store.Current()->value = 4.25;
    EXPECT_EQ(*model.Value(97, 1), 5.0);
    EXPECT_EQ(*model.Value(145, 1), 4.25);
    EXPECT_EQ(*model.Value(0, 1), 0.0);
    EXPECT_EQ(model.Value(0, 1001), nullptr);
    EXPECT_EQ(model.Value(163, 1), nullptr);
    EXPECT_EQ(*model.Timestamp(Store::kEbN0, 1), "y");
}

TEST(RecordNavigator, KeepsAnEmptyRangeReadableAndPositionsInBounds)
{
    RecordNavigator navigator;
    EXPECT_EQ(navigator.CounterText(), "#1 / 32767");
    EXPECT_FALSE(navigator.SetMaximumFromCount(0));
    EXPECT_EQ(navigator.CounterText(), "#1 / 0");
    navigator.SetMaximumFromCount(20);
    EXPECT_TRUE(navigator.SetPosition(5));
    EXPECT_EQ(navigator.CounterText(), "#5 / 20");
    // A smaller maximum drags the position along.
    EXPECT_TRUE(navigator.SetMaximumFromCount(3));
    EXPECT_EQ(navigator.CounterText(), "#3 / 3");
    // Counters beyond the 16-bit range leave the maximum alone.
    EXPECT_FALSE(navigator.SetMaximumFromCount(40000));
    EXPECT_EQ(navigator.maximum(), 3);
    navigator.SetPosition(-7);
    EXPECT_EQ(navigator.position(), 1);
}

} // namespace
} // namespace quillmoor
