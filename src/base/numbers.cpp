// SPDX-License-Identifier: ISC
#include "base/numbers.h"

#include "base/text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace quillmoor::base {
namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n';
}
bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Walks the text skipping blanks, so that callers never need a cleaned copy.
class Cursor {
public:
    explicit Cursor(std::string_view text)
        : text_(text)
    {
        Skip();
    }
    bool AtEnd() const { return pos_ >= text_.size(); }
    char Peek() const { return AtEnd() ? '\0' : text_[pos_]; }
    // The character after the current one, blanks skipped.
    char PeekNext() const
    {
        std::size_t p = pos_ + 1;
        while (p < text_.size() && IsBlank(text_[p]))
            ++p;
        return p < text_.size() ? text_[p] : '\0';
    }
    void Advance()
    {
        ++pos_;
        Skip();
    }

private:
    void Skip()
    {
        while (pos_ < text_.size() && IsBlank(text_[pos_]))
            ++pos_;
    }
    std::string_view text_;
    std::size_t pos_ = 0;
};

std::optional<double> ReadHexDigits(Cursor& cursor)
{
    double value = 0;
    for (int digit; (digit = HexDigitValue(cursor.Peek())) >= 0; cursor.Advance()) {
        value = value * 16 + digit;
        if (std::isinf(value))
            return std::nullopt;
    }
    return value;
}

} // namespace

namespace {

// Plain decimal numbers ("2048", "-95.5", "0.299703") are by far the most common text;
// they are read directly when nothing after them could continue the number once blanks
// are dropped. Anything else goes the general way, which gives the same value.
std::optional<double> PlainDecimal(std::string_view text)
{
    std::size_t i = text.starts_with('-') ? 1 : 0;
    const std::size_t digitsStart = i;
    while (i < text.size() && IsDigit(text[i]))
        ++i;
    if (i == digitsStart)
        return std::nullopt;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && IsDigit(text[i]))
            ++i;
    }
    if (i - digitsStart > 18)
        return std::nullopt;
    if (i < text.size()) {
        switch (text[i]) {
        case ' ':
        case '\t':
        case '\n':
        case '.':
        case 'e':
        case 'E':
        case 'd':
        case 'D':
            return std::nullopt;
        default:
            break;
        }
    }
    // Up to 2^53 the digits and the power of ten are exact doubles, and one division rounds
    // their quotient correctly: the value a full conversion gives.
    constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11,
        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18};
    std::uint64_t digits = 0;
    std::size_t decimals = 0;
    bool point = false;
    for (std::size_t at = digitsStart; at < i; ++at) {
        if (text[at] == '.') {
            point = true;
            continue;
        }
        digits = digits * 10 + static_cast<std::uint64_t>(text[at] - '0');
        decimals += point ? 1 : 0;
    }
    double value = 0;
    if (digits < (std::uint64_t {1} << 53)) {
        value = static_cast<double>(digits) / kPowersOfTen[decimals];
        if (digitsStart == 1)
            value = -value;
    } else if (std::from_chars(text.data(), text.data() + i, value).ec != std::errc()) {
        return std::nullopt;
    }
    return value == 0 ? 0.0 : value;
}

} // namespace

std::optional<double> LeadingNumber(std::string_view text)
{
    if (std::optional<double> plain = PlainDecimal(text))
        return plain;
    Cursor cursor(text);
    if (cursor.Peek() == '&' && (cursor.PeekNext() == 'H' || cursor.PeekNext() == 'h')) {
        cursor.Advance();
        cursor.Advance();
        return ReadHexDigits(cursor);
    }

    bool negative = false;
    if (cursor.Peek() == '+' || cursor.Peek() == '-') {
        negative = cursor.Peek() == '-';
        cursor.Advance();
    }

    // The value is kept as up to 800 significant digits times a power of ten, so a line of
    // millions of digits costs no memory. A tie between two doubles never has more than 767
    // significant digits, so beyond 800 only whether any dropped digit was non-zero can
    // still matter: it then stands as one more digit 1, which breaks such a tie correctly.
    constexpr std::size_t kKeptDigits = 800;
    std::string digits;
    std::int64_t exponent = 0;
    bool anyDigit = false;
    bool point = false;
    bool droppedNonZero = false;
    for (;; cursor.Advance()) {
        const char c = cursor.Peek();
        if (c == '.' && !point) {
            point = true;
            continue;
        }
        if (!IsDigit(c))
            break;
        anyDigit = true;
        const bool leadingZero = c == '0' && digits.empty();
        if (digits.size() < kKeptDigits) {
            if (!leadingZero)
                digits.push_back(c);
            if (point)
                --exponent;
        } else {
            droppedNonZero = droppedNonZero || c != '0';
            if (!point)
                ++exponent;
        }
    }
    if (!anyDigit)
        return 0.0;

    // An exponent marker counts only when a digit follows it (after an optional sign).
    const char marker = cursor.Peek();
    if (marker == 'E' || marker == 'e' || marker == 'D' || marker == 'd') {
        Cursor probe = cursor;
        probe.Advance();
        bool negativeExponent = false;
        if (probe.Peek() == '+' || probe.Peek() == '-') {
            negativeExponent = probe.Peek() == '-';
            probe.Advance();
        }
        if (IsDigit(probe.Peek())) {
            std::int64_t value = 0;
            for (; IsDigit(probe.Peek()); probe.Advance())
                value = std::min<std::int64_t>(value * 10 + (probe.Peek() - '0'), 1'000'000'000);
            exponent += negativeExponent ? -value : value;
        }
    }
    if (digits.empty())
        return 0.0;

    if (droppedNonZero) {
        digits.push_back('1');
        --exponent;
    }
    const std::string number = digits + 'e' + std::to_string(exponent);
    double value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (error == std::errc::result_out_of_range) {
        // Too large is a failure; too small is zero.
        if (static_cast<std::int64_t>(digits.size()) + exponent > 0)
            return std::nullopt;
        return 0.0;
    }
    if (error != std::errc() || std::isinf(value))
        return std::nullopt;
    return negative ? -value : value;
}

namespace {

std::int32_t HexDigitsAsInt32(std::string_view digits)
{
    Cursor cursor(digits);
    const std::optional<double> value = ReadHexDigits(cursor);
    if (!value || *value > std::numeric_limits<std::int32_t>::max())
        return 0;
    return static_cast<std::int32_t>(*value);
}

} // namespace

std::int32_t HexTextValue(std::string_view text)
{
    // Plain hexadecimal digits, the common case, are read straight away; a prefix, or a blank
    // after the digits (more digits may follow it), goes through the general reading.
    const bool prefixed = (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        || text.starts_with('&');
    if (!prefixed) {
        std::uint64_t value = 0;
        std::size_t i = 0;
        for (int digit; i < text.size() && i < 16 && (digit = HexDigitValue(text[i])) >= 0; ++i)
            value = value << 4 | static_cast<std::uint64_t>(digit);
        if (i < 16 && (i == text.size() || !IsBlank(text[i])))
            return value > 0x7FFFFFFFu ? 0 : static_cast<std::int32_t>(value);
    }
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        return HexDigitsAsInt32(text.substr(2));
    if (text.size() >= 2 && text[0] == '&' && (text[1] == 'h' || text[1] == 'H'))
        return HexDigitsAsInt32(text.substr(2));
    return HexDigitsAsInt32(text);
}

std::string HexByte(std::uint8_t value)
{
    return {kUpperHexDigits[value >> 4], kUpperHexDigits[value & 0xF]};
}

std::optional<double> CHexNumber(std::string_view text, bool& failed)
{
    failed = false;
    Cursor cursor(text);
    if (cursor.Peek() != '0' || (cursor.PeekNext() != 'x' && cursor.PeekNext() != 'X'))
        return std::nullopt;
    Cursor digits = cursor;
    digits.Advance();
    digits.Advance();
    if (HexDigitValue(digits.Peek()) < 0)
        return std::nullopt;
    std::uint32_t value = 0;
    int significant = 0;
    for (int digit; (digit = HexDigitValue(digits.Peek())) >= 0; digits.Advance()) {
        if (digit == 0 && significant == 0)
            continue;
        if (++significant > 8) {
            failed = true;
            return std::nullopt;
        }
        value = value << 4 | static_cast<std::uint32_t>(digit);
    }
    return static_cast<double>(static_cast<std::int32_t>(value));
}

double RoundHalfEven(double value)
{
    return std::nearbyint(value);
}

} // namespace quillmoor::base
