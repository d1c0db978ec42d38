// SPDX-License-Identifier: ISC
#pragma once

#include "model/catalogue.h"

#include <string>
#include <vector>

namespace quillmoor::present {

// The smallest step of 1, 2 or 5 times a power of ten that is at least `raw` (> 0).
double ReadableStep(double raw);

// The value axis: from `low` to `high` in ticks of `step` (1, 2 or 5 times a power of ten),
// tick texts with `decimals` digits after the separator.
struct ValueScale {
    double low = 0.0;
    double high = 1.0;
    double step = 0.25;
    int decimals = 2;
};

// A value axis that follows the data: at most `maxIntervals` readable ticks around the
// finite values (zero included when `fromZero`, as bars grow from it). No finite value gives
// 0..1; equal values get room on both sides.
ValueScale FollowingScale(const std::vector<double>& values, bool fromZero, int maxIntervals);

// The tick values of a scale, low to high.
std::vector<double> ScaleTicks(const ValueScale& scale);

// The row axis: a tick every `tickStep` rows and a label every `labelEvery` rows (both from
// row 1), labels turned upright when they would collide side by side.
struct RowAxis {
    int tickStep = 1;
    int labelEvery = 1;
    bool rotated = false;
};

// Plans the row axis for `rows` rows `slotWidth` pixels apart. `labelStep` 0 is automatic
// (every row); d > 0 puts a tick every d rows and a label every d rows, or every multiple
// of d where even upright labels would overlap.
RowAxis PlanRowAxis(
    int rows, int labelStep, double slotWidth, double labelWidth, double labelHeight);

// The 0-based row under x in a plot starting at `left` with rows `slotWidth` apart, or -1.
int RowAtX(double x, double left, double slotWidth, int rows);

// The width of a bar in a slot: a gap between bars where there is room, none where there is not.
double BarWidth(double slotWidth);

// Bars narrower than this get no outline; a hairline on every one of 1000 narrow bars would
// paint the whole series black.
inline constexpr double kBarOutlineMinWidth = 4.0;

// The line series' pen: 40 twips, in pixels at `dpi` dots per inch (2.67 at 96).
double LinePenWidth(double dpi);

} // namespace quillmoor::present
