// SPDX-License-Identifier: ISC
#include "present/chart_geometry.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

using namespace quillmoor;
using namespace quillmoor::present;

namespace {

// The data, whether the scale must include zero, and the expected low, high, step and decimal
// count.
struct ScaleCase {
    std::string name;
    std::vector<double> values;
    bool fromZero;
    double low, high, step;
    int decimals;
};

// Non-finite inputs, to show that the scale skips them.
const double kNan = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

TEST(ChartGeometryTest, ScaleFollowsTheData)
{
    // 31.1 to 31.9 with up to five intervals widens to 31.0 to 32.0 in steps of 0.2, shown with
    // one decimal. From zero, the same data spans 0 to 40 in tens. No rows fall back to 0 to 1,
    // and an all-zero line spreads to -1 to 1.
    const ScaleCase cases[] = {
        {"line around 31.5 V", {31.1, 31.5, 31.9}, false, 31.0, 32.0, 0.2, 1},
        {"bars from zero", {31.1, 31.5, 31.9}, true, 0.0, 40.0, 10.0, 0},
        {"negative bars", {-112.0, -78.0}, true, -150.0, 0.0, 50.0, 0},
        {"no rows", {}, true, 0.0, 1.0, 0.2, 1},
        {"all zero line", {0.0, 0.0}, false, -1.0, 1.0, 0.5, 1},
        {"non-finite skipped", {kNan, 2.0, kInf, 7.0}, false, 2.0, 7.0, 1.0, 0},
        {"hex flags", {0.0, 255.0}, true, 0.0, 300.0, 100.0, 0},
    };
    for (const ScaleCase& c : cases) {
        SCOPED_TRACE(c.name);
        // With 5 here, the size check below allows at most six ticks, low and high included.
        const ValueScale scale = FollowingScale(c.values, c.fromZero, 5);
        EXPECT_EQ(scale.low, c.low);
        EXPECT_EQ(scale.high, c.high);
        EXPECT_EQ(scale.step, c.step);
        EXPECT_EQ(scale.decimals, c.decimals);
        const std::vector<double> ticks = ScaleTicks(scale);
        EXPECT_EQ(ticks.front(), scale.low);
        EXPECT_EQ(ticks.back(), scale.high);
        EXPECT_LE(ticks.size(), 6u);
    }
}

TEST(ChartGeometryTest, ExtremeValuesKeepAFiniteScale)
{
    // The full double range, a 1e-6 span near 1e9, and subnormal values. The scale must stay
    // finite, keep high above low, and give between 1 and 101 ticks.
    for (const std::vector<double>& values : {std::vector<double> {-1e308, 1e308},
             std::vector<double> {1e9, 1e9 + 1e-6}, std::vector<double> {5e-320, 1e-319}}) {
        const ValueScale scale = FollowingScale(values, false, 5);
        EXPECT_TRUE(std::isfinite(scale.low) && std::isfinite(scale.high));
        EXPECT_GT(scale.high, scale.low);
        const std::vector<double> ticks = ScaleTicks(scale);
        EXPECT_TRUE(!ticks.empty() && ticks.size() <= 101u);
    }
}

TEST(ChartGeometryTest, RowAxisTicksAndLabels)
{
    struct Case {
        std::string name;
        // labelStep 0 asks for automatic placement. slotWidth is the width of one row and
        // labelWidth the width of a level label.
        int rows, labelStep;
        double slotWidth, labelWidth;
        int tickStep, labelEvery;
        bool rotated;
    };
    // Labels stay level when a slot is wider than the label (80 > 50). Otherwise they are rotated
    // and placed on every k-th tick, where k * tickStep * slotWidth first reaches 14. For example,
    // 25 * 0.64 = 16 gives k = 1, 25 * 0.3 = 7.5 needs k = 2, and 5.0 slots need k = 3 for 15.
    const Case cases[] = {
        {"few wide rows: level", 8, 0, 80.0, 50.0, 1, 1, false},
        {"40 rows: upright on every row", 40, 0, 16.0, 50.0, 1, 1, true},
        {"41 rows, d = 1", 41, 1, 15.5, 50.0, 1, 1, true},
        {"140 rows, d = 4", 140, 4, 4.6, 50.0, 4, 4, true},
        {"1000 rows, d = 25", 1000, 25, 0.64, 50.0, 25, 25, true},
        {"1000 rows squeezed: every 2nd tick", 1000, 25, 0.3, 50.0, 25, 50, true},
        {"automatic, narrow: every 3rd", 40, 0, 5.0, 50.0, 1, 3, true},
        {"no labels", 30, 0, 5.0, 0.0, 1, 1, false},
        {"no rows", 0, 0, 0.0, 50.0, 1, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RowAxis axis = PlanRowAxis(c.rows, c.labelStep, c.slotWidth, c.labelWidth, 14.0);
        EXPECT_EQ(axis.tickStep, c.tickStep);
        EXPECT_EQ(axis.labelEvery, c.labelEvery);
        EXPECT_EQ(axis.rotated, c.rotated);
    }
}

TEST(ChartGeometryTest, RowUnderThePointer)
{
    EXPECT_EQ(RowAtX(10.0, 10.0, 5.0, 3), 0);
    // (24.9 - 10) / 5 = 2.98 falls in row 2. At 25.0 the result would be row 3, one past the last
    // of three rows, so -1.
    EXPECT_EQ(RowAtX(24.9, 10.0, 5.0, 3), 2);
    EXPECT_EQ(RowAtX(25.0, 10.0, 5.0, 3), -1);
    EXPECT_EQ(RowAtX(9.9, 10.0, 5.0, 3), -1);
    // With no rows, every x is outside.
    EXPECT_EQ(RowAtX(12.0, 10.0, 0.0, 0), -1);
}

TEST(ChartGeometryTest, PenWidths)
{
    EXPECT_EQ(LinePenWidth(96.0), 40.0 / 15.0);
    // At 1000 rows a bar is too narrow to outline. At 40 rows it is wide enough.
    EXPECT_LT(BarWidth(0.64), kBarOutlineMinWidth); // 1000 rows: no outline
    EXPECT_GE(BarWidth(16.0), kBarOutlineMinWidth); // 40 rows: outlined
}

} // namespace
