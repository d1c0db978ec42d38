// SPDX-License-Identifier: ISC
#include "present/chart_data.h"
#include "present/headless_window.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace quillmoor {
namespace {

// Opens `count` records in the store of `channel`, record i holding the value i / 10 and
// the time stamp "2018-10-10 hh:mm:ss" of second i (beacons: "hh:mm" of minute i).
void FillStore(model::Model& model, int channel, int count)
{
    // Stamps encode i: record 61 gets "2018-10-10 00:01:01", or "01:01" in the beacon store.
    for (int i = 1; i <= count; ++i) {
        // The 19-character full stamp and its terminator fit in 32 bytes.
        char stamp[32];
        if (model::Catalogue()[channel].store == model::Store::kBeacon)
            std::snprintf(stamp, sizeof stamp, "%02d:%02d", i / 60 % 24, i % 60);
        else
            std::snprintf(stamp, sizeof stamp, "2018-10-10 %02d:%02d:%02d", i / 3600 % 24,
                i / 60 % 60, i % 60);
        const double value = i / 10.0;
        // The channel's catalogue store decides which store is opened. The Eb/N0 store has a
        // single value per record, not slots.
        switch (model::Catalogue()[channel].store) {
        case model::Store::kWod:
            model.wodStore.Open(stamp);
            // Current() returns null once the store is full. Later opens are then counted with
            // nothing written.
            if (model::TelemetryRecord* record = model.wodStore.Current())
                record->slots[channel] = value;
            break;
        case model::Store::kTransceiver:
            model.transceiverStore.Open(stamp);
            if (model::TelemetryRecord* record = model.transceiverStore.Current())
                record->slots[channel] = value;
            break;
        case model::Store::kEbN0:
            model.ebn0Store.Open(stamp);
            if (model::EbN0Record* record = model.ebn0Store.Current())
                record->value = value;
            break;
        case model::Store::kBeacon:
            model.beaconStore.Open(stamp);
            if (model::TelemetryRecord* record = model.beaconStore.Current())
                record->slots[channel] = value;
            break;
        }
    }
}

// A record count and the label step expected for it.
struct RowCountCase {
    int records;
    int labelStep;
};

class ChartRowsTest : public testing::TestWithParam<RowCountCase> { };

TEST_P(ChartRowsTest, PlotsEveryRecordWithItsLabelStep)
{
    const RowCountCase& c = GetParam();
    // Covers all four stores: 12 is WOD, 107 transceiver, then the Eb/N0 channel, and 152 beacon.
    for (int channel : {12, 107, model::kEbN0Channel, 152}) {
        SCOPED_TRACE(channel);
        model::Model model;
        FillStore(model, channel, c.records);
        const present::ChartData data = present::BuildChartData(model, channel);
        ASSERT_EQ(data.values.size(), static_cast<std::size_t>(c.records));
        ASSERT_EQ(data.labels.size(), data.values.size());
        EXPECT_EQ(data.labelStep, c.labelStep);
        // recordCount mirrors the store's counter rather than the plotted rows.
        EXPECT_EQ(data.recordCount, static_cast<std::uint64_t>(c.records));
        if (c.records > 0) {
            // Values run 0.1, 0.2, ... up to records / 10, because record i holds i / 10.
            EXPECT_DOUBLE_EQ(data.values.front(), 0.1);
            EXPECT_DOUBLE_EQ(data.values.back(), c.records / 10.0);
            const bool beacon = model::Catalogue()[channel].store == model::Store::kBeacon;
            // Full stamps lose their date in the label, while beacon stamps are shown as opened.
            EXPECT_EQ(data.labels.front(), beacon ? "00:01" : "00:00:01");
        }
    }
}

// Row counts chosen around the points where the label step changes, from 0 up to the full 1000.
INSTANTIATE_TEST_SUITE_P(RowCounts, ChartRowsTest,
    testing::Values(RowCountCase {0, 0}, RowCountCase {1, 0}, RowCountCase {40, 0},
        RowCountCase {41, 1}, RowCountCase {60, 2}, RowCountCase {100, 2}, RowCountCase {140, 4},
        RowCountCase {1000, 25}),
    [](const testing::TestParamInfo<RowCountCase>& info) {
        // Instance names read like "1000Rows".
        return std::to_string(info.param.records) + "Rows";
    });

// The expected step is rows / 40 rounded half to even, with 40 or fewer rows giving 0. So 60 gives
// 1.5, rounded to 2, and 180 gives 4.5, rounded to 4.
TEST(ChartLabelStepTest, RoundsRowsOverFortyHalfToEven)
{
    const struct {
        std::int64_t rows;
        int step;
    } cases[] = {{0, 0}, {40, 0}, {41, 1}, {59, 1}, {60, 2}, {100, 2}, {101, 3}, {139, 3}, {140, 4},
        {180, 4}, {181, 5}, {219, 5}, {220, 6}, {1000, 25}};
    for (const auto& c : cases)
        EXPECT_EQ(present::ChartLabelStep(c.rows), c.step) << c.rows << " rows";
}

// With more records than the store's 1000, only the stored rows are plotted: 1000 points ending at
// 100, with step 25. recordCount still reports the full count.
TEST(ChartDataTest, CounterBeyondTheStorePlotsTheThousandStoredRows)
{
    for (int records : {1001, 32768, 40000}) {
        SCOPED_TRACE(records);
        model::Model model;
        FillStore(model, 0, records);
        const present::ChartData data = present::BuildChartData(model, 0);
        EXPECT_EQ(data.values.size(), 1000u);
        EXPECT_EQ(data.labels.size(), 1000u);
        EXPECT_EQ(data.labelStep, 25);
        EXPECT_EQ(data.recordCount, static_cast<std::uint64_t>(records));
        EXPECT_DOUBLE_EQ(data.values.back(), 100.0);
    }
}

// Each fill touches only its own store, so the Eb/N0 and beacon charts stay empty.
TEST(ChartDataTest, ReadsOnlyTheChannelsOwnStore)
{
    model::Model model;
    FillStore(model, 12, 5); // WOD
    FillStore(model, 107, 3); // transceiver
    EXPECT_EQ(present::BuildChartData(model, 12).values.size(), 5u);
    EXPECT_EQ(present::BuildChartData(model, 107).values.size(), 3u);
    EXPECT_TRUE(present::BuildChartData(model, model::kEbN0Channel).values.empty());
    EXPECT_TRUE(present::BuildChartData(model, 150).values.empty());
}

TEST(ChartDataTest, LabelsFollowTheRowSourceOfEachStore)
{
    // WOD and transceiver labels are the slice from character 12, up to eight characters. Eb/N0
    // stamps of at most 10 characters stay whole and longer ones are sliced the same way. Beacon
    // stamps are never cut.
    const struct {
        model::Store store;
        std::string timestamp;
        std::string label;
    } cases[] = {
        {model::Store::kWod, "2018-10-10 12:34:56", "12:34:56"},
        {model::Store::kWod, "2018-10-10 12:34:56.123456", "12:34:56"},
        {model::Store::kWod, "", ""},
        {model::Store::kWod, "2018-10-10", ""}, // shorter than 12 characters
        {model::Store::kWod, "2018-10-10 1", "1"}, // what there is of characters 12..19
        {model::Store::kTransceiver, "2018-10-10 01:02:03", "01:02:03"},
        {model::Store::kEbN0, "12:34:56", "12:34:56"}, // the ASM line's stamp
        {model::Store::kEbN0, "0123456789", "0123456789"}, // 10 characters: whole
        {model::Store::kEbN0, "01234567890", ""}, // 11 characters: characters 12.. are none
        {model::Store::kEbN0, "2018-10-10 23:59:59", "23:59:59"},
        {model::Store::kBeacon, "12:34", "12:34"},
        {model::Store::kBeacon, "2018-10-10 12:34:56", "2018-10-10 12:34:56"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(present::ChartRowLabel(c.store, c.timestamp), c.label)
            << '"' << c.timestamp << '"';
}

TEST(ChartDataTest, EbN0AndBeaconRowsCarryTheirStoresLabels)
{
    model::Model model;
    model.ebn0Store.Open("0123456789");
    // The first Eb/N0 record is never written and charts as 0. Only the second gets -3.5.
    model.ebn0Store.Open("01234567890");
    model.ebn0Store.Current()->value = -3.5;
    model.beaconStore.Open("17:05");
    const present::ChartData ebn0 = present::BuildChartData(model, model::kEbN0Channel);
    EXPECT_EQ(ebn0.labels, (std::vector<std::string> {"0123456789", ""}));
    EXPECT_EQ(ebn0.values, (std::vector<double> {0.0, -3.5}));
    // Channel 160 reads the beacon store, whose stamp is used whole.
    EXPECT_EQ(present::BuildChartData(model, 160).labels, (std::vector<std::string> {"17:05"}));
}

TEST(ChartDataTest, CaptionNamesTheChannelAndItsUnit)
{
    // Captions take the unit in parentheses when one exists. 146, 17 and 133 have no unit, so
    // their captions stand alone.
    const struct {
        int channel;
        std::string caption;
        model::Format format;
    } cases[] = {
        {152, "TX Bus Current (mA)", model::Format::kGeneral},
        {149, "RSSI Cchannel (dBm)", model::Format::kGeneral},
        {146, "BIN", model::Format::kGeneral},
        {12, "Bus Voltage (V)", model::Format::kTwoDecimals},
        {17, "sw flag 1", model::Format::kHexByte},
        {133, "sec since epoch", model::Format::kGeneral},
        {model::kEbN0Channel, "Estimated Eb/N0", model::Format::kGeneral},
    };
    // No records are needed, because caption and format depend only on the catalogue.
    const model::Model model;
    for (const auto& c : cases) {
        const present::ChartData data = present::BuildChartData(model, c.channel);
        EXPECT_EQ(data.caption, c.caption);
        EXPECT_EQ(data.format, c.format) << c.channel;
        EXPECT_TRUE(data.values.empty());
    }
}

TEST(ChartDataTest, ChannelOutsideTheCatalogueGivesAnEmptyChart)
{
    model::Model model;
    FillStore(model, 0, 3);
    // Channels outside the catalogue get no caption and no rows, even though channel 0 has
    // records.
    for (int channel : {-1, model::kChannelCount, 100000}) {
        const present::ChartData data = present::BuildChartData(model, channel);
        EXPECT_TRUE(data.caption.empty());
        EXPECT_TRUE(data.values.empty());
    }
}

} // namespace
} // namespace quillmoor
