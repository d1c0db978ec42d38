// SPDX-License-Identifier: ISC
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmoor::present {

inline constexpr std::int64_t kMsPerSecond = 1000;
inline constexpr std::int64_t kMsPerMinute = 60 * kMsPerSecond;
inline constexpr std::int64_t kMsPerHour = 60 * kMsPerMinute;
inline constexpr std::int64_t kMsPerDay = 24 * kMsPerHour;

// A calendar date and time of day in UTC.
struct UtcTime {
    int year = 1970;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
};

// Milliseconds since 1970-01-01 00:00 UTC of a calendar date and time, and back. Both work on
// the proleptic Gregorian calendar, so any year a log can name maps to one instant.
std::int64_t UtcMs(const UtcTime& time);
UtcTime SplitUtcMs(std::int64_t utcMs);

// The instant of a time stamp that names a date and a time of day: "2018-10-10 12:00:37 UTC",
// "2018/10/10 12:00:37", "2018-10-10T12:00:37.250Z". Whatever follows the seconds is ignored;
// a date or time out of range, or a text without both, gives nothing.
std::optional<std::int64_t> ParseUtcTimestamp(std::string_view text);

// The time of day of a stamp that holds only one ("12:00:37", "12:00", as the ASM lines and
// the beacon decoder give them), in milliseconds after midnight.
std::optional<std::int64_t> ParseTimeOfDay(std::string_view text);

// "2018-10-10 12:00:37 UTC" ("…:37.250 UTC" when the milliseconds are not zero).
std::string FormatUtc(std::int64_t utcMs);

// "2018-10-10T12:00:37Z" (with ".250" before the Z when the milliseconds are not zero), for
// files that other programs read.
std::string FormatIsoUtc(std::int64_t utcMs);

// One tick of the time axis: where it stands, its text, and the date written under it where
// the day changes (and at the first tick), so that an axis of hours still says which day.
struct TimeTick {
    std::int64_t utcMs = 0;
    std::string label;
    std::string dateLabel;
};

// Ticks for a time axis from `fromMs` to `toMs` with at most `maxTicks` of them, on readable
// steps (1, 2, 5, 10, 15, 30 seconds or minutes, 1, 2, 3, 6, 12 hours, days, weeks, months,
// years), each on a whole multiple of its step in UTC.
std::vector<TimeTick> TimeTicks(double fromMs, double toMs, int maxTicks);

// The ticks of a value axis between `low` and `high`: multiples of a step of 1, 2 or 5 times a
// power of ten, at most `maxIntervals` steps apart in all, with the digits that tell them apart.
struct ValueTicks {
    double step = 1.0;
    int decimals = 0;
    std::vector<double> values;
};
ValueTicks ValueAxisTicks(double low, double high, int maxIntervals);

// The text of a value tick.
std::string ValueTickText(double value, int decimals);

// A value range that holds `low` and `high` with a little room above and below, so that a
// trace does not run along the plot's edge; equal bounds get room on both sides.
struct ValueSpan {
    double low = 0.0;
    double high = 1.0;
};
ValueSpan PaddedSpan(double low, double high);

} // namespace quillmoor::present
