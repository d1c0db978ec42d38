// SPDX-License-Identifier: ISC
#include "present/plot_axes.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using namespace quillmoor::present;

namespace {

// One UTC calendar time paired with its millisecond count from 1970-01-01. Each case is checked
// both ways, forward through UtcMs and back through SplitUtcMs.
struct CalendarCase {
    UtcTime time;
    std::int64_t ms;
};

TEST(UtcTime, CalendarAndInstantAgree)
{
    // The cases cover the epoch itself, the last millisecond of a leap day, and -1, which must
    // split into 1969-12-31 rather than round toward zero. They also cover 2100-03-01, which
    // follows a century year that has no February 29.
    const CalendarCase cases[] = {
        {{1970, 1, 1, 0, 0, 0, 0}, 0},
        {{2018, 10, 10, 12, 0, 37, 0}, 1539172837000},
        {{2020, 2, 29, 23, 59, 59, 999}, 1583020799999},
        {{1969, 12, 31, 23, 59, 59, 999}, -1},
        {{2100, 3, 1, 0, 0, 0, 0}, 4107542400000},
    };
    for (const CalendarCase& c : cases) {
        EXPECT_EQ(UtcMs(c.time), c.ms) << c.time.year << "-" << c.time.month;
        const UtcTime back = SplitUtcMs(c.ms);
        EXPECT_EQ(back.year, c.time.year);
        EXPECT_EQ(back.month, c.time.month);
        EXPECT_EQ(back.day, c.time.day);
        EXPECT_EQ(back.hour, c.time.hour);
        EXPECT_EQ(back.minute, c.time.minute);
        EXPECT_EQ(back.second, c.time.second);
        EXPECT_EQ(back.millisecond, c.time.millisecond);
    }
}

// Text handed to the parser and the instant it must give, or nullopt where the text must be
// refused.
struct StampCase {
    const char* text;
    std::optional<std::int64_t> ms;
};

TEST(UtcTime, ReadsTheLogsDateAndTimeForms)
{
    // 2018-10-10 12:00:37 UTC is 17814 whole days since 1970 (1539129600 s) plus 43237 s, written
    // in milliseconds.
    constexpr std::int64_t noon37 = 1539172837000;
    // Accepted forms are dash or slash dates, a blank or a T before the time, an optional
    // fraction, leading and doubled blanks, and missing seconds read as :00. Trailing text after
    // the time is ignored, and fields may have one digit: 2018-1-9 1:02:03 is 1515456000 s for the
    // day plus 3723 s.
    const StampCase cases[] = {
        {"2018-10-10 12:00:37 UTC", noon37},
        {"2018/10/10 12:00:37", noon37},
        {"2018-10-10T12:00:37.250Z", noon37 + 250},
        {"  2018-10-10  12:00:37", noon37},
        {"2018-10-10 12:00", noon37 - 37000},
        {"2018-10-10 12:00:37, az = 139.65", noon37},
        {"2018-1-9 1:02:03", 1515459723000},
        {"2020-02-29 00:00:00", 1582934400000},
        // No date, no time, or out of range: no instant.
        {"12:00:37", std::nullopt},
        {"2018-10-10", std::nullopt},
        {"2018-10-10 ", std::nullopt},
        {"2019-02-29 00:00:00", std::nullopt},
        {"2018-13-01 00:00:00", std::nullopt},
        {"2018-00-01 00:00:00", std::nullopt},
        {"2018-10-10 24:00:00", std::nullopt},
        {"2018-10-10 12:60:00", std::nullopt},
        {"2018-10/10 12:00:00", std::nullopt},
        {"201-10-10 12:00:00", std::nullopt},
        {"", std::nullopt},
    };
    for (const StampCase& c : cases)
        EXPECT_EQ(ParseUtcTimestamp(c.text), c.ms) << '"' << c.text << '"';
}

// ParseTimeOfDay returns milliseconds since midnight, so 12:00:37 is 43237000 and the fraction in
// 23:59:59.5 adds 500 ms. Hour 24 or a missing minute field gives nullopt.
TEST(UtcTime, ReadsATimeOfDayAlone)
{
    const StampCase cases[] = {
        {"12:00:37", 43237000},
        {"12:03", 43380000},
        {"00:00:00", 0},
        {"23:59:59.5", 86399500},
        {"24:00", std::nullopt},
        {"12", std::nullopt},
        {"", std::nullopt},
        {"BJ1SN", std::nullopt},
    };
    for (const StampCase& c : cases)
        EXPECT_EQ(ParseTimeOfDay(c.text), c.ms) << '"' << c.text << '"';
}

// A zero millisecond part is left out of both forms, and -1 shows that a negative instant falls in
// the previous day.
TEST(UtcTime, FormatsWithMillisecondsOnlyWhereThereAreSome)
{
    EXPECT_EQ(FormatUtc(1539172837000), "2018-10-10 12:00:37 UTC");
    EXPECT_EQ(FormatUtc(1539172837250), "2018-10-10 12:00:37.250 UTC");
    EXPECT_EQ(FormatIsoUtc(1539172837000), "2018-10-10T12:00:37Z");
    EXPECT_EQ(FormatIsoUtc(-1), "1969-12-31T23:59:59.999Z");
}

TEST(TimeAxis, PicksAReadableStepOnWholeMultiples)
{
    const std::int64_t noon = 1539172800000; // 2018-10-10 12:00:00
    // Ten minutes and a bit with at most 8 ticks: every 2 minutes, from 12:02.
    const std::vector<TimeTick> ticks = TimeTicks(noon + 37000.0, noon + 11 * 60000.0, 8);
    // The span of 10 min 23 s over at most 8 ticks needs a step above 1.3 min, so 2 min is taken.
    // That gives ticks at 12:02, 12:04, 12:06, 12:08 and 12:10; 12:12 lies past 12:11. Only the
    // first tick carries a date label.
    ASSERT_EQ(ticks.size(), 5u);
    EXPECT_EQ(ticks[0].utcMs, noon + 2 * 60000);
    EXPECT_EQ(ticks[0].label, "12:02");
    EXPECT_EQ(ticks[0].dateLabel, "2018-10-10");
    EXPECT_EQ(ticks[1].dateLabel, "");
    EXPECT_EQ(ticks[4].label, "12:10");

    // Seconds appear once the step is below a minute.
    const std::vector<TimeTick> seconds = TimeTicks(noon, noon + 20000.0, 5);
    // The 20 s span over 5 ticks gives 5 s steps starting at 12:00:00 itself. So a tick exactly on
    // the start is kept, and the second tick is 12:00:05.
    ASSERT_FALSE(seconds.empty());
    EXPECT_EQ(seconds[1].label, "12:00:05");
}

TEST(TimeAxis, NamesTheDayWhereItChanges)
{
    const std::int64_t evening = 1539201600000; // 2018-10-10 20:00
    // Eight hours from 20:00 cross midnight. A date label may sit only on the first tick and on
    // the 00:00 tick, and exactly two ticks must carry one.
    const std::vector<TimeTick> ticks = TimeTicks(evening, evening + 8 * 3600000.0, 6);
    int dated = 0;
    for (const TimeTick& tick : ticks) {
        if (tick.dateLabel.empty())
            continue;
        ++dated;
        EXPECT_TRUE(tick.utcMs == ticks.front().utcMs || tick.label == "00:00") << tick.label;
    }
    EXPECT_EQ(dated, 2);
}

TEST(TimeAxis, MonthsAndYearsOverAMission)
{
    const std::int64_t start = UtcMs({2018, 6, 14, 5, 0, 0, 0});
    const std::int64_t end = UtcMs({2019, 8, 2, 0, 0, 0, 0}); // 14 months
    // About 13.5 months over at most 8 ticks gives two-month steps counted from January. The first
    // tick after June 14 is therefore July 1, the last before August 2 is 2019-07, and month ticks
    // are labelled year-month.
    const std::vector<TimeTick> months = TimeTicks(start, end, 8);
    ASSERT_FALSE(months.empty());
    EXPECT_LE(months.size(), 8u);
    EXPECT_EQ(months.front().label, "2018-07"); // every other month from January
    EXPECT_EQ(SplitUtcMs(months.front().utcMs).day, 1);
    EXPECT_EQ(months.back().label, "2019-07");
    // 12.5 years would need more than 10 ticks at one per year, so the step is longer and the
    // first tick is 2020 rather than 2019.
    const std::vector<TimeTick> years = TimeTicks(start, UtcMs({2031, 1, 1, 0, 0, 0, 0}), 10);
    ASSERT_FALSE(years.empty());
    EXPECT_EQ(years.front().label, "2020");
}

TEST(TimeAxis, NothingForAnEmptyOrBrokenSpan)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Zero-width, reversed and NaN spans give no ticks, and so does a span of 1e300 ms.
    EXPECT_TRUE(TimeTicks(5.0, 5.0, 10).empty());
    EXPECT_TRUE(TimeTicks(6.0, 5.0, 10).empty());
    EXPECT_TRUE(TimeTicks(nan, 5.0, 10).empty());
    EXPECT_TRUE(TimeTicks(0.0, 1e300, 10).empty());
    // A huge but representable span still ends, with few ticks.
    EXPECT_LE(TimeTicks(-8e15, 8e15, 10).size(), 1000u);
}

TEST(ValueAxis, TicksAreReadableMultiplesInsideTheRange)
{
    // 0.78 over 5 ticks needs a step of at least 0.156, so 0.2 is chosen with one decimal. Its
    // multiples inside 31.13..31.91 are 31.2, 31.4, 31.6 and 31.8.
    const ValueTicks ticks = ValueAxisTicks(31.13, 31.91, 5);
    EXPECT_DOUBLE_EQ(ticks.step, 0.2);
    EXPECT_EQ(ticks.decimals, 1);
    ASSERT_EQ(ticks.values.size(), 4u);
    EXPECT_NEAR(ticks.values.front(), 31.2, 1e-9);
    EXPECT_NEAR(ticks.values.back(), 31.8, 1e-9);

    // Both ends are multiples of the 0.1 step, so all seven values from -0.3 to 0.3 are kept, and
    // the middle one must print as 0.0.
    const ValueTicks around = ValueAxisTicks(-0.3, 0.3, 6);
    ASSERT_EQ(around.values.size(), 7u);
    EXPECT_EQ(ValueTickText(around.values[3], around.decimals), "0.0");

    // A flat range gives nothing, and so does a range whose width overflows a double. A request
    // for 1000 ticks over one unit is capped at 200 values.
    EXPECT_TRUE(ValueAxisTicks(1.0, 1.0, 5).values.empty());
    EXPECT_TRUE(ValueAxisTicks(-1e308, 1e308, 5).values.empty());
    EXPECT_LE(ValueAxisTicks(0.0, 1.0, 1000).values.size(), 200u);
}

TEST(ValueAxis, TextsAndPadding)
{
    // A value that rounds to zero loses its minus sign, and a value too large for plain digits is
    // written with an exponent.
    EXPECT_EQ(ValueTickText(-0.001, 2), "0.00");
    EXPECT_EQ(ValueTickText(-1.5, 1), "-1.5");
    EXPECT_EQ(ValueTickText(2e20, 0), "2e+20");
    // A zero-width span is still widened on both sides, and at zero its low becomes -1.
    const ValueSpan flat = PaddedSpan(31.5, 31.5);
    EXPECT_LT(flat.low, 31.5);
    EXPECT_GT(flat.high, 31.5);
    const ValueSpan zero = PaddedSpan(0.0, 0.0);
    EXPECT_DOUBLE_EQ(zero.low, -1.0);
    // Padding adds 5% of the width on each side: width 10 gives 0.5, so 9.5..20.5. An infinite end
    // falls back to 0..1.
    const ValueSpan span = PaddedSpan(10.0, 20.0);
    EXPECT_DOUBLE_EQ(span.low, 9.5);
    EXPECT_DOUBLE_EQ(span.high, 20.5);
    const ValueSpan none = PaddedSpan(std::numeric_limits<double>::infinity(), 1.0);
    EXPECT_DOUBLE_EQ(none.low, 0.0);
    EXPECT_DOUBLE_EQ(none.high, 1.0);
}

} // namespace
