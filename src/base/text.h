// SPDX-License-Identifier: ISC
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace quillmoor::base {

// Upper-case hexadecimal digits, indexed by a nibble's value.
inline constexpr char kUpperHexDigits[] = "0123456789ABCDEF";

// The value of each byte as a hexadecimal digit of either case, or -1.
inline constexpr std::array<std::int8_t, 256> kHexDigitValues = [] {
    std::array<std::int8_t, 256> values {};
    for (int c = 0; c < 256; ++c) {
        values[static_cast<std::size_t>(c)]
            = static_cast<std::int8_t>(c >= '0' && c <= '9' ? c - '0'
                    : c >= 'a' && c <= 'f'                  ? c - 'a' + 10
                    : c >= 'A' && c <= 'F'                  ? c - 'A' + 10
                                                            : -1);
    }
    return values;
}();

// The value of a hexadecimal digit of either case, or -1.
constexpr int HexDigitValue(char c)
{
    return kHexDigitValues[static_cast<unsigned char>(c)];
}

// The text without the spaces at either end (only spaces: tabs and other blanks stay).
constexpr std::string_view TrimSpaces(std::string_view text)
{
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// ASCII letters folded to lower case; every other byte as it is.
constexpr char FoldAsciiCase(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Whether `a` sorts before `b` with letter case ignored: both are read as UTF-8 and compared
// code point by code point after folding capitals to small letters (ASCII, Latin-1, Latin
// Extended-A, Greek and Cyrillic). A byte that is not part of valid UTF-8 stands for itself,
// after every code point.
bool LessFoldingCase(std::string_view a, std::string_view b);

// True when the text equals `lower`, ASCII letter case ignored.
constexpr bool EqualsIgnoringAsciiCase(std::string_view text, std::string_view lower)
{
    if (text.size() != lower.size())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (FoldAsciiCase(text[i]) != FoldAsciiCase(lower[i]))
            return false;
    }
    return true;
}

// The decimal separator of the user's locale (LC_ALL, LC_NUMERIC, LANG), read without
// changing the process locale. A locale that cannot be loaded, or whose separator is not a
// single ASCII byte, gives ".".
char LocaleDecimalSeparator();

} // namespace quillmoor::base
