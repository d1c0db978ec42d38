// SPDX-License-Identifier: ISC
// Inputs the fuzz targets found that broke a property, kept as plain tests.
#include "base/numbers.h"

#include <gtest/gtest.h>

namespace quillmoor {
namespace {

// A number of more than 40 significant digits lying just above a tie between two doubles
// was cut to its first 40 digits, landed on the tie and rounded to the even neighbour below.
// Digits beyond those kept must still break ties (numbers_fuzz).
TEST(FuzzFindings, LongNumbersJustPastATieRoundUp)
{
    const std::string zeros40(40, '0');
    const struct {
        std::string text;
        double expected;
    } kCases[] = {
        {"02000." + std::string(55, '0') + "1e20", 0x1.52d02c7e14af7p+77}, // as found
        {"2000" + zeros40 + "e-20", 0x1.52d02c7e14af6p+77}, // the tie itself: to even
        {"9007199254740993." + zeros40 + "1", 9007199254740994.0},
        {"9007199254740993." + zeros40 + "0", 9007199254740992.0},
        {"-9007199254740993." + std::string(2000, '0') + "1", -9007199254740994.0},
        {"9007199254740993" + std::string(2000, '0') + "1e-2001", 9007199254740994.0},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(base::LeadingNumber(c.text), c.expected) << c.text.substr(0, 70);
}

} // namespace
} // namespace quillmoor
