// SPDX-License-Identifier: ISC
#pragma once

namespace quillmoor::ui {

// Measures of the window are kept in twips as the layout was drawn; 15 twips make one pixel
// at 96 dots per inch, and Qt's high-DPI scaling takes it from there.
inline constexpr int kTwipsPerPixel = 15;

// Pixels for a measure in twips, rounded to the nearest pixel.
constexpr int TwipsToPixels(int twips)
{
    return twips >= 0 ? (twips + kTwipsPerPixel / 2) / kTwipsPerPixel
                      : -((-twips + kTwipsPerPixel / 2) / kTwipsPerPixel);
}

// A place and size in twips: left, top, width, height.
struct TwipRect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;

    friend bool operator==(const TwipRect&, const TwipRect&) = default;
};

// Where a channel's selector, value box and unit label stand. `tab` is the tab index 0..3,
// or -1 for the Eb/N0 channel, which sits below the tabs; row and column are then -1 too.
struct GridPlace {
    int tab = -1;
    int row = -1;
    int column = -1;

    friend bool operator==(const GridPlace&, const GridPlace&) = default;
};

// The tab, row and column of a channel 0..162 in the channel grid.
GridPlace ChannelPlace(int channel);

// The three widgets of one channel. Inside a tab they are relative to the tab control's
// top-left corner; for the Eb/N0 channel relative to the window's client area.
struct ChannelRects {
    TwipRect option;
    TwipRect value;
    TwipRect unit;
};

ChannelRects ChannelGeometry(int channel);

} // namespace quillmoor::ui
