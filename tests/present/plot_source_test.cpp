// SPDX-License-Identifier: ISC
#include "model/catalogue.h"
#include "present/plot_axes.h"
#include "present/plot_source.h"
#include "present/plot_text.h"

#include <gtest/gtest.h>

using namespace quillmoor;
using namespace quillmoor::model;
using namespace quillmoor::present;

namespace {

constexpr int kBusVoltage = 12; // WOD, "V", two decimals
constexpr int kRssi = 149; // beacon, "dBm"
// Midnight at the start of 2018-10-10 UTC; readings are checked as offsets from it.
const std::int64_t kTenth = UtcMs({2018, 10, 10, 0, 0, 0, 0});

// Opens a new WOD record stamped with the given text and then writes the bus voltage into that
// record, so Open must come before Current.
void AddWod(Model& model, const std::string& stamp, double busVoltage)
{
    model.wodStore.Open(stamp);
    model.wodStore.Current()->slots[kBusVoltage] = busVoltage;
}

TEST(RecordTimes, DatesTimesOfDayFromTheRecordsAround)
{
    Model model;
    AddWod(model, "23:59:00", 1.0); // before any date: the store's first date
    AddWod(model, "2018-10-10 23:59:30 UTC", 2.0);
    AddWod(model, "23:59:50", 3.0); // the ASM line's time of day
    AddWod(model, "00:00:20", 4.0); // past midnight
    AddWod(model, "", 5.0); // no time at all
    AddWod(model, "2018/10/12 08:00:00", 6.0);
    // Six records give seven entries. Index 0 gives no instant and the records follow from index
    // 1, which is why times[1] is the first record.
    const std::vector<std::optional<std::int64_t>> times = RecordTimes(model, Store::kWod);
    ASSERT_EQ(times.size(), 7u);
    EXPECT_FALSE(times[0]);
    // A time of day seen before any dated record takes the first date found in the store,
    // 2018-10-10.
    EXPECT_EQ(times[1], kTenth + UtcMs({1970, 1, 1, 23, 59, 0, 0}));
    EXPECT_EQ(times[2], kTenth + UtcMs({1970, 1, 1, 23, 59, 30, 0}));
    EXPECT_EQ(times[3], kTenth + UtcMs({1970, 1, 1, 23, 59, 50, 0}));
    // 00:00:20 comes after 23:59:50, so it is put on the next day: one day plus 20 s after kTenth.
    EXPECT_EQ(times[4], kTenth + kMsPerDay + 20000);
    // An empty stamp gives no instant, while the slash-dated record carries its own date.
    EXPECT_FALSE(times[5]);
    EXPECT_EQ(times[6], UtcMs({2018, 10, 12, 8, 0, 0, 0}));
}

TEST(RecordTimes, BeaconsTakeTheDateOfTheLogs)
{
    Model model;
    AddWod(model, "2018-10-10 12:00:37 UTC", 1.0);
    model.beaconStore.Open("12:03");
    model.beaconStore.Current()->slots[kRssi] = -120.0;
    // The beacon's 12:03 takes its day from the WOD store's dated record, giving kTenth plus 12 h
    // 3 min.
    const std::vector<std::optional<std::int64_t>> times = RecordTimes(model, Store::kBeacon);
    ASSERT_EQ(times.size(), 2u);
    EXPECT_EQ(times[1], kTenth + 12 * kMsPerHour + 3 * kMsPerMinute);

    // Without any dated record there is no day to put them on.
    Model beaconsOnly;
    beaconsOnly.beaconStore.Open("12:03");
    EXPECT_FALSE(RecordTimes(beaconsOnly, Store::kBeacon)[1]);
}

TEST(ModelPlotSource, LoadsTheChannelsReadingsInTheRange)
{
    Model model;
    AddWod(model, "2018-10-10 12:00:00 UTC", 31.0);
    AddWod(model, "2018-10-10 12:01:00 UTC", 31.5);
    AddWod(model, "garbage", 99.0);
    AddWod(model, "2018-10-10 12:02:00 UTC", 32.0);
    model.ebn0Store.Open("2018-10-10 11:59:00 UTC");
    model.ebn0Store.Current()->value = 0.25;
    ModelPlotSource source(model);

    const std::int64_t noon = kTenth + 12 * kMsPerHour;
    // Both range ends are inclusive. The 12:00 reading lies before the start, 12:01 and 12:02 are
    // kept, and the undated record is left out but counted by Undated.
    const std::vector<PlotPoint> points = source.Load(kBusVoltage, noon + 30000, noon + 120000);
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[0].utcMs, noon + 60000);
    EXPECT_DOUBLE_EQ(points[0].value, 31.5);
    EXPECT_EQ(points[0].store, static_cast<std::int32_t>(Store::kWod));
    EXPECT_EQ(points[1].utcMs, noon + 120000);
    EXPECT_EQ(source.Undated(kBusVoltage), 1u);

    // Eb/N0 values come from their own store under a channel of their own, and that store is named
    // on each point.
    const std::vector<PlotPoint> ebn0 = source.Load(kEbN0Channel, 0, noon * 2);
    ASSERT_EQ(ebn0.size(), 1u);
    EXPECT_DOUBLE_EQ(ebn0[0].value, 0.25);
    EXPECT_EQ(ebn0[0].store, static_cast<std::int32_t>(Store::kEbN0));

    // The span covers every store, running from the Eb/N0 record at 11:59 to the 12:02 WOD record.
    ASSERT_TRUE(source.Span());
    EXPECT_EQ(source.Span()->fromMs, noon - 60000);
    EXPECT_EQ(source.Span()->toMs, noon + 120000);
    // RecordTime uses the same indexing as RecordTimes. Record 2 is the 12:01 reading, record 3
    // has no time, 9 lies past the end and index 0 gives nothing.
    EXPECT_EQ(source.RecordTime(kBusVoltage, 2), noon + 60000);
    EXPECT_FALSE(source.RecordTime(kBusVoltage, 3));
    EXPECT_FALSE(source.RecordTime(kBusVoltage, 9));
    EXPECT_FALSE(source.RecordTime(kBusVoltage, 0));
    // Channels outside 0..kChannelCount-1 load nothing, and a model with no records has no span.
    EXPECT_TRUE(source.Load(-1, 0, noon).empty());
    EXPECT_TRUE(source.Load(kChannelCount, 0, noon).empty());
    EXPECT_FALSE(ModelPlotSource(Model()).Span());
}

TEST(ModelPlotSource, ReadingsNameTheStationsTheirRecordsName)
{
    Model model;
    AddWod(model, "2018-10-10 12:00:00 UTC", 31.0);
    AddWod(model, "2018-10-10 12:01:00 UTC", 31.5);
    model.wodStore.Current()->stations = {"YL3CT", "KO4MA"};
    model.beaconStore.Open("2018-07-29 11:01:00");
    model.beaconStore.Current()->stations = {"YL3CT"};
    ModelPlotSource source(model);
    // A record that names no station gets id 0, which StationName turns into an empty string. A
    // record naming several stations joins them with a comma and a blank.
    const std::vector<PlotPoint> wod = source.Load(kBusVoltage, 0, kTenth * 2);
    ASSERT_EQ(wod.size(), 2u);
    EXPECT_EQ(wod[0].stationId, 0); // a receiver log names none
    EXPECT_EQ(source.StationName(wod[1].stationId), "YL3CT, KO4MA");
    const std::vector<PlotPoint> beacon = source.Load(kRssi, 0, kTenth * 2);
    ASSERT_EQ(beacon.size(), 1u);
    EXPECT_EQ(source.StationName(beacon[0].stationId), "YL3CT");
    EXPECT_EQ(source.StationName(0), "");
}

TEST(ModelPlotSource, ARecordThatNamesNoStationWasReceivedAtThisOne)
{
    Model model;
    AddWod(model, "2018-10-10 12:00:00 UTC", 31.0);
    AddWod(model, "2018-10-10 12:01:00 UTC", 31.5);
    model.wodStore.Current()->stations = {"YL3CT"};
    std::string own = "BG2BHC";
    // The callback gives this station's name for records that name none. It captures own by
    // reference and is read again on each Load.
    ModelPlotSource source(model, [&] { return own; });
    std::vector<PlotPoint> wod = source.Load(kBusVoltage, 0, kTenth * 2);
    ASSERT_EQ(wod.size(), 2u);
    EXPECT_EQ(source.StationName(wod[0].stationId), "BG2BHC");
    EXPECT_EQ(source.StationName(wod[1].stationId), "YL3CT");
    // Named none: unknown again.
    own.clear();
    // After the name is cleared, the next Load gives station id 0 again, so ids follow the
    // callback at load time.
    wod = source.Load(kBusVoltage, 0, kTenth * 2);
    EXPECT_EQ(wod[0].stationId, 0);
}

TEST(PlotText, ReadoutNamesTimeValueUnitStoreAndStation)
{
    const std::int64_t t = UtcMs({2018, 10, 10, 12, 3, 5, 0});
    // The readout rounds to the channel's decimals, 31.456 to 31.46. Store 0 reads as WOD, store 2
    // as Eb/N0, and an empty station name is written as station unknown.
    EXPECT_EQ(ReadoutText(kBusVoltage, t, 31.456, 0, ""),
        "2018-10-10 12:03:05 UTC \u00b7 Bus Voltage: 31.46 V \u00b7 WOD \u00b7 station unknown");
    EXPECT_EQ(ReadoutText(kEbN0Channel, t, 0.75, 2, "BG2BHC"),
        "2018-10-10 12:03:05 UTC \u00b7 Estimated Eb/N0: 0.75 \u00b7 Eb/N0 \u00b7 station BG2BHC");
    // Channel 18 shows its value in hex: 171 is 0xAB.
    EXPECT_EQ(ReadoutText(18, t, 171.0, 0, ""),
        "2018-10-10 12:03:05 UTC \u00b7 sw flag 2: 0xAB \u00b7 WOD \u00b7 station unknown");
    // An unknown store number is written as store followed by the number. A title adds the unit in
    // parentheses only when the channel has one.
    EXPECT_EQ(StoreName(9), "store 9");
    EXPECT_EQ(ChannelTitle(kRssi), "RSSI Cchannel (dBm)");
    EXPECT_EQ(ChannelTitle(146), "BIN");
}

TEST(PlotText, CsvOfTheVisibleReadingsWhole)
{
    const std::int64_t noon = kTenth + 12 * kMsPerHour;
    // Points are time, value, store and station id. The third point lies past the visible end and
    // is left out.
    const PlotSeries volts
        = MakeSeries({{noon, 31.25, 0, 0}, {noon + 1500, 0.1, 0, 2}, {noon + 60000, 33.0, 0, 0}});
    const PlotSeries rssi = MakeSeries({{noon + 1000, -120.5, 3, 1}});
    // Rows follow the traces in the order given rather than by time and end with CR LF. Values are
    // written in full, not at the channel's decimals. A station containing a comma is quoted, and
    // one starting with = is prefixed by an apostrophe.
    const std::string csv = VisibleCsv(
        {{kBusVoltage, &volts}, {kRssi, &rssi}}, noon, noon + 30000, [](std::int32_t id) {
            return id == 1 ? std::string("=cmd|' /C calc'!A0") : id == 2 ? "Wuhan, CN" : "";
        });
    EXPECT_EQ(csv,
        "time_utc,channel,caption,unit,value,store,station\r\n"
        "2018-10-10T12:00:00Z,12,Bus Voltage,V,31.25,WOD,\r\n"
        "2018-10-10T12:00:01.500Z,12,Bus Voltage,V,0.1,WOD,\"Wuhan, CN\"\r\n"
        "2018-10-10T12:00:01Z,149,RSSI Cchannel,dBm,-120.5,Beacon,'=cmd|' /C calc'!A0\r\n");
}

} // namespace
