// SPDX-License-Identifier: ISC
#include "present/display.h"
#include "present/navigator.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace quillmoor {
namespace {

TEST(FormatValueTest, RendersEachFormat)
{
    struct Case {
        double value;
        model::Format format;
        char separator;
        std::string_view text;
    };
    constexpr double kInf = std::numeric_limits<double>::infinity();
    // In the general format, 15 significant digits stay fixed, and 1e15 or anything below 1e-4
    // switches to E notation. Negative zero prints "0". Two decimals round 0.125 to 0.12 and drop
    // the sign of -0.001. Hex bytes round half to even (2.5 to 0x02, 3.5 to 0x04), and 255.5
    // rounds past 255, so it is out of range.
    const Case cases[] = {
        {0, model::Format::kGeneral, '.', "0"},
        {-0.0, model::Format::kGeneral, '.', "0"},
        {-128, model::Format::kGeneral, '.', "-128"},
        {0.4, model::Format::kGeneral, '.', "0.4"},
        {20.0 / 6, model::Format::kGeneral, '.', "3.33333333333333"},
        {-20.0 / 6, model::Format::kGeneral, '.', "-3.33333333333333"},
        {2.5, model::Format::kGeneral, ',', "2,5"},
        {100, model::Format::kGeneral, ',', "100"},
        {123456789012345, model::Format::kGeneral, '.', "123456789012345"},
        {1e15, model::Format::kGeneral, '.', "1E+15"},
        {-1.5e20, model::Format::kGeneral, ',', "-1,5E+20"},
        {0.0001, model::Format::kGeneral, '.', "0.0001"},
        {0.00001, model::Format::kGeneral, '.', "1E-05"},
        {0, model::Format::kTwoDecimals, '.', "0.00"},
        {3.14159, model::Format::kTwoDecimals, '.', "3.14"},
        {12.5, model::Format::kTwoDecimals, '.', "12.50"},
        {12.5, model::Format::kTwoDecimals, ',', "12,50"},
        {0.5, model::Format::kTwoDecimals, '.', "0.50"},
        {-7.005001, model::Format::kTwoDecimals, '.', "-7.01"},
        {0.125, model::Format::kTwoDecimals, '.', "0.12"},
        {-0.001, model::Format::kTwoDecimals, '.', "0.00"},
        {-0.001, model::Format::kTwoDecimals, ',', "0,00"},
        {1e20, model::Format::kTwoDecimals, '.', "100000000000000000000.00"},
        {10, model::Format::kHexByte, '.', "0x0A"},
        {255, model::Format::kHexByte, '.', "0xFF"},
        {0, model::Format::kHexByte, '.', "0x00"},
        {2.5, model::Format::kHexByte, '.', "0x02"},
        {3.5, model::Format::kHexByte, '.', "0x04"},
        {-0.5, model::Format::kHexByte, '.', "0x00"},
        {255.4, model::Format::kHexByte, '.', "0xFF"},
        {255.5, model::Format::kHexByte, '.', present::kHexByteOutOfRangeText},
        {-1, model::Format::kHexByte, '.', present::kHexByteOutOfRangeText},
        {1e300, model::Format::kHexByte, '.', present::kHexByteOutOfRangeText},
        {std::nan(""), model::Format::kGeneral, '.', present::kNoValueText},
        {kInf, model::Format::kTwoDecimals, '.', present::kNoValueText},
        {-kInf, model::Format::kHexByte, '.', present::kNoValueText},
    };
    for (const Case& test : cases) {
        // The separator replaces only the decimal point, e.g. 2.5 becomes "2,5".
        EXPECT_EQ(present::FormatValue(test.value, test.format, test.separator), test.text)
            << test.value << " in format " << static_cast<int>(test.format);
    }
    // The largest double still fits.
    EXPECT_EQ(
        present::FormatValue(std::numeric_limits<double>::max(), model::Format::kTwoDecimals, '.')
            .size(),
        309u + 3u);
}

// A model whose first record holds a different number in every slot of each store, so
// that a channel read from the wrong store shows the wrong number.
model::Model FilledModel()
{
    model::Model model;
    // Each store gets its own number in record 1: WOD 2.5, transceiver 3.5, beacon 5.5, and Eb/N0
    // 4.5.
    for (auto [store, value] : {std::pair {&model.wodStore, 2.5},
             std::pair {&model.transceiverStore, 3.5}, std::pair {&model.beaconStore, 5.5}}) {
        store->Open("telemetry time");
        store->Current()->slots.fill(value);
    }
    model.ebn0Store.Open("12:00:01");
    model.ebn0Store.Current()->value = 4.5;
    return model;
}

TEST(PanelTextTest, ReadsEachChannelFromItsStoreInItsFormat)
{
    // Every channel with the store and format its value box shows it in.
    struct Row {
        std::vector<std::pair<int, int>> channels;
        std::string_view text;
    };
    // The expected text names both store and format. 2.50 is WOD in two decimals, and 0x02 is
    // WOD's 2.5 as a hex byte, rounded half to even.
    const Row rows[] = {
        {{{0, 10}, {25, 25}, {30, 30}, {35, 38}, {49, 49}, {61, 65}, {84, 85}, {91, 92}}, "2.5"},
        {{{11, 16}, {21, 24}, {26, 29}, {31, 34}, {39, 48}, {50, 58}, {66, 77}, {86, 89}, {94, 96}},
            "2.50"},
        {{{17, 20}, {59, 60}, {78, 83}, {90, 90}, {93, 93}}, "0x02"},
        {{{97, 104}, {111, 128}, {132, 143}}, "3.5"},
        {{{105, 110}, {129, 131}, {144, 144}}, "3.50"},
        {{{145, 145}}, "4.5"},
        {{{146, 162}}, "5.5"},
    };
    const model::Model model = FilledModel();
    int covered = 0;
    for (const Row& row : rows) {
        for (const auto& [first, last] : row.channels) {
            for (int channel = first; channel <= last; ++channel, ++covered)
                EXPECT_EQ(present::PanelText(model, channel, 1, '.'), row.text)
                    << "channel " << channel;
        }
    }
    // The total must equal the catalogue size, so a range left out of the table fails here.
    EXPECT_EQ(covered, model::kChannelCount);
}

TEST(PanelTextTest, ShowsEmptyRecordsAsZeroAndUnreachablePositionsAsNoValue)
{
    const model::Model model = FilledModel();
    // Record 2 was never opened: a fresh record.
    EXPECT_EQ(present::PanelText(model, 0, 2, '.'), "0");
    EXPECT_EQ(present::PanelText(model, 11, 2, ','), "0,00");
    EXPECT_EQ(present::PanelText(model, 17, 2, '.'), "0x00");
    EXPECT_EQ(present::TimestampText(model, 2), "");
    // Record 0 exists in every store and is never opened.
    EXPECT_EQ(present::PanelText(model, 0, 0, '.'), "0");
    EXPECT_EQ(present::PanelText(model, 145, 0, '.'), "0");
    EXPECT_EQ(present::TimestampText(model, 0), "");

    // Positions outside 0 to 1000 show no value for every store and an empty timestamp.
    for (const std::int64_t position : {std::int64_t {-1}, std::int64_t {1001},
             std::int64_t {32767}, std::numeric_limits<std::int64_t>::min()}) {
        for (const int channel : {0, 17, 105, 145, 162})
            EXPECT_EQ(present::PanelText(model, channel, position, '.'), present::kNoValueText)
                << position;
        EXPECT_EQ(present::TimestampText(model, position), "") << position;
    }
    // Channels just outside the catalogue on either side also show no value.
    EXPECT_EQ(present::PanelText(model, -1, 1, '.'), present::kNoValueText);
    EXPECT_EQ(present::PanelText(model, model::kChannelCount, 1, '.'), present::kNoValueText);
}

TEST(PanelTextTest, TimestampLabelShowsTheEbN0Record)
{
    const model::Model model = FilledModel();
    // The timestamp label reads the Eb/N0 record, so a model with only beacon data shows an empty
    // timestamp.
    EXPECT_EQ(present::TimestampText(model, 1), "12:00:01");

    model::Model beaconOnly;
    beaconOnly.beaconStore.Open("12:03");
    EXPECT_EQ(present::TimestampText(beaconOnly, 1), "");
}

TEST(RecordNavigator, KeepsAnEmptyRangeReadableAndPositionsInBounds)
{
    present::RecordNavigator navigator;
    EXPECT_EQ(navigator.CounterText(), "#1 / 32767");
    // A count of 0 still sets the maximum to 0, but the call reports false and the position stays
    // at 1.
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
    // A position below 1 is held at 1.
    navigator.SetPosition(-7);
    EXPECT_EQ(navigator.position(), 1);
}

} // namespace
} // namespace quillmoor
