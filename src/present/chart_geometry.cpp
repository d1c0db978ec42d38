// SPDX-License-Identifier: ISC
#include "present/chart_geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quillmoor::present {

namespace {

// Beyond this the span of two values would overflow a double.
constexpr double kLargestValue = 1e300;
constexpr int kMostTicks = 100;

} // namespace

double ReadableStep(double raw)
{
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    const double normalised = raw / magnitude;
    const double factor = normalised <= 1.0 ? 1.0
        : normalised <= 2.0                 ? 2.0
        : normalised <= 5.0                 ? 5.0
                                            : 10.0;
    return factor * magnitude;
}

ValueScale FollowingScale(const std::vector<double>& values, bool fromZero, int maxIntervals)
{
    double low = std::numeric_limits<double>::infinity();
    double high = -low;
    for (double value : values) {
        if (!std::isfinite(value))
            continue;
        low = std::min(low, std::clamp(value, -kLargestValue, kLargestValue));
        high = std::max(high, std::clamp(value, -kLargestValue, kLargestValue));
    }
    if (low > high) {
        low = 0.0;
        high = 1.0;
    }
    if (fromZero) {
        low = std::min(low, 0.0);
        high = std::max(high, 0.0);
    }
    if (low == high) {
        const double room = low == 0.0 ? 1.0 : std::abs(low) * 0.1;
        low -= room;
        high += room;
    }

    ValueScale scale;
    scale.step = ReadableStep((high - low) / std::max(1, maxIntervals));
    scale.low = std::floor(low / scale.step) * scale.step;
    scale.high = std::ceil(high / scale.step) * scale.step;
    // A span the double cannot split into ticks any more (values near 1e300 apart or a tiny
    // step on a huge value) keeps the bounds as they are with a single interval.
    if (!std::isfinite(scale.step) || scale.step <= 0.0 || !(scale.high > scale.low)
        || (scale.high - scale.low) / scale.step > kMostTicks) {
        scale.low = low;
        scale.high = high;
        scale.step = high - low;
    }
    scale.decimals = std::clamp(static_cast<int>(-std::floor(std::log10(scale.step))), 0, 12);
    return scale;
}

std::vector<double> ScaleTicks(const ValueScale& scale)
{
    std::vector<double> ticks;
    if (!(scale.step > 0.0))
        return ticks;
    const double intervals = std::round((scale.high - scale.low) / scale.step);
    const int count = intervals >= 0.0 && intervals <= kMostTicks ? static_cast<int>(intervals) : 1;
    for (int i = 0; i <= count; ++i)
        ticks.push_back(i == count ? scale.high : scale.low + i * scale.step);
    return ticks;
}

RowAxis PlanRowAxis(
    int rows, int labelStep, double slotWidth, double labelWidth, double labelHeight)
{
    RowAxis axis;
    axis.tickStep = labelStep > 0 ? labelStep : 1;
    axis.labelEvery = axis.tickStep;
    if (rows <= 0 || slotWidth <= 0.0 || labelWidth <= 0.0)
        return axis;
    constexpr double kGap = 4.0;
    const double room = axis.labelEvery * slotWidth;
    if (room >= labelWidth + kGap)
        return axis;
    // Upright labels stand a text line apart; the line's leading already parts them.
    axis.rotated = true;
    if (room < labelHeight) {
        // Even upright the labels overlap: label every k-th tick only.
        const int k = static_cast<int>(std::ceil(labelHeight / room));
        axis.labelEvery = std::min(axis.tickStep * k, std::max(rows, 1));
    }
    return axis;
}

int RowAtX(double x, double left, double slotWidth, int rows)
{
    if (rows <= 0 || slotWidth <= 0.0 || x < left)
        return -1;
    const double row = std::floor((x - left) / slotWidth);
    return row < rows ? static_cast<int>(row) : -1;
}

double BarWidth(double slotWidth)
{
    return slotWidth >= 4.0 ? slotWidth * 0.7 : slotWidth;
}

double LinePenWidth(double dpi)
{
    return 40.0 * dpi / 1440.0;
}

} // namespace quillmoor::present
