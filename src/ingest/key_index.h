// SPDX-License-Identifier: ISC
#pragma once

#include "ingest/line_marks.h"
#include "model/catalogue.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace quillmoor::ingest {

// Which telemetry keys a line contains. Every key is a field name followed by " =", so one
// pass over the line's " =" marks, each looked up by the names that can end right before it,
// finds exactly the keys a substring search per key would find.
struct KeyMatches {
    bool any = false;
    std::array<std::uint64_t, 3> bits {}; // bit c: the key of channel c
    // On a plain key line ("name = value": blanks, a key, and no other "=" in the line), the
    // place of that key, [leadingKeyAt, valueAt); the value is then the rest of the line.
    // Both are npos on any other line.
    std::size_t leadingKeyAt = std::string_view::npos;
    std::size_t valueAt = std::string_view::npos;

    void Set(int channel)
    {
        bits[static_cast<std::size_t>(channel) / 64] |= 1ull << (channel % 64);
    }
    bool Has(int channel) const
    {
        return bits[static_cast<std::size_t>(channel) / 64] >> (channel % 64) & 1;
    }
};

KeyMatches MatchKeys(std::string_view line);

// The keys of a plain key line, the usual line of a block, told from its name with one table
// lookup: the same keys MatchKeys finds, with the key's place set. False for any other line,
// which MatchKeys then searches.
bool MatchPlainKeyLine(std::string_view line, KeyMatches& matches);

// Adds to `matches` the keys whose "=" stands in [from, to) of `line`; their names may begin
// before `from`. A line of megabytes is matched a piece at a time this way.
void MatchKeysBetween(std::string_view line, std::size_t from, std::size_t to, KeyMatches& matches);

// The same, with the places of the line's "=" already known.
KeyMatches MatchKeys(std::string_view line, const LineMarks& marks);

} // namespace quillmoor::ingest
