// SPDX-License-Identifier: ISC
#include "base/civil_time.h"

namespace quillmoor::base {

std::int64_t DaysFromCivil(std::int64_t year, int month, int day)
{
    // The year is counted from March, so a leap day falls at its end.
    year -= month <= 2;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t yoe = year - era * 400;
    // Day of a year that starts on March 1: March gives (0 + 2) / 5 = 0, January (153 * 10 + 2) /
    // 5 = 306.
    const std::int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 719468 is the day of 1970-01-01 counted this way: 1970-01-01 gives era 4, yoe 369, doy 306,
    // doe 135080, and 584388 + 135080 - 719468 = 0.
    return era * 146097 + doe - 719468;
}

void CivilFromDays(std::int64_t days, std::int64_t& year, int& month, int& day)
{
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t doe = days - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = yoe + era * 400 + (month <= 2);
}

bool ReadFixedDigits(std::string_view text, std::size_t at, std::size_t count, int& value)
{
    // Checked in two steps so that at + count is never computed where it could overflow.
    if (text.size() < at || text.size() - at < count)
        return false;
    value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

} // namespace quillmoor::base
