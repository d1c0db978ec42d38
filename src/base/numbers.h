// SPDX-License-Identifier: ISC
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillmoor::base {

// The number a text begins with. Spaces, tabs and line feeds are ignored wherever they stand;
// "&H" (either case) introduces hexadecimal digits; otherwise an optional sign, digits with at
// most one ".", and an optional exponent (E, e, D or d, optional sign, at least one digit).
// No digit gives 0. A number too large for a double gives nothing; one too small gives 0.
std::optional<double> LeadingNumber(std::string_view text);

// A hexadecimal text ("0x1F", "&H1F" or bare "1F") as a 32-bit signed integer; a value that
// does not fit, or a failed reading, gives 0.
std::int32_t HexTextValue(std::string_view text);

// A byte as two upper-case hexadecimal digits ("00".."FF").
std::string HexByte(std::uint8_t value);

// The C hexadecimal form the receiver prints for many fields ("0x05", "0xffffffe5 (-27)"):
// when the text, with spaces, tabs and line feeds removed, begins with "0x" or "0X" and a
// hexadecimal digit, the digits up to the first other character as a 32-bit two's-complement
// number. Returns std::nullopt when the text is not of that form; `failed` is set when it is
// but holds more than 8 significant digits.
std::optional<double> CHexNumber(std::string_view text, bool& failed);

// Rounds to the nearest integer, ties to the even neighbour.
double RoundHalfEven(double value);

} // namespace quillmoor::base
