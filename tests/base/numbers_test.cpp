// SPDX-License-Identifier: ISC
#include "base/numbers.h"

#include <cmath>
#include <gtest/gtest.h>

namespace quillmoor {
namespace {

struct LeadingCase {
    std::string_view text;
    std::optional<double> expected;
};

// The cases show how a leading number is read. Blanks inside it are skipped, so " 1 2 3 " gives
// 123. A text with no number gives 0 rather than no value. "d" and "D" mark an exponent as "e"
// does. An exponent mark without digits is dropped, so "1e+" gives 1. "&H" starts hexadecimal
// digits, while "0x" reads only as 0. Only a result beyond the double range gives no value, as
// with "1e999"; an underflow such as "1e-999" gives 0.
TEST(LeadingNumber, ReadsTheNumberATextBeginsWith)
{
    const LeadingCase kCases[] = {
        {"", 0.0},
        {"*", 0.0},
        {"abc", 0.0},
        {"42", 42.0},
        {"-15", -15.0},
        {"+7", 7.0},
        {"0.4", 0.4},
        {".5", 0.5},
        {"-.25x", -0.25},
        {"5.", 5.0},
        {"1.2.3", 1.2},
        {"4,25", 4.0},
        {" 1 2 3 ", 123.0},
        {"\t-\n9", -9.0},
        {"12abc", 12.0},
        {"1e3", 1000.0},
        {"1E+2", 100.0},
        {"2.5d-1", 0.25},
        {"3D2", 300.0},
        {"1e", 1.0},
        {"1e+", 1.0},
        {"7ex", 7.0},
        {"&H1F", 31.0},
        {"&h1f", 31.0},
        {"& H 1 F", 31.0},
        {"&H", 0.0},
        {"&HG", 0.0},
        {"&HFFFFFFFF", 4294967295.0},
        {"&HFFFFFFFFFFFFFFFF", 18446744073709551615.0},
        {"0x1F", 0.0},
        {"1e999", std::nullopt},
        {"-1e999", std::nullopt},
        {"1e-999", 0.0},
        {"0.000000000000000000000000000000000000000000000000001", 1e-51},
        {"123456789012345678901234567890123456789012345678901234567890", 1.2345678901234568e59},
        {"0000000000000000000000000000000000000000000000000000012.5", 12.5},
        {"1e400e", std::nullopt},
        {"1e99999999999999999999", std::nullopt},
        {"1e-99999999999999999999", 0.0},
        {"-0", 0.0},
    };
    for (const LeadingCase& c : kCases) {
        SCOPED_TRACE(std::string(c.text));
        const std::optional<double> value = base::LeadingNumber(c.text);
        // Presence is compared with ASSERT so that an empty optional is never dereferenced.
        // EXPECT_DOUBLE_EQ then allows the few ulps that decimal fractions such as 0.4 need.
        ASSERT_EQ(value.has_value(), c.expected.has_value());
        if (value) {
            EXPECT_DOUBLE_EQ(*value, *c.expected);
        }
    }
}

// A long run of digits must not fail early. "1" with 400 zeros and "e-398" is 1e400 times 1e-398,
// which gives 100 because the exponent is applied before the range is judged. Ten million sevens
// and 300 hexadecimal digits both overflow, and five million leading blanks are skipped.
TEST(LeadingNumber, CopesWithHugeInputs)
{
    EXPECT_EQ(base::LeadingNumber(std::string(10'000'000, '7')), std::nullopt);
    const std::string digitsThenExponent = "1" + std::string(400, '0') + "e-398";
    EXPECT_DOUBLE_EQ(*base::LeadingNumber(digitsThenExponent), 100.0);
    EXPECT_EQ(base::LeadingNumber("&H" + std::string(300, 'F')), std::nullopt);
    EXPECT_EQ(*base::LeadingNumber(std::string(5'000'000, ' ') + "3"), 3.0);
}

// The prefix may be "0x", "&H" or none. Reading stops at the first character that is no
// hexadecimal digit, so "1G" gives 1, and blanks are skipped, so " 4 1" gives 0x41 = 65. A value
// above 2147483647, such as "80000000", gives 0 rather than wrapping to a negative number.
TEST(HexTextValue, ReadsTheThreeSpellings)
{
    const std::pair<std::string_view, std::int32_t> kCases[] = {
        {"0x1F", 31},
        {"0X1f", 31},
        {"&H1F", 31},
        {"&h10", 16},
        {"1F", 31},
        {"0010", 16},
        {"dc", 220},
        {"", 0},
        {"zz", 0},
        {"G1", 0},
        {"1G", 1},
        {"7FFFFFFF", 2147483647},
        {"80000000", 0},
        {"FFFFFFFFFFFF", 0},
        {"0x", 0},
        {" 4 1", 65},
    };
    for (const auto& [text, expected] : kCases)
        EXPECT_EQ(base::HexTextValue(text), expected) << text;
}

// The result is padded to two digits in upper case: 10 gives "0A".
TEST(HexByte, GivesTwoUpperCaseDigits)
{
    EXPECT_EQ(base::HexByte(0), "00");
    EXPECT_EQ(base::HexByte(10), "0A");
    EXPECT_EQ(base::HexByte(171), "AB");
    EXPECT_EQ(base::HexByte(255), "FF");
}

// The "0x" prefix is required; without it, or without digits after it, the result is empty and no
// failure is flagged. The value is taken as 32-bit two's complement, so 0xffffffe5 = 4294967269 -
// 4294967296 = -27. Leading zeros past eight digits are allowed, but a value over 32 bits sets the
// failure flag.
TEST(CHexNumber, ReadsTheReceiversHexadecimalFields)
{
    struct Case {
        std::string_view text;
        std::optional<double> expected;
        bool failed;
    };
    const Case kCases[] = {
        {"0x05", 5.0, false},
        {"0x0a (10)", 10.0, false},
        {"0xffffffe5", -27.0, false},
        {"0XFF", 255.0, false},
        {"0 x 1 0", 16.0, false},
        {"0x000000000000ff", 255.0, false},
        {"0x123456789", std::nullopt, true},
        {"0x", std::nullopt, false},
        {"0xg", std::nullopt, false},
        {"05", std::nullopt, false},
        {"-0x5", std::nullopt, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.text));
        // The flag starts true so that each case shows the function clearing it itself.
        bool failed = true;
        EXPECT_EQ(base::CHexNumber(c.text, failed), c.expected);
        EXPECT_EQ(failed, c.failed);
    }
}

// Only exact halves go to the even neighbour (2.5 gives 2, -2.5 gives -2). Other values round to
// the nearest, so 217.6 gives 218.
TEST(RoundHalfEven, TiesGoToTheEvenNeighbour)
{
    EXPECT_EQ(base::RoundHalfEven(2.5), 2.0);
    EXPECT_EQ(base::RoundHalfEven(3.5), 4.0);
    EXPECT_EQ(base::RoundHalfEven(-2.5), -2.0);
    EXPECT_EQ(base::RoundHalfEven(217.6), 218.0);
}

} // namespace
} // namespace quillmoor
