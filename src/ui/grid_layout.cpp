// SPDX-License-Identifier: ISC
#include "ui/grid_layout.h"

#include "model/catalogue.h"

#include <array>

namespace quillmoor::ui {
namespace {

// Left edges in twips of the three channel columns inside a tab; a place's column indexes this
// array directly.
constexpr std::array<int, 3> kColumnLeft = {120, 3720, 7320};
constexpr int kFirstRowTop = 480;
constexpr int kRowPitch = 240;
// The value box and unit label stand this far right of the column's left edge: in column 1, at
// 5640 and 6480.
constexpr int kValueOffset = 1920;
constexpr int kUnitOffset = 2760;

} // namespace

GridPlace ChannelPlace(int channel)
{
    if (channel < 0 || channel >= model::kChannelCount)
        return {};
    const model::Channel& row = model::Catalogue()[static_cast<std::size_t>(channel)];
    // A catalogue row with a negative tab is reported as -1 throughout, like an out-of-range
    // channel.
    if (row.tab < 0)
        return {};
    return {row.tab, row.row, row.column};
}

ChannelRects ChannelGeometry(int channel)
{
    // Eb/N0 stands below the tabs at fixed window coordinates, with a wider value box than the
    // grid's.
    if (channel == model::kEbN0Channel)
        return {{120, 4920, 1695, 255}, {1920, 4920, 975, 285}, {3000, 4920, 495, 255}};
    const GridPlace place = ChannelPlace(channel);
    if (place.tab < 0)
        return {};
    const int left = kColumnLeft[static_cast<std::size_t>(place.column)];
    // Example: row 3 gives top 480 + 240 × 3 = 1200.
    const int top = kFirstRowTop + kRowPitch * place.row;
    return {{left, top, 1815, 255}, {left + kValueOffset, top, 735, 285},
        {left + kUnitOffset, top, 495, 255}};
}

} // namespace quillmoor::ui
