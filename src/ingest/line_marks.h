// SPDX-License-Identifier: ISC
#pragma once

#include <bit>
#include <cstdint>
#include <string_view>

namespace quillmoor::ingest {

// Where the few bytes stand that every text a log line is tested for begins or ends with:
// "=" (Eb/N0 readings, keys, the message), "*" (frame ends and block headers), "A" ("ASM
// found at") and "p" ("pdu_length"). One pass over the line finds them all, so each test
// only compares at those places instead of searching the whole line again.
struct LineMarks {
    static constexpr std::size_t kMostBytes = 64;

    // False for a line longer than kMostBytes: the masks are then empty and the tests must
    // search the line itself.
    bool complete = false;
    // Bit i: byte i of the line is that character.
    std::uint64_t equals = 0;
    std::uint64_t stars = 0;
    std::uint64_t capitalA = 0;
    std::uint64_t lowerP = 0;
};

LineMarks ScanLineMarks(std::string_view line);

// The line ends (CR; LF too with `lfEndsLine`) and the marks of up to 64 bytes of a block,
// bit i for byte i.
struct ByteMasks {
    std::uint64_t ends = 0;
    std::uint64_t equals = 0;
    std::uint64_t stars = 0;
    std::uint64_t capitalA = 0;
    std::uint64_t lowerP = 0;
};
ByteMasks ScanWindow(const char* bytes, std::size_t size, bool lfEndsLine);

// HoldsText for a line with at least one mark, or one the scan did not complete.
bool HoldsTextAtMarks(std::string_view line, const LineMarks& marks, std::uint64_t mask,
    std::string_view text, std::size_t markAt);

// Whether `line` holds `text`, whose byte at `markAt` is the one `mask` marks: only the
// places of the marks are compared. A line the scan did not complete is searched whole.
inline bool HoldsText(std::string_view line, const LineMarks& marks, std::uint64_t mask,
    std::string_view text, std::size_t markAt)
{
    if (!marks.complete)
        return HoldsTextAtMarks(line, marks, mask, text, markAt);
    // A mark before `markAt` cannot be the text's, and the text's first byte rules out most
    // lines with a single mark before anything is called.
    mask &= ~std::uint64_t {0} << markAt;
    if (mask == 0 || line.size() < text.size())
        return false;
    if ((mask & (mask - 1)) == 0) {
        const std::size_t start = static_cast<std::size_t>(std::countr_zero(mask)) - markAt;
        if (start + text.size() > line.size() || line[start] != text[0])
            return false;
    }
    return HoldsTextAtMarks(line, marks, mask, text, markAt);
}

// The places where a run of four marks begins: a text that begins with "****" can only
// begin there.
inline std::uint64_t RunsOfFour(std::uint64_t mask)
{
    return mask & (mask >> 1) & (mask >> 2) & (mask >> 3);
}

} // namespace quillmoor::ingest
