// SPDX-License-Identifier: ISC
#include "ingest/log_run.h"
#include "ingest/parser.h"
#include "model/chart_data.h"
#include "model/headless_window.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace quillmoor {
namespace {

// Opens `count` records in the store of `channel`, record i holding the value i / 10 and
// the time stamp "2018-10-10 hh:mm:ss" of second i (beacons: "hh:mm" of minute i).
void FillStore(Model& model, int channel, int count)
{
    // Record i gets a stamp built from i: seconds in the full form, minutes for beacons. For i =
    // 61 that is "2018-10-10 00:01:01", or "01:01" for a beacon.
    for (int i = 1; i <= count; ++i) {
        // 32 bytes hold the 19-character full stamp plus its terminator.
        char stamp[32];
        if (Catalogue()[channel].store == Store::kBeacon)
            std::snprintf(stamp, sizeof stamp, "%02d:%02d", i / 60 % 24, i % 60);
        else
            std::snprintf(stamp, sizeof stamp, "2018-10-10 %02d:%02d:%02d", i / 3600 % 24,
                i / 60 % 60, i % 60);
        const double value = i / 10.0;
        // Writes into the store the catalogue assigns to the channel. Eb/N0 records hold a single
        // value instead of a slot array.
        switch (Catalogue()[channel].store) {
        case Store::kWod:
            model.wodStore.Open(stamp);
            // Current() is null once the store has no room left, so opens past its capacity are
            // counted but store no value.
            if (TelemetryRecord* record = model.wodStore.Current())
                record->slots[channel] = value;
            break;
        case Store::kTransceiver:
            model.transceiverStore.Open(stamp);
            if (TelemetryRecord* record = model.transceiverStore.Current())
                record->slots[channel] = value;
            break;
        case Store::kEbN0:
            model.ebn0Store.Open(stamp);
            if (EbN0Record* record = model.ebn0Store.Current())
                record->value = value;
            break;
        case Store::kBeacon:
            model.beaconStore.Open(stamp);
            if (TelemetryRecord* record = model.beaconStore.Current())
                record->slots[channel] = value;
            break;
        }
    }
}

// Records to open, and the label step the chart must report for that many.
struct RowCountCase {
    int records;
    int labelStep;
};

class ChartRowsTest : public testing::TestWithParam<RowCountCase> { };

TEST_P(ChartRowsTest, PlotsEveryRecordWithItsLabelStep)
{
    const RowCountCase& c = GetParam();
    // One channel from each store in turn: WOD, transceiver, Eb/N0 and beacon.
    for (int channel : {12, 107, kEbN0Channel, 152}) {
        SCOPED_TRACE(channel);
        Model model;
        FillStore(model, channel, c.records);
        const ChartData data = BuildChartData(model, channel);
        ASSERT_EQ(data.values.size(), static_cast<std::size_t>(c.records));
        ASSERT_EQ(data.labels.size(), data.values.size());
        EXPECT_EQ(data.labelStep, c.labelStep);
        // recordCount is the store's own counter, not the number of points plotted.
        EXPECT_EQ(data.recordCount, static_cast<std::uint64_t>(c.records));
        if (c.records > 0) {
            // Record i holds i / 10, so the first point is 0.1 and the last is records / 10.
            EXPECT_DOUBLE_EQ(data.values.front(), 0.1);
            EXPECT_DOUBLE_EQ(data.values.back(), c.records / 10.0);
            const bool beacon = Catalogue()[channel].store == Store::kBeacon;
            // Chart labels drop the date, so "2018-10-10 00:00:01" becomes "00:00:01". Beacon
            // stamps are kept as opened.
            EXPECT_EQ(data.labels.front(), beacon ? "00:01" : "00:00:01");
        }
    }
}

// Counts straddle the step changes: up to 40 rows give step 0, 41 gives 1, 60 gives 2 and 1000
// gives 25.
INSTANTIATE_TEST_SUITE_P(RowCounts, ChartRowsTest,
    testing::Values(RowCountCase {0, 0}, RowCountCase {1, 0}, RowCountCase {40, 0},
        RowCountCase {41, 1}, RowCountCase {60, 2}, RowCountCase {100, 2}, RowCountCase {140, 4},
        RowCountCase {1000, 25}),
    [](const testing::TestParamInfo<RowCountCase>& info) {
        // Names each instance by its record count, e.g. "140Rows".
        return std::to_string(info.param.records) + "Rows";
    });

// The step is rows / 40 rounded half to even, or 0 for 40 rows or fewer. So 100 / 40 = 2.5 gives
// 2, 140 / 40 = 3.5 gives 4, and 41 / 40 = 1.025 gives 1.
TEST(ChartLabelStepTest, RoundsRowsOverFortyHalfToEven)
{
    const struct {
        std::int64_t rows;
        int step;
    } cases[] = {{0, 0}, {40, 0}, {41, 1}, {59, 1}, {60, 2}, {100, 2}, {101, 3}, {139, 3}, {140, 4},
        {180, 4}, {181, 5}, {219, 5}, {220, 6}, {1000, 25}};
    for (const auto& c : cases)
        EXPECT_EQ(ChartLabelStep(c.rows), c.step) << c.rows << " rows";
}

// The store keeps 1000 records, so the chart plots those 1000 rows with a last value of 1000 / 10
// = 100 and step 1000 / 40 = 25, while recordCount still reports every record opened.
TEST(ChartDataTest, CounterBeyondTheStorePlotsTheThousandStoredRows)
{
    for (int records : {1001, 32768, 40000}) {
        SCOPED_TRACE(records);
        Model model;
        FillStore(model, 0, records);
        const ChartData data = BuildChartData(model, 0);
        EXPECT_EQ(data.values.size(), 1000u);
        EXPECT_EQ(data.labels.size(), 1000u);
        EXPECT_EQ(data.labelStep, 25);
        EXPECT_EQ(data.recordCount, static_cast<std::uint64_t>(records));
        EXPECT_DOUBLE_EQ(data.values.back(), 100.0);
    }
}

TEST(ChartDataTest, ReadsOnlyTheChannelsOwnStore)
{
    Model model;
    FillStore(model, 12, 5); // WOD
    FillStore(model, 107, 3); // transceiver
    // Only WOD and transceiver records were opened, so the Eb/N0 and beacon charts must come out
    // empty.
    EXPECT_EQ(BuildChartData(model, 12).values.size(), 5u);
    EXPECT_EQ(BuildChartData(model, 107).values.size(), 3u);
    EXPECT_TRUE(BuildChartData(model, kEbN0Channel).values.empty());
    EXPECT_TRUE(BuildChartData(model, 150).values.empty());
}

TEST(ChartDataTest, LabelsFollowTheRowSourceOfEachStore)
{
    // For WOD and transceiver stamps, the label is characters 12 to 19 (up to eight, as far as the
    // stamp reaches). Eb/N0 stamps of up to 10 characters are used whole and longer ones cut like
    // WOD. Beacon stamps are always whole.
    const struct {
        Store store;
        std::string timestamp;
        std::string label;
    } cases[] = {
        {Store::kWod, "2018-10-10 12:34:56", "12:34:56"},
        {Store::kWod, "2018-10-10 12:34:56.123456", "12:34:56"},
        {Store::kWod, "", ""},
        {Store::kWod, "2018-10-10", ""}, // shorter than 12 characters
        {Store::kWod, "2018-10-10 1", "1"}, // what there is of characters 12..19
        {Store::kTransceiver, "2018-10-10 01:02:03", "01:02:03"},
        {Store::kEbN0, "12:34:56", "12:34:56"}, // the ASM line's stamp
        {Store::kEbN0, "0123456789", "0123456789"}, // 10 characters: whole
        {Store::kEbN0, "01234567890", ""}, // 11 characters: characters 12.. are none
        {Store::kEbN0, "2018-10-10 23:59:59", "23:59:59"},
        {Store::kBeacon, "12:34", "12:34"},
        {Store::kBeacon, "2018-10-10 12:34:56", "2018-10-10 12:34:56"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ChartRowLabel(c.store, c.timestamp), c.label) << '"' << c.timestamp << '"';
}

TEST(ChartDataTest, EbN0AndBeaconRowsCarryTheirStoresLabels)
{
    Model model;
    model.ebn0Store.Open("0123456789");
    // Only the second Eb/N0 record gets a value, so the first stays at its initial 0.
    model.ebn0Store.Open("01234567890");
    model.ebn0Store.Current()->value = -3.5;
    model.beaconStore.Open("17:05");
    const ChartData ebn0 = BuildChartData(model, kEbN0Channel);
    EXPECT_EQ(ebn0.labels, (std::vector<std::string> {"0123456789", ""}));
    EXPECT_EQ(ebn0.values, (std::vector<double> {0.0, -3.5}));
    // Channel 160 is a beacon channel, so its label is the beacon stamp exactly as opened.
    EXPECT_EQ(BuildChartData(model, 160).labels, (std::vector<std::string> {"17:05"}));
}

TEST(ChartDataTest, CaptionNamesTheChannelAndItsUnit)
{
    // The caption adds the unit in parentheses when the channel has one. Channels 146, 17 and 133
    // have none and show the bare caption.
    const struct {
        int channel;
        std::string caption;
        Format format;
    } cases[] = {
        {152, "TX Bus Current (mA)", Format::kGeneral},
        {149, "RSSI Cchannel (dBm)", Format::kGeneral},
        {146, "BIN", Format::kGeneral},
        {12, "Bus Voltage (V)", Format::kTwoDecimals},
        {17, "sw flag 1", Format::kHexByte},
        {133, "sec since epoch", Format::kGeneral},
        {kEbN0Channel, "Estimated Eb/N0", Format::kGeneral},
    };
    // An empty model is enough, because caption and format come from the catalogue alone.
    const Model model;
    for (const auto& c : cases) {
        const ChartData data = BuildChartData(model, c.channel);
        EXPECT_EQ(data.caption, c.caption);
        EXPECT_EQ(data.format, c.format) << c.channel;
        EXPECT_TRUE(data.values.empty());
    }
}

TEST(ChartDataTest, ChannelOutsideTheCatalogueGivesAnEmptyChart)
{
    Model model;
    FillStore(model, 0, 3);
    // -1, kChannelCount and 100000 all fall outside the catalogue. Channel 0's three records must
    // not show up in their charts.
    for (int channel : {-1, kChannelCount, 100000}) {
        const ChartData data = BuildChartData(model, channel);
        EXPECT_TRUE(data.caption.empty());
        EXPECT_TRUE(data.values.empty());
    }
}

TEST(ChartDataTest, RealReceiverLogChartsItsEbN0ReadingsByAsmTime)
{
    // The directory comes from a macro defined at build time. A missing file skips the test rather
    // than failing it.
    const std::filesystem::path log = std::filesystem::path(QUILLMOOR_REALDATA_DIR) / "gr-dslwp"
        / "result_replay_harbin_20191207.txt";
    if (!std::filesystem::exists(log))
        GTEST_SKIP() << "real receiver data not found at " << log;
    Model model;
    HeadlessWindow window(model);
    // Parsing fills the model's stores from the log, with the window object taking the parser's
    // reports.
    ParseReceiverLog(log.string(), model, window, true);
    const ChartData data = BuildChartData(model, kEbN0Channel);
    // 57 readings is no more than 40 * 1.5, so 57 / 40 = 1.425 rounds to a label step of 1.
    ASSERT_EQ(data.values.size(), 57u);
    EXPECT_EQ(data.labelStep, 1);
    // "**** ASM found at: 11:48:47" stamps the first reading with eight characters, used whole.
    EXPECT_EQ(data.labels.front(), "11:48:47");
    EXPECT_DOUBLE_EQ(data.values.front(), 0.299703);
    EXPECT_EQ(data.caption, "Estimated Eb/N0");
}

} // namespace
} // namespace quillmoor
