// SPDX-License-Identifier: ISC
#include "ui/grid_layout.h"

#include "model/catalogue.h"

#include <array>

namespace quillmoor::ui {
namespace {

constexpr std::array<int, 3> kColumnLeft = {120, 3720, 7320};
constexpr int kFirstRowTop = 480;
constexpr int kRowPitch = 240;
constexpr int kValueOffset = 1920;
constexpr int kUnitOffset = 2760;

int TabOf(int channel)
{
    return model::Catalogue()[static_cast<std::size_t>(channel)].tab;
}

// Row r of a block of three channels starting at `first` + 3r, laid out left to right
// or right to left, on the channel's own tab.
GridPlace Triple(int channel, int first, int firstRow, bool leftToRight)
{
    const int row = (channel - first) / 3;
    const int within = (channel - first) % 3;
    return {TabOf(channel), firstRow + row, leftToRight ? within : 2 - within};
}

} // namespace

GridPlace ChannelPlace(int channel)
{
    if (channel < 0 || channel >= model::kChannelCount || TabOf(channel) < 0)
        return {};
    // Tab 0: row 0 runs left to right, rows 1..15 right to left.
    if (channel < 48)
        return Triple(channel, 0, 0, channel < 3);
    // Tab 1: right to left; channel 96 alone in row 16, left column.
    if (channel < 96)
        return Triple(channel, 48, 0, false);
    if (channel == 96)
        return {TabOf(channel), 16, 0};
    // Tab 2: rows 0..5 right to left, rows 6..15 left to right.
    if (channel < model::kEbN0Channel)
        return Triple(channel, 97, 0, channel >= 97 + 18);
    // Tab 3, below the beacon box: rows 10..13, row 14 empty, rows 15 and 16.
    if (channel < 158)
        return Triple(channel, model::kFirstBeaconChannel, 10, true);
    return Triple(channel, 158, 15, true);
}

ChannelRects ChannelGeometry(int channel)
{
    if (channel == model::kEbN0Channel)
        return {{120, 4920, 1695, 255}, {1920, 4920, 975, 285}, {3000, 4920, 495, 255}};
    const GridPlace place = ChannelPlace(channel);
    if (place.tab < 0)
        return {};
    const int left = kColumnLeft[static_cast<std::size_t>(place.column)];
    const int top = kFirstRowTop + kRowPitch * place.row;
    return {{left, top, 1815, 255}, {left + kValueOffset, top, 735, 285},
        {left + kUnitOffset, top, 495, 255}};
}

} // namespace quillmoor::ui
