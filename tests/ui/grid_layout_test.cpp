// SPDX-License-Identifier: ISC
#include "model/catalogue.h"
#include "ui/grid_layout.h"

#include <gtest/gtest.h>
#include <set>
#include <tuple>

namespace quillmoor {
namespace {

struct PlaceCase {
    int channel;
    ui::GridPlace place;
};

// The corners and turning points of each tab's reading order.
const PlaceCase kPlaces[] = {
    {0, {0, 0, 0}}, // tab 0, row 0 runs left to right
    {1, {0, 0, 1}},
    {2, {0, 0, 2}},
    {3, {0, 1, 2}}, // rows 1..15 run right to left
    {5, {0, 1, 0}},
    {45, {0, 15, 2}},
    {47, {0, 15, 0}},
    {48, {1, 0, 2}}, // tab 1 runs right to left
    {50, {1, 0, 0}},
    {93, {1, 15, 2}},
    {95, {1, 15, 0}},
    {96, {1, 16, 0}}, // alone in the last row, left column
    {97, {2, 0, 2}}, // tab 2, rows 0..5 right to left
    {112, {2, 5, 2}},
    {114, {2, 5, 0}},
    {115, {2, 6, 0}}, // rows 6..15 left to right
    {117, {2, 6, 2}},
    {142, {2, 15, 0}},
    {144, {2, 15, 2}},
    {145, {-1, -1, -1}}, // Eb/N0 stands below the tabs
    {146, {3, 10, 0}}, // tab 3, below the beacon box, left to right
    {148, {3, 10, 2}},
    {155, {3, 13, 0}},
    {157, {3, 13, 2}},
    {158, {3, 15, 0}}, // row 14 stays empty
    {160, {3, 15, 2}},
    {161, {3, 16, 0}},
    {162, {3, 16, 1}},
};

TEST(GridLayout, PlacesChannelsByTheTabRules)
{
    for (const PlaceCase& c : kPlaces)
        EXPECT_EQ(ui::ChannelPlace(c.channel), c.place) << "channel " << c.channel;
}

TEST(GridLayout, EveryChannelHasItsOwnCellOnItsCataloguedTab)
{
    std::set<std::tuple<int, int, int>> cells;
    for (const model::Channel& channel : model::Catalogue()) {
        const ui::GridPlace place = ui::ChannelPlace(channel.number);
        EXPECT_EQ(place.tab, channel.tab) << "channel " << channel.number;
        if (channel.number == model::kEbN0Channel)
            continue;
        EXPECT_TRUE(cells.emplace(place.tab, place.row, place.column).second)
            << "channel " << channel.number << " shares a cell";
        EXPECT_GE(place.column, 0);
        EXPECT_LE(place.column, 2);
        // Beacon rows start below the beacon box; row 14 of tab 3 stays empty.
        if (place.tab == 3) {
            EXPECT_GE(place.row, 10);
            EXPECT_NE(place.row, 14);
        }
        EXPECT_LE(place.row, 16);
    }
    EXPECT_EQ(cells.size(), 162u);
}

TEST(GridLayout, MeasuresWidgetsFromTheirRowAndColumn)
{
    // Channel 5: tab 0, row 1, left column.
    const ui::ChannelRects left = ui::ChannelGeometry(5);
    EXPECT_EQ(left.option, (ui::TwipRect {120, 720, 1815, 255}));
    EXPECT_EQ(left.value, (ui::TwipRect {2040, 720, 735, 285}));
    EXPECT_EQ(left.unit, (ui::TwipRect {2880, 720, 495, 255}));
    // Channel 162: tab 3, row 16, middle column.
    const ui::ChannelRects middle = ui::ChannelGeometry(162);
    EXPECT_EQ(middle.option, (ui::TwipRect {3720, 4320, 1815, 255}));
    EXPECT_EQ(middle.value, (ui::TwipRect {5640, 4320, 735, 285}));
    EXPECT_EQ(middle.unit, (ui::TwipRect {6480, 4320, 495, 255}));
    // The Eb/N0 row below the tabs has sizes of its own.
    const ui::ChannelRects ebn0 = ui::ChannelGeometry(model::kEbN0Channel);
    EXPECT_EQ(ebn0.option, (ui::TwipRect {120, 4920, 1695, 255}));
    EXPECT_EQ(ebn0.value, (ui::TwipRect {1920, 4920, 975, 285}));
    EXPECT_EQ(ebn0.unit, (ui::TwipRect {3000, 4920, 495, 255}));
}

TEST(GridLayout, EveryRowFitsInsideTheTabControl)
{
    for (int channel = 0; channel < model::kChannelCount; ++channel) {
        if (channel == model::kEbN0Channel)
            continue;
        const ui::ChannelRects rects = ui::ChannelGeometry(channel);
        EXPECT_LE(rects.value.top + rects.value.height, 4695) << "channel " << channel;
        EXPECT_LE(rects.unit.left + rects.unit.width, 10695) << "channel " << channel;
    }
}

TEST(GridLayout, ConvertsTwipsToPixelsAtFifteenPerPixel)
{
    EXPECT_EQ(ui::TwipsToPixels(10935), 729);
    EXPECT_EQ(ui::TwipsToPixels(10530), 702);
    EXPECT_EQ(ui::TwipsToPixels(120), 8);
    EXPECT_EQ(ui::TwipsToPixels(7), 0);
    EXPECT_EQ(ui::TwipsToPixels(8), 1);
}

TEST(GridLayout, ChannelsOutsideTheTableHaveNoPlace)
{
    EXPECT_EQ(ui::ChannelPlace(-1), ui::GridPlace {});
    EXPECT_EQ(ui::ChannelPlace(model::kChannelCount), ui::GridPlace {});
}

} // namespace
} // namespace quillmoor
