// SPDX-License-Identifier: ISC
// The number readers over any text: LeadingNumber, HexTextValue, CHexNumber, RoundHalfEven.
#include "base/numbers.h"
#include "fuzz/fuzz_check.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>

using namespace quillmoor;

namespace {

bool SameNumber(const std::optional<double>& a, const std::optional<double>& b)
{
    return a.has_value() == b.has_value() && (!a || *a == *b);
}

std::string Show(const std::optional<double>& value)
{
    return value ? std::to_string(*value) : std::string("nothing");
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// True for a plain decimal number in C syntax, with nothing before or after it:
// [+-] digits [. digits] [e|E [+-] digits], at least one digit before the exponent.
bool IsPlainCNumber(std::string_view text)
{
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    std::size_t digits = 0;
    for (; i < text.size() && IsDigit(text[i]); ++i)
        ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        for (; i < text.size() && IsDigit(text[i]); ++i)
            ++digits;
    }
    if (digits == 0)
        return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            ++i;
        const std::size_t exponentStart = i;
        for (; i < text.size() && IsDigit(text[i]); ++i) { }
        if (i == exponentStart)
            return false;
    }
    return i == text.size();
}

void CheckLeadingNumber(std::string_view text)
{
    const std::optional<double> number = base::LeadingNumber(text);
    if (number)
        FUZZ_CHECK(std::isfinite(*number), "LeadingNumber gave " + Show(number));

    // Blanks count nowhere, so one more changes nothing, wherever it stands (it also takes
    // the reader off its fast path for plain numbers).
    for (const std::size_t at : {std::size_t {0}, text.size() / 2, text.size()}) {
        std::string spaced(text);
        spaced.insert(at, 1, at == 0 ? ' ' : '\t');
        const std::optional<double> again = base::LeadingNumber(spaced);
        FUZZ_CHECK(SameNumber(number, again),
            "a blank at " + std::to_string(at) + " turned " + Show(number) + " into "
                + Show(again));
    }

    // A plain C number reads as the C library reads it, rounded correctly, as long as the
    // value is a normal double (too large gives nothing, too small 0 by design).
    if (IsPlainCNumber(text)) {
        const std::string copy(text);
        errno = 0;
        const double expected = std::strtod(copy.c_str(), nullptr);
        if (errno == 0 && (expected == 0 || std::isnormal(expected)))
            FUZZ_CHECK(number && *number == expected,
                "LeadingNumber gave " + Show(number) + ", strtod " + std::to_string(expected));
    }
}

void CheckHexTextValue(std::string_view text)
{
    const std::int32_t value = base::HexTextValue(text);
    FUZZ_CHECK(value >= 0, "HexTextValue gave " + std::to_string(value));
    // A blank after the digits takes the reader off its fast path and changes nothing.
    FUZZ_CHECK(base::HexTextValue(std::string(text) + ' ') == value, "a trailing blank changed it");

    // Up to eight bare hexadecimal digits are their value, when it fits 31 bits.
    if (!text.empty() && text.size() <= 8
        && text.find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos) {
        const unsigned long expected = std::strtoul(std::string(text).c_str(), nullptr, 16);
        FUZZ_CHECK(value == (expected > 0x7FFFFFFF ? 0 : static_cast<std::int32_t>(expected)),
            "HexTextValue gave " + std::to_string(value));
    }
}

void CheckCHexNumber(std::string_view text)
{
    bool failed = true;
    const std::optional<double> value = base::CHexNumber(text, failed);
    FUZZ_CHECK(!(failed && value), "CHexNumber failed and still gave a value");
    if (value)
        FUZZ_CHECK(*value == std::trunc(*value)
                && *value >= std::numeric_limits<std::int32_t>::min()
                && *value <= std::numeric_limits<std::int32_t>::max(),
            "CHexNumber gave " + Show(value));
}

void CheckRoundHalfEven(std::string_view text)
{
    const std::optional<double> number = base::LeadingNumber(text);
    if (!number)
        return;
    const double rounded = base::RoundHalfEven(*number);
    FUZZ_CHECK(rounded == std::trunc(rounded), "not a whole number");
    const double distance = std::fabs(rounded - *number);
    FUZZ_CHECK(distance <= 0.5, "rounded too far");
    if (distance == 0.5)
        FUZZ_CHECK(std::fmod(rounded, 2.0) == 0, "a tie went to the odd neighbour");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    CheckLeadingNumber(text);
    CheckHexTextValue(text);
    CheckCHexNumber(text);
    CheckRoundHalfEven(text);
    return 0;
}
