// SPDX-License-Identifier: ISC
#include "frames/date_time.h"

#include "base/civil_time.h"

#include <chrono>
#include <cstdio>

namespace quillmoor::frames {
namespace {

// Gregorian rule: 2000 and 2024 are leap years, 1900 is not.
bool LeapYear(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

} // namespace

std::optional<std::int64_t> ReadDateTime(std::string_view text)
{
    using base::ReadFixedDigits;
    int year, month, day, hour, minute, second;
    // Every field sits at a fixed position, so the text needs at least 19 characters. Past the
    // seconds, only a fraction is looked for, and any other trailing text is passed over.
    if (text.size() < 19 || !ReadFixedDigits(text, 0, 4, year) || text[4] != '-'
        || !ReadFixedDigits(text, 5, 2, month) || text[7] != '-'
        || !ReadFixedDigits(text, 8, 2, day) || (text[10] != ' ' && text[10] != 'T')
        || !ReadFixedDigits(text, 11, 2, hour) || text[13] != ':'
        || !ReadFixedDigits(text, 14, 2, minute) || text[16] != ':'
        || !ReadFixedDigits(text, 17, 2, second))
        return std::nullopt;
    // February is allowed 29 days here; the check below refuses the 29th outside leap years.
    static constexpr int kMonthDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // A second of 60 is accepted, so "23:59:60" counts the same as the next day's 00:00:00
    // (23*3600 + 59*60 + 60 = 86400).
    if (month < 1 || month > 12 || day < 1 || day > kMonthDays[month - 1]
        || (month == 2 && day == 29 && !LeapYear(year)) || hour > 23 || minute > 59 || second > 60)
        return std::nullopt;
    std::int64_t milliseconds = 0;
    std::size_t at = 19;
    if (at < text.size() && text[at] == '.') {
        std::int64_t scale = 100;
        // Each digit weighs a tenth of the one before, so ".649" gives 600 + 40 + 9. From the
        // fourth digit on the scale is 0, so further digits are read past but add nothing.
        for (++at; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
            milliseconds += (text[at] - '0') * scale;
            scale /= 10;
        }
    }
    const std::int64_t seconds
        = base::DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
    return seconds * 1000 + milliseconds;
}

std::string DateTimeText(std::int64_t milliseconds)
{
    // Floor division: -1 ms gives second -1, day -1 and 86399 seconds into that day, printed as
    // 23:59:59. Plain division would round toward zero.
    std::int64_t seconds = milliseconds / 1000 - (milliseconds % 1000 < 0 ? 1 : 0);
    std::int64_t days = seconds / 86400 - (seconds % 86400 < 0 ? 1 : 0);
    const std::int64_t ofDay = seconds - days * 86400;
    std::int64_t year;
    int month, day;
    base::CivilFromDays(days, year, month, day);
    char text[48];
    std::snprintf(text, sizeof text, "%04lld-%02d-%02d %02lld:%02lld:%02lld",
        static_cast<long long>(year), month, day, static_cast<long long>(ofDay / 3600),
        static_cast<long long>(ofDay / 60 % 60), static_cast<long long>(ofDay % 60));
    return text;
}

std::int64_t NowMilliseconds()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace quillmoor::frames
