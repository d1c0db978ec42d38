// SPDX-License-Identifier: ISC
#pragma once

#include "model/catalogue.h"
#include "model/model.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace quillmoor::present {

// What a value box shows where there is nothing to show: at a record position that no store
// can hold (below 1 or above 1000, which the scroll range can still reach), for a channel
// number outside 0..162, and for a value that is not a finite number. No format ever writes
// it, so it cannot be mistaken for a reading.
inline constexpr std::string_view kNoValueText = "---";

// What a hex-byte box shows for a value that rounds to less than 0 or more than 255: it has
// no two-digit form, and "0x" followed by anything else than two hexadecimal digits cannot be
// read as a byte.
inline constexpr std::string_view kHexByteOutOfRangeText = "0x??";

// The text of a value in one of the panel's display formats. `decimalSeparator` is the
// locale's ("." or ","): general and two-decimals formats use it; hex byte has none.
// - general: at most 15 significant digits, no trailing zeros or separator; from 1E+15 up and
//   below 1E-04 in exponent form ("1.5E+20", "1E-05"); -0 reads 0.
// - two decimals: rounded to two decimals from the exact binary value (2.675 is stored just
//   below the half and gives 2.67; an exact half goes to the even digit, 0.125 gives 0.12);
//   a negative value that rounds to zero reads 0.00.
// - hex byte: "0x" and two upper-case digits of the value rounded half to even.
std::string FormatValue(double value, model::Format format, char decimalSeparator);

// What the value box of `channel` shows at record `position` of the channel's store, in the
// channel's format; the store and the format come from the catalogue.
std::string PanelText(
    const model::Model& model, int channel, std::int64_t position, char decimalSeparator);

// What the time-stamp label shows at `position`: the Eb/N0 record's time stamp, whichever
// channel is selected; empty where no record can be held.
std::string TimestampText(const model::Model& model, std::int64_t position);

} // namespace quillmoor::present
