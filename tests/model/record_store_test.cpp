// SPDX-License-Identifier: ISC
#include "model/catalogue.h"
#include "model/model.h"

#include <gtest/gtest.h>

namespace quillmoor {
namespace {

TEST(RecordStore, StartsEmptyWithZeroRecords)
{
    model::Model model;
    for (model::Store store : {model::Store::kWod, model::Store::kTransceiver, model::Store::kEbN0,
             model::Store::kBeacon})
        EXPECT_EQ(model.Count(store), 0u);
    for (std::int64_t index : {0, 1, 500, 1000}) {
        const model::TelemetryRecord* record = model.wodStore.Read(index);
        ASSERT_NE(record, nullptr);
        EXPECT_TRUE(record->timestamp.empty());
        for (double slot : record->slots)
            EXPECT_EQ(slot, 0.0);
    }
    EXPECT_TRUE(model.currentSection.empty());
}

TEST(RecordStore, FillsFromIndexOneAndDropsPastAThousand)
{
    model::RecordStore<model::EbN0Record> store;
    for (int i = 1; i <= 1003; ++i) {
        store.Open("t" + std::to_string(i));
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

} // namespace
} // namespace quillmoor
