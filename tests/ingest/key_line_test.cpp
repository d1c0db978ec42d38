// SPDX-License-Identifier: ISC
// The short way through a block's key lines: a plain "name = value" line is told by a table
// lookup of its name and its value read straight from the bytes; both must give exactly what
// the general search and reading give, and every other line must be left to them.
#include "ingest/key_index.h"
#include "ingest/line_fields.h"
#include "model/catalogue.h"

#include <cmath>
#include <gtest/gtest.h>
#include <string>

namespace quillmoor::ingest {
namespace {

// The keys the general search finds: every " =" of the line, walked back through the trie.
KeyMatches SearchedKeys(std::string_view line)
{
    KeyMatches matches;
    MatchKeysBetween(line, 0, line.size(), matches);
    return matches;
}

TEST(PlainKeyLine, EveryKeyIsToldAsTheSearchFindsIt)
{
    for (const model::Channel& row : model::Catalogue().first<model::kKeyedChannelCount>()) {
        for (const std::string_view lead : {"", " ", "    "}) {
            for (const std::string_view value : {"", " 5", " 0x1f", " -12 (x)"}) {
                const std::string line = std::string(lead) + std::string(row.key) + value.data();
                SCOPED_TRACE(line);
                KeyMatches matches;
                ASSERT_TRUE(MatchPlainKeyLine(line, matches));
                EXPECT_TRUE(matches.Has(row.number));
                // Names the key ends with ("n_cmd" in "usb_n_cmd") are found as well.
                EXPECT_EQ(matches.bits, SearchedKeys(line).bits);
                EXPECT_EQ(matches.leadingKeyAt, lead.size());
                EXPECT_EQ(matches.valueAt, lead.size() + row.key.size());
                EXPECT_EQ(MatchKeys(line).bits, matches.bits);
            }
        }
    }
}

TEST(PlainKeyLine, OtherLinesAreLeftToTheSearch)
{
    const std::string_view lines[] = {
        "",
        "=",
        " = 5",
        "v_bus= 5", // no blank before the "="
        "v_bus  = 5", // two blanks
        "\tv_bus = 5", // a tab before the name
        "xv_bus = 5", // a name no key has, ending in one that is
        "v_bus = 5 i_load = 3", // a second key on the line
        "v_bus = a=b",
        "note: v_bus = 5",
        "V_BUS = 5",
        "v_bu = 5",
    };
    for (const std::string_view line : lines) {
        SCOPED_TRACE(line);
        KeyMatches matches;
        EXPECT_FALSE(MatchPlainKeyLine(line, matches));
        const KeyMatches found = MatchKeys(line);
        EXPECT_EQ(found.bits, SearchedKeys(line).bits);
        EXPECT_EQ(found.valueAt, std::string_view::npos);
    }
    // A name one byte away from a key's, anywhere in it: long names share their first and last
    // eight bytes with such a name.
    for (const model::Channel& row : model::Catalogue().first<model::kKeyedChannelCount>()) {
        for (std::size_t at = 0; at + 2 < row.key.size(); ++at) {
            std::string line = std::string(row.key) + " 1";
            line[at] = 'Q';
            KeyMatches matches;
            EXPECT_FALSE(MatchPlainKeyLine(line, matches)) << line;
        }
    }
}

TEST(PlainKeyValue, ReadsAsTheGeneralReading)
{
    const std::string_view rests[]
        = {"", " ", " 5", "5", "   2064", " -140113409", " -0", " 0", " 007", " 123456789012345",
            " -123456789012345", " 1234567890123456", " 18446744073709551616", " -", " --1", " +7",
            " 12 ", " 1 2", " 1.5", " 4,25", " 1e5", " 0x", " 0x02", " 0X1F", " 0xffffffe5",
            " 0x80000000", " 0x12345678", " 0x123456789", " 0x000000001", " 0x1g", " 0x1f (31)",
            " 00x5", " 0x 1", " &H1F", " dd", " \t5", " 5\t", " 0x1f ", " x"};
    for (const std::string_view rest : rests) {
        for (const bool pointCommas : {false, true}) {
            SCOPED_TRACE(std::string(rest) + (pointCommas ? " (commas as points)" : ""));
            std::string scratch;
            std::string generalScratch;
            const std::optional<double> general
                = RawKeyValue(NumberText(rest, {}, pointCommas, generalScratch));
            const std::optional<double> plain = PlainKeyValue(rest, pointCommas, scratch);
            ASSERT_EQ(plain.has_value(), general.has_value());
            if (plain) {
                EXPECT_EQ(*plain, *general);
                EXPECT_EQ(std::signbit(*plain), std::signbit(*general));
            }
        }
    }
}

} // namespace
} // namespace quillmoor::ingest
