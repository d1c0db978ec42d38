// SPDX-License-Identifier: ISC
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quillmoor::base {

// The day number (0 = 1970-01-01) of a proleptic Gregorian date, and back (the well-known
// era-based algorithms, exact for every date an int can name).
std::int64_t DaysFromCivil(std::int64_t year, int month, int day);
void CivilFromDays(std::int64_t days, std::int64_t& year, int& month, int& day);

// Reads exactly `count` decimal digits at `at`; false when the text is shorter or another
// byte stands there.
bool ReadFixedDigits(std::string_view text, std::size_t at, std::size_t count, int& value);

} // namespace quillmoor::base
