// SPDX-License-Identifier: ISC
#include "present/plot_axes.h"

#include "base/civil_time.h"
#include "present/chart_geometry.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>

namespace quillmoor::present {

namespace {

// Gregorian leap rule: 2000 is a leap year and 1900 is not. `month` must be 1..12, which the only
// caller checks before asking.
int DaysInMonth(int year, int month)
{
    static constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[static_cast<std::size_t>(month - 1)];
}

// Rounds toward negative infinity, where C++ division truncates toward zero: FloorDiv(-1, 1000) is
// -1 while -1 / 1000 is 0. This keeps instants before 1970 on the right day and on the right grid
// point.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b)
{
    const std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Reads 1 to `most` decimal digits at `pos`; nothing when there is no digit.
std::optional<int> Digits(std::string_view text, std::size_t& pos, std::size_t most)
{
    int value = 0;
    std::size_t count = 0;
    // Stops at the first non-digit or after `most` digits and leaves `pos` there. Callers ask for
    // at most 4 digits, so `value` stays small.
    while (pos < text.size() && count < most && text[pos] >= '0' && text[pos] <= '9') {
        value = value * 10 + (text[pos] - '0');
        ++pos;
        ++count;
    }
    if (count == 0)
        return std::nullopt;
    return value;
}

// Advances only when `c` is next. A miss leaves `pos` where it was, so the caller can try another
// character at the same place.
bool Take(std::string_view text, std::size_t& pos, char c)
{
    if (pos < text.size() && text[pos] == c) {
        ++pos;
        return true;
    }
    return false;
}

// "hh:mm[:ss[.fff]]" at `pos` into `time`; false when it is not one or is out of range.
bool ReadTimeOfDay(std::string_view text, std::size_t& pos, UtcTime& time)
{
    const std::optional<int> hour = Digits(text, pos, 2);
    if (!hour || !Take(text, pos, ':'))
        return false;
    const std::optional<int> minute = Digits(text, pos, 2);
    if (!minute)
        return false;
    time.hour = *hour;
    time.minute = *minute;
    // Seconds and milliseconds start at zero, so "12:00" reads as 12:00:00.000.
    time.second = 0;
    time.millisecond = 0;
    if (Take(text, pos, ':')) {
        const std::optional<int> second = Digits(text, pos, 2);
        if (!second)
            return false;
        time.second = *second;
        // Either '.' or ',' starts the fraction. Its digits weigh 100, 10 and 1 ms, and any
        // further digit adds 0 because `scale` has reached 0, so ".2509" gives 250.
        if (Take(text, pos, '.') || Take(text, pos, ',')) {
            int scale = 100;
            while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
                time.millisecond += (text[pos] - '0') * scale;
                scale /= 10;
                ++pos;
            }
        }
    }
    // Only upper bounds need checking because digits cannot make a negative value. "24:00" and
    // "12:60" fail, and so does a leap second "23:59:60". Text after the time is left unread.
    return time.hour <= 23 && time.minute <= 59 && time.second <= 59;
}

// Pads to two digits: 7 gives "07".
std::string TwoDigits(int value)
{
    char text[8];
    std::snprintf(text, sizeof text, "%02d", value);
    return text;
}

// The year is padded to four digits, as in "0999-01-05".
std::string DateText(const UtcTime& t)
{
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", t.year, t.month, t.day);
    return text;
}

// A step of the time axis: a fixed length, or a number of calendar months.
struct TimeStep {
    std::int64_t ms;
    int months;
};

// Ordered from shortest to longest, so the first step that fits the tick budget is the finest one.
// The last, ten years, is what remains when none fits.
constexpr std::array<TimeStep, 31> kTimeSteps = {{
    {100, 0},
    {200, 0},
    {500, 0},
    {kMsPerSecond, 0},
    {2 * kMsPerSecond, 0},
    {5 * kMsPerSecond, 0},
    {10 * kMsPerSecond, 0},
    {15 * kMsPerSecond, 0},
    {30 * kMsPerSecond, 0},
    {kMsPerMinute, 0},
    {2 * kMsPerMinute, 0},
    {5 * kMsPerMinute, 0},
    {10 * kMsPerMinute, 0},
    {15 * kMsPerMinute, 0},
    {30 * kMsPerMinute, 0},
    {kMsPerHour, 0},
    {2 * kMsPerHour, 0},
    {3 * kMsPerHour, 0},
    {6 * kMsPerHour, 0},
    {12 * kMsPerHour, 0},
    {kMsPerDay, 0},
    {2 * kMsPerDay, 0},
    {7 * kMsPerDay, 0},
    {0, 1},
    {0, 2},
    {0, 3},
    {0, 6},
    {0, 12},
    {0, 24},
    {0, 60},
    {0, 120},
}};

// 1970-01-01 was a Thursday: weeks start on the Monday four days later.
constexpr std::int64_t kMondayOffsetMs = 4 * kMsPerDay;
// Caps the instants of one axis even when the ten-year step still exceeds `maxTicks`.
constexpr std::size_t kMostTicks = 1000;
// An average month length, used only to choose a month step; the ticks themselves fall on real
// month starts.
constexpr double kMonthMs = 30.44 * kMsPerDay;

} // namespace

// Whole days from DaysFromCivil, scaled to milliseconds, plus the time of day. The fields are
// added without range checks.
std::int64_t UtcMs(const UtcTime& t)
{
    return base::DaysFromCivil(t.year, t.month, t.day) * kMsPerDay + t.hour * kMsPerHour
        + t.minute * kMsPerMinute + t.second * kMsPerSecond + t.millisecond;
}

UtcTime SplitUtcMs(std::int64_t utcMs)
{
    UtcTime t;
    // Floor division keeps `rest` in 0..kMsPerDay-1 before 1970: -1 ms gives day -1 and rest
    // 86,399,999, which is 23:59:59.999 of the previous day.
    const std::int64_t days = FloorDiv(utcMs, kMsPerDay);
    std::int64_t rest = utcMs - days * kMsPerDay;
    std::int64_t year = 0;
    base::CivilFromDays(days, year, t.month, t.day);
    t.year = static_cast<int>(year);
    t.hour = static_cast<int>(rest / kMsPerHour);
    rest %= kMsPerHour;
    t.minute = static_cast<int>(rest / kMsPerMinute);
    rest %= kMsPerMinute;
    t.second = static_cast<int>(rest / kMsPerSecond);
    t.millisecond = static_cast<int>(rest % kMsPerSecond);
    return t;
}

std::optional<std::int64_t> ParseUtcTimestamp(std::string_view text)
{
    // Leading spaces are skipped; an empty or all-space text gives nothing.
    std::size_t pos = text.find_first_not_of(' ');
    if (pos == std::string_view::npos)
        return std::nullopt;
    const std::size_t yearStart = pos;
    const std::optional<int> year = Digits(text, pos, 4);
    // The year must have exactly four digits, so "18-10-10" fails.
    if (!year || pos - yearStart != 4)
        return std::nullopt;
    // Whichever of '-' or '/' follows the year must also separate month and day, so "2018-10/10"
    // fails.
    const char separator = pos < text.size() ? text[pos] : '\0';
    if (separator != '-' && separator != '/')
        return std::nullopt;
    ++pos;
    const std::optional<int> month = Digits(text, pos, 2);
    if (!month || !Take(text, pos, separator))
        return std::nullopt;
    const std::optional<int> day = Digits(text, pos, 2);
    // The day is checked against the real month length, so "2019-02-29" gives nothing.
    if (!day || *month < 1 || *month > 12 || *day < 1 || *day > DaysInMonth(*year, *month))
        return std::nullopt;
    // The date and the time are joined either by 'T' or by one or more spaces.
    if (!Take(text, pos, 'T')) {
        if (!Take(text, pos, ' '))
            return std::nullopt;
        while (Take(text, pos, ' ')) { }
    }
    UtcTime time;
    time.year = *year;
    time.month = *month;
    time.day = *day;
    if (!ReadTimeOfDay(text, pos, time))
        return std::nullopt;
    return UtcMs(time);
}

std::optional<std::int64_t> ParseTimeOfDay(std::string_view text)
{
    std::size_t pos = text.find_first_not_of(' ');
    if (pos == std::string_view::npos)
        return std::nullopt;
    UtcTime time;
    if (!ReadTimeOfDay(text, pos, time))
        return std::nullopt;
    // Counted from midnight: "12:00:37" gives 43,237,000.
    return time.hour * kMsPerHour + time.minute * kMsPerMinute + time.second * kMsPerSecond
        + time.millisecond;
}

std::string FormatUtc(std::int64_t utcMs)
{
    const UtcTime t = SplitUtcMs(utcMs);
    char text[64];
    // The milliseconds are written only when they are not zero, so whole seconds keep the short
    // form.
    if (t.millisecond != 0)
        std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d UTC", t.year, t.month,
            t.day, t.hour, t.minute, t.second, t.millisecond);
    else
        std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d UTC", t.year, t.month,
            t.day, t.hour, t.minute, t.second);
    return text;
}

std::string FormatIsoUtc(std::int64_t utcMs)
{
    const UtcTime t = SplitUtcMs(utcMs);
    char text[64];
    if (t.millisecond != 0)
        std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", t.year, t.month,
            t.day, t.hour, t.minute, t.second, t.millisecond);
    else
        std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", t.year, t.month, t.day,
            t.hour, t.minute, t.second);
    return text;
}

std::vector<TimeTick> TimeTicks(double fromMs, double toMs, int maxTicks)
{
    std::vector<TimeTick> ticks;
    // Beyond ±2^53 ms (about 285,000 years) the axis cannot tell milliseconds apart.
    constexpr double kFarthest = 9.0e15;
    // An empty or reversed range, or a bound that is not finite or lies too far out, gives no
    // ticks.
    if (!std::isfinite(fromMs) || !std::isfinite(toMs) || !(toMs > fromMs)
        || std::abs(fromMs) > kFarthest || std::abs(toMs) > kFarthest)
        return ticks;
    // A budget of zero or less still allows one tick.
    maxTicks = std::max(1, maxTicks);
    const double span = toMs - fromMs;
    std::size_t chosen = kTimeSteps.size() - 1;
    // The first step whose approximate tick count fits wins. For a one-hour span and maxTicks 5, 5
    // minutes gives 12 ticks and 10 minutes gives 6, while 15 minutes gives 4 ≤ 5, so 15 minutes
    // is chosen.
    for (std::size_t i = 0; i < kTimeSteps.size(); ++i) {
        const double length = kTimeSteps[i].ms > 0 ? static_cast<double>(kTimeSteps[i].ms)
                                                   : kTimeSteps[i].months * kMonthMs;
        if (span / length <= maxTicks) {
            chosen = i;
            break;
        }
    }
    const TimeStep step = kTimeSteps[chosen];
    // Ticks must lie inside the range, so both ends are rounded inward to whole milliseconds.
    const auto first = static_cast<std::int64_t>(std::ceil(fromMs));
    const auto last = static_cast<std::int64_t>(std::floor(toMs));

    std::vector<std::int64_t> instants;
    if (step.ms > 0) {
        // Week ticks are shifted four days so that they land on Mondays. Other fixed steps are
        // multiples of the step counted from 1970.
        const std::int64_t offset = step.ms == 7 * kMsPerDay ? kMondayOffsetMs : 0;
        // Rounds `first` up to the next grid point: with a 5-minute step and `first` at 12:03, the
        // first tick is 12:05.
        for (std::int64_t t = FloorDiv(first - offset + step.ms - 1, step.ms) * step.ms + offset;
             t <= last && instants.size() < kMostTicks; t += step.ms)
            instants.push_back(t);
    } else {
        const UtcTime start = SplitUtcMs(first);
        // Months are counted as year*12 + month-1 and rounded up to a multiple of the step.
        // Three-month ticks therefore fall in January, April, July and October, and 24-, 60- and
        // 120-month ticks fall in years that are multiples of 2, 5 and 10.
        std::int64_t monthIndex = static_cast<std::int64_t>(start.year) * 12 + (start.month - 1);
        monthIndex = FloorDiv(monthIndex + step.months - 1, step.months) * step.months;
        for (; instants.size() < kMostTicks; monthIndex += step.months) {
            UtcTime t;
            // FloorDiv keeps the month in 1..12 for negative indices as well.
            t.year = static_cast<int>(FloorDiv(monthIndex, 12));
            t.month = static_cast<int>(monthIndex - FloorDiv(monthIndex, 12) * 12) + 1;
            // Each tick is midnight of the month's first day, which comes from UtcTime's defaults.
            const std::int64_t ms = UtcMs(t);
            if (ms > last)
                break;
            // When `first`'s own month is already a multiple of the step, its start can lie before
            // `first` and is skipped.
            if (ms >= first)
                instants.push_back(ms);
        }
    }

    // No date of year 0 or later produces -1, so the first tick gets a date label.
    int previousDay = -1;
    for (const std::int64_t t : instants) {
        const UtcTime parts = SplitUtcMs(t);
        TimeTick tick;
        tick.utcMs = t;
        // Labels coarsen with the step. Steps of a year or more show the year, shorter month steps
        // show year-month, and day and week steps show the date. All other steps show the clock
        // time, adding seconds below a minute and milliseconds below a second.
        if (step.months >= 12) {
            tick.label = std::to_string(parts.year);
        } else if (step.months > 0) {
            tick.label = std::to_string(parts.year) + "-" + TwoDigits(parts.month);
        } else if (step.ms >= kMsPerDay) {
            tick.label = DateText(parts);
        } else {
            tick.label = TwoDigits(parts.hour) + ":" + TwoDigits(parts.minute);
            if (step.ms < kMsPerMinute)
                tick.label += ":" + TwoDigits(parts.second);
            if (step.ms < kMsPerSecond) {
                char millis[8];
                std::snprintf(millis, sizeof millis, ".%03d", parts.millisecond);
                tick.label += millis;
            }
            // The number is distinct for each date: day < 32 keeps months apart, and a year's
            // values (33..415) never reach the next year's (433 and up).
            const int dayNumber = parts.year * 400 + parts.month * 32 + parts.day;
            if (dayNumber != previousDay)
                tick.dateLabel = DateText(parts);
            previousDay = dayNumber;
        }
        ticks.push_back(std::move(tick));
    }
    return ticks;
}

ValueTicks ValueAxisTicks(double low, double high, int maxIntervals)
{
    ValueTicks ticks;
    if (!std::isfinite(low) || !std::isfinite(high) || !(high > low))
        return ticks;
    const double span = high - low;
    // The difference of two finite bounds can still overflow, as from -1e308 to 1e308.
    if (!std::isfinite(span))
        return ticks;
    const double raw = span / std::max(1, maxIntervals);
    ticks.step = ReadableStep(raw);
    // A step that is not a positive finite number leaves `values` empty.
    if (!std::isfinite(ticks.step) || ticks.step <= 0.0)
        return ticks;
    // Decimals enough to show the step. A step of 0.05 has floor(log10) = -2 and so gets 2
    // decimals, 0.2 gets 1, and steps of 1 or more get 0.
    ticks.decimals = std::clamp(static_cast<int>(-std::floor(std::log10(ticks.step))), 0, 12);
    // A bound that is a multiple of the step, give or take the rounding, is a tick.
    const double first = std::ceil(low / ticks.step - 1e-9);
    constexpr int kMostValueTicks = 200;
    for (int i = 0; i < kMostValueTicks; ++i) {
        // Multiplying the index, instead of adding the step again and again, keeps the rounding
        // error from growing from tick to tick.
        const double value = (first + i) * ticks.step;
        // The tolerance keeps a top bound that is a multiple of the step, give or take the
        // rounding, among the ticks.
        if (value > high + ticks.step * 1e-9)
            break;
        // A tick that should be zero may come out as -1e-17: it reads 0.
        ticks.values.push_back(std::abs(value) < ticks.step * 1e-9 ? 0.0 : value);
    }
    return ticks;
}

std::string ValueTickText(double value, int decimals)
{
    char text[64];
    // Magnitudes from 1e15 up are written with six significant digits, in exponent form where %g
    // chooses it.
    if (std::abs(value) >= 1e15)
        std::snprintf(text, sizeof text, "%.6g", value);
    else
        std::snprintf(text, sizeof text, "%.*f", std::clamp(decimals, 0, 12), value);
    std::string result = text;
    // "-0.00" reads as zero.
    if (result.front() == '-' && result.find_first_not_of("-0.") == std::string::npos)
        result.erase(0, 1);
    return result;
}

ValueSpan PaddedSpan(double low, double high)
{
    // Non-finite or reversed bounds give the default span 0..1.
    if (!std::isfinite(low) || !std::isfinite(high) || low > high)
        return {};
    if (low == high) {
        // Equal bounds get 10% of the value on each side, or 1 around zero: 50..50 gives 45..55,
        // and 0..0 gives -1..1.
        const double room = low == 0.0 ? 1.0 : std::abs(low) * 0.1;
        return {low - room, high + room};
    }
    // Otherwise the room is 5% of the span on each side: 10..30 gives 9..31.
    const double room = (high - low) * 0.05;
    // Where the room or a padded bound would overflow, the bounds come back unpadded.
    if (!std::isfinite(room) || !std::isfinite(low - room) || !std::isfinite(high + room))
        return {low, high};
    return {low - room, high + room};
}

} // namespace quillmoor::present
