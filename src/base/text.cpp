// SPDX-License-Identifier: ISC
#include "base/text.h"

#include <langinfo.h>
#include <locale.h>

namespace quillmoor::base {

// Builds a separate locale object holding only the numeric category, so the process locale is
// never switched; the object is freed before returning.
char LocaleDecimalSeparator()
{
    // The empty name takes the locale from the environment.
    const locale_t locale = ::newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(nullptr));
    if (!locale)
        return '.';
    const char* radix = ::nl_langinfo_l(RADIXCHAR, locale);
    // The checks run in order, so radix[1] is only read when radix[0] is not the terminator.
    const bool single = radix && radix[0] != '\0' && radix[1] == '\0'
        && static_cast<unsigned char>(radix[0]) < 0x80;
    const char separator = single ? radix[0] : '.';
    ::freelocale(locale);
    return separator;
}

namespace {

// The next code point of UTF-8 text, advancing `at`; a byte that does not begin a valid,
// shortest sequence gives 0x110000 + the byte.
char32_t NextCodePoint(std::string_view text, std::size_t& at)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    // Consumes one byte only, so the next call resumes at the following byte; adding 0x110000
    // sorts invalid bytes after every code point.
    const auto invalid = [&] { return static_cast<char32_t>(0x110000 + byte(at++)); };
    if (lead < 0x80) {
        ++at;
        return lead;
    }
    // A continuation byte (0x80..0xBF) as lead gives length 0 and is invalid.
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (length == 0 || at + length > text.size())
        return invalid();
    // For length 2, 0x7F >> 2 is 0x1F, keeping the five payload bits of 110xxxxx.
    char32_t value = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80)
            return invalid();
        value = value << 6 | (byte(at + i) & 0x3F);
    }
    constexpr char32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
    // Rejects overlong forms, such as C0 80 decoding to 0 (below 0x80), and surrogates.
    if (value < kShortest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return invalid();
    at += length;
    return value;
}

char32_t FoldCase(char32_t c)
{
    if (c < 0x80)
        return c >= 'A' && c <= 'Z' ? c + 0x20 : c;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7)
        return c + 0x20;
    // Capitals sit at even code points here, so 0x100 becomes 0x101.
    if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177))
        return c | 1;
    // Here capitals are odd: 0x139 becomes 0x13A.
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E))
        return (c & 1) ? c + 1 : c;
    if (c == 0x178)
        return 0xFF;
    if (c >= 0x391 && c <= 0x3AB && c != 0x3A2)
        return c + 0x20;
    if (c >= 0x410 && c <= 0x42F)
        return c + 0x20;
    if (c >= 0x400 && c <= 0x40F)
        return c + 0x50;
    return c;
}

} // namespace

bool LessFoldingCase(std::string_view a, std::string_view b)
{
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        const char32_t x = FoldCase(NextCodePoint(a, i));
        const char32_t y = FoldCase(NextCodePoint(b, j));
        if (x != y)
            return x < y;
    }
    // A proper prefix sorts first; equal texts give false.
    return i == a.size() && j < b.size();
}

} // namespace quillmoor::base
