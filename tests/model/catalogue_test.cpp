// SPDX-License-Identifier: ISC
#include "model/catalogue.h"

#include <gtest/gtest.h>
#include <map>
#include <set>
#include <vector>

namespace quillmoor {
namespace {

// Indexes the catalogue directly by channel number, so every lookup in these tests treats row i as
// channel i.
const model::Channel& Row(int channel)
{
    return model::Catalogue()[static_cast<std::size_t>(channel)];
}

// The raw numbers worked out by hand for the channel table.
struct WorkedValue {
    int channel;
    double raw;
    double expected;
    // Absolute error handed to EXPECT_NEAR; a tolerance of 0 demands the exact double.
    double tolerance;
};

// Each row is traced by hand. Channel 12 gives 2048 * 0.00244 * 6.3894 - 0.005 ≈ 31.92360. Channel
// 88 gives 500 * 0.1 - 174 + 12 = -112. Rows with tolerance 0 must come out bit for bit.
const WorkedValue kWorkedValues[] = {
    {12, 2048, 31.923598528, 1e-9},
    {66, 683, 25.0028620, 1e-6},
    {72, 500, 72.4805, 1e-4},
    {73, 500, 69.6761, 1e-4},
    {21, 2147483647, 1, 0},
    {45, 2147483647, 400, 0},
    {50, -16384, -0.2500152, 1e-7},
    {88, 500, -112, 1e-12},
    {89, 100, -78, 0},
    {129, 500, 500, 0},
    {11, 30, 2.5, 0},
    {39, 101, 50.5, 0},
    {56, 128, 2.5, 0},
    {86, 32768, 3.1416, 1e-15},
    {53, 32767, 0.01 * 180 / 3.1415926, 1e-12},
};

TEST(Catalogue, ConvertsTheWorkedValues)
{
    for (const WorkedValue& worked : kWorkedValues) {
        // Tags any failure with the channel, so a failing row in the loop names itself.
        SCOPED_TRACE(worked.channel);
        const std::optional<double> value
            = model::Convert(Row(worked.channel).conversion, worked.raw);
        // ASSERT rather than EXPECT ends the test before the empty optional would be dereferenced
        // on the next line.
        ASSERT_TRUE(value.has_value());
        EXPECT_NEAR(*value, worked.expected, worked.tolerance);
    }
}

TEST(Catalogue, EvaluatesLeftToRightExactly)
{
    // v * 0.00244 * 6.3894 - 0.005 in that order, to the last bit.
    EXPECT_EQ(*model::Convert(Row(12).conversion, 2048), 2048 * 0.00244 * 6.3894 - 0.005);
    // The RSSI conversions subtract 174 and then add 12; they are not folded.
    EXPECT_EQ(*model::Convert(Row(88).conversion, 3), 3 * 0.1 - 174 + 12);
    // Writing 3.0 keeps the expected expression in double arithmetic. With integers, 3 * 5 / 256
    // would be 0.
    EXPECT_EQ(*model::Convert(Row(57).conversion, 3), 3.0 * 5 / 256);
}

TEST(Catalogue, ConversionsWithoutAResultStoreNothing)
{
    // Raw readings for which Convert must give no value. They cover zero, negative and large
    // readings on channels 66, 72 and 73. They also cover 1e308 * 10, which is already infinity,
    // on channel 12, and infinity on channel 0.
    const std::pair<int, double> kUndefined[] = {
        {66, 0},
        {66, -5},
        {66, 2049.19},
        {66, 1e300},
        {72, 0},
        {72, 2049.1},
        {73, 2049.14},
        {72, 4000},
        {12, 1e308 * 10},
        {0, std::numeric_limits<double>::infinity()},
    };
    for (const auto& [channel, raw] : kUndefined) {
        SCOPED_TRACE(std::to_string(channel) + " " + std::to_string(raw));
        // Only the presence of a value is checked, so a failed conversion must yield an empty
        // optional rather than NaN or 0.
        EXPECT_FALSE(model::Convert(Row(channel).conversion, raw).has_value());
    }
    // Just inside the thermistor's range there is still a value.
    EXPECT_TRUE(model::Convert(Row(66).conversion, 2049).has_value());
    // 2049 still converts on channel 72 while 2049.1 does not, so the upper limit lies between the
    // two.
    EXPECT_TRUE(model::Convert(Row(72).conversion, 2049).has_value());
}

TEST(Catalogue, TextsAreExact)
{
    // Texts are compared character for character, doubled spaces included.
    EXPECT_EQ(Row(38).caption, "Sun Sensor  flag");
    EXPECT_EQ(Row(14).caption, "Solacr Current");
    EXPECT_EQ(Row(149).caption, "RSSI Cchannel");
    EXPECT_EQ(Row(153).caption, "Minutes %30");
    EXPECT_EQ(Row(145).caption, "Estimated Eb/N0");
    EXPECT_EQ(Row(45).unit, "deg/s");
    EXPECT_EQ(Row(48).unit, "mPa");
    EXPECT_EQ(Row(0).unit, "s");
    EXPECT_EQ(Row(133).unit, "");
    // Channel 133 shares channel 0's caption and key but, unlike channel 0, has no unit.
    EXPECT_EQ(Row(133).caption, Row(0).caption);
    EXPECT_EQ(Row(0).key, "seconds_since_epoch =");
    EXPECT_EQ(Row(133).key, "seconds_since_epoch =");
    EXPECT_EQ(Row(144).key, "runtime =");

    // Counts channels with a non-empty unit. ApplyCaptionsAndUnits below must deliver exactly this
    // many.
    int units = 0;
    for (const model::Channel& channel : model::Catalogue())
        units += !channel.unit.empty();
    EXPECT_EQ(units, 51);
}

TEST(Catalogue, GroupsStoresTabsAndKeys)
{
    for (const model::Channel& channel : model::Catalogue()) {
        SCOPED_TRACE(channel.number);
        const int n = channel.number;
        // The store follows the channel number: 0-96 WOD, 97-144 transceiver, 145 alone in Eb/N0,
        // and everything above in beacon.
        const model::Store expected = n <= 96 ? model::Store::kWod
            : n <= 144                        ? model::Store::kTransceiver
            : n == 145                        ? model::Store::kEbN0
                                              : model::Store::kBeacon;
        EXPECT_EQ(channel.store, expected);
        // The WOD channels split across two tabs at 47. Channel 145 has tab -1, so it belongs to
        // no tab.
        const int tab = n <= 47 ? 0 : n <= 96 ? 1 : n <= 144 ? 2 : n == 145 ? -1 : 3;
        EXPECT_EQ(channel.tab, tab);
        // Keys are one word followed by " =", so the only space is the one two characters from the
        // end. Channels from kKeyedChannelCount on have no key at all.
        if (n < model::kKeyedChannelCount) {
            EXPECT_TRUE(channel.key.ends_with(" =")) << channel.key;
            EXPECT_EQ(channel.key.find(' '), channel.key.size() - 2) << channel.key;
        } else {
            EXPECT_TRUE(channel.key.empty());
        }
    }
}

// The panel's table of formats, written out by channel ranges independently of the
// channel table, must agree with it row for row.
TEST(Catalogue, FormatsMatchThePanelTable)
{
    // Turns inclusive [first, last] pairs into a set, so {59, 60} adds both 59 and 60.
    const auto expand = [](std::initializer_list<std::pair<int, int>> ranges) {
        std::set<int> channels;
        for (const auto& [first, last] : ranges)
            for (int i = first; i <= last; ++i)
                channels.insert(i);
        return channels;
    };
    const std::set<int> twoDecimals = expand({{11, 16}, {21, 24}, {26, 29}, {31, 34}, {39, 48},
        {50, 58}, {66, 77}, {86, 89}, {94, 96}, {105, 110}, {129, 131}, {144, 144}});
    const std::set<int> hexByte = expand({{17, 20}, {59, 60}, {78, 83}, {90, 90}, {93, 93}});
    for (const model::Channel& channel : model::Catalogue()) {
        SCOPED_TRACE(channel.number);
        // Channels in neither set must use the general format.
        const model::Format expected = twoDecimals.contains(channel.number)
            ? model::Format::kTwoDecimals
            : hexByte.contains(channel.number) ? model::Format::kHexByte
                                               : model::Format::kGeneral;
        EXPECT_EQ(channel.format, expected);
    }
}

// Stores each callback in a map keyed by channel, so the test can count and inspect what was
// delivered. A repeated channel would overwrite its earlier entry.
class RecordingSink : public model::CaptionSink {
public:
    void SetCaption(int channel, std::string_view caption) override
    {
        captions[channel] = std::string(caption);
    }
    void SetUnit(int channel, std::string_view unit) override
    {
        units[channel] = std::string(unit);
    }
    std::map<int, std::string> captions, units;
};

TEST(Catalogue, ApplyCaptionsAndUnitsSkipsTheEbN0CaptionAndEmptyUnits)
{
    RecordingSink sink;
    model::ApplyCaptionsAndUnits(sink);
    // 162 captions means every channel except 145, the Eb/N0 channel checked just below.
    EXPECT_EQ(sink.captions.size(), 162u);
    EXPECT_FALSE(sink.captions.contains(145));
    EXPECT_EQ(sink.captions.at(38), "Sun Sensor  flag");
    // Only non-empty units are delivered, so the count matches the 51 found in TextsAreExact and
    // channel 133 is absent.
    EXPECT_EQ(sink.units.size(), 51u);
    EXPECT_EQ(sink.units.at(47), "deg/s");
    EXPECT_FALSE(sink.units.contains(133));
    EXPECT_FALSE(sink.units.contains(145));
}

} // namespace
} // namespace quillmoor
