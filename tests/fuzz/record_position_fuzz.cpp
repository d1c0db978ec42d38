// SPDX-License-Identifier: ISC
// The record position of "show" over any text: ParseRecordPosition against a plain reading.
#include "cli/cli.h"
#include "fuzz/fuzz_check.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

using namespace quillmoor;

namespace {

std::string Show(const std::optional<std::int64_t>& value)
{
    return value ? std::to_string(*value) : std::string("nothing");
}

// Blanks (spaces, tabs) around, then an optional "+" or "-" and decimal digits, which must
// fit 64 bits; nothing else.
std::optional<std::int64_t> PlainPosition(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty())
        return std::nullopt;
    // Counted as a negative number, which reaches one further than a positive one.
    std::int64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        if (__builtin_mul_overflow(value, 10, &value)
            || __builtin_sub_overflow(value, c - '0', &value))
            return std::nullopt;
    }
    if (negative)
        return value;
    if (value == INT64_MIN)
        return std::nullopt;
    return -value;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::optional<std::int64_t> position = cli::ParseRecordPosition(text);
    const std::optional<std::int64_t> expected = PlainPosition(text);
    FUZZ_CHECK(position == expected, "read " + Show(position) + ", plainly " + Show(expected));
    if (position) {
        // Its own decimal form, with a "+" and blanks, reads as the same number.
        const std::string decimal = std::to_string(*position);
        FUZZ_CHECK(cli::ParseRecordPosition(decimal) == position, decimal);
        if (*position >= 0)
            FUZZ_CHECK(cli::ParseRecordPosition(" \t+" + decimal + "\t ") == position, decimal);
    }
    return 0;
}
