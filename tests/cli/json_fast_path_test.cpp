// SPDX-License-Identifier: ISC
#include "cli/json.h"

#include <gtest/gtest.h>
#include <random>

namespace quillmoor {
namespace {

// Each byte escaped on its own, as the JSON text must read.
std::string EscapedByteByByte(std::string_view latin1)
{
    std::string out = "\"";
    for (const char c : latin1) {
        const auto byte = static_cast<unsigned char>(c);
        char escaped[8];
        if (c == '"' || c == '\\')
            out += std::string("\\") + c;
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\b')
            out += "\\b";
        else if (c == '\f')
            out += "\\f";
        else if (byte < 0x20) {
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out += escaped;
        } else if (byte >= 0x80) {
            out += static_cast<char>(0xC0 | (byte >> 6));
            out += static_cast<char>(0x80 | (byte & 0x3F));
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// The string writer skips plain text eight bytes at a time; every byte that needs an escape
// must still be found wherever it stands in a word.
TEST(JsonFastPath, EscapesEveryByteWhereverItStands)
{
    std::mt19937 random(5);
    for (int i = 0; i < 20000; ++i) {
        std::string text(static_cast<std::size_t>(random() % 40), 'a');
        for (char& c : text) {
            const unsigned pick = random() % 10;
            c = pick < 6 ? static_cast<char>('0' + random() % 64)
                         : static_cast<char>(random() % 256);
        }
        std::string out;
        cli::AppendJsonString(out, text);
        ASSERT_EQ(out, EscapedByteByByte(text)) << ::testing::PrintToString(text);
    }
}

} // namespace
} // namespace quillmoor
