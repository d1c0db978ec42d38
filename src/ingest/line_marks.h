// SPDX-License-Identifier: ISC
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <span>
#include <string_view>

namespace quillmoor::ingest {

// The texts a log line is tested for, anywhere in the line.
inline constexpr std::string_view kAsmFound = "ASM found at";
inline constexpr std::string_view kEbN0 = "Estimated Eb/N0 =";
inline constexpr std::string_view kPduLength = "pdu_length";
inline constexpr std::string_view kFrameEnd = "*********************************";
inline constexpr std::string_view kWodHeader = "**** DSLWP WOD";
inline constexpr std::string_view kTransceiverHeader = "**** DSLWP V/U Transceiver 1 Telemetry";
inline constexpr std::string_view kMessage = "message =";
inline constexpr std::array<std::string_view, 7> kTestedTexts
    = {kAsmFound, kEbN0, kPduLength, kFrameEnd, kWodHeader, kTransceiverHeader, kMessage};

// How the block scan tells where a tested text may begin: its first byte, and one more byte
// some way into it. Real logs hold few places where both stand, so most lines are known to
// hold none of the texts without a look at the line itself. The two headers share theirs.
struct TextProbe {
    char first;
    std::size_t at;
    char probe;
};
inline constexpr std::array<TextProbe, 6> kTextProbes = {{
    {kAsmFound[0], 11, kAsmFound[11]},
    {kEbN0[0], 16, kEbN0[16]},
    {kPduLength[0], 9, kPduLength[9]},
    {kFrameEnd[0], 32, kFrameEnd[32]},
    {kWodHeader[0], 5, kWodHeader[5]},
    {kMessage[0], 8, kMessage[8]},
}};
// The farthest byte a probe looks at past a text's first.
inline constexpr std::size_t kFarthestProbe = 32;

// Where the few bytes stand that every text a log line is tested for begins or ends with:
// "=" (Eb/N0 readings, keys, the message), "*" (frame ends and block headers), "A" ("ASM
// found at") and "p" ("pdu_length"). One pass over the line finds them all, so each test
// only compares at those places instead of searching the whole line again.
struct LineMarks {
    static constexpr std::size_t kMostBytes = 64;

    // False for a line longer than kMostBytes: the masks are then empty and the tests must
    // search the line itself.
    bool complete = false;
    // Set by the splitter for a line in which no tested text can begin: the masks are then
    // not filled (complete stays false) and the tests need not look at all.
    bool quiet = false;
    // Bit i: byte i of the line is that character.
    std::uint64_t equals = 0;
    std::uint64_t stars = 0;
    std::uint64_t capitalA = 0;
    std::uint64_t lowerP = 0;
};

LineMarks ScanLineMarks(std::string_view line);

// The line ends (CR; LF too with `lfEndsLine`) of up to 64 bytes of a block, and the places
// where a tested text may begin, bit i for byte i. `available` bytes may be read from `bytes`;
// a probe past them finds nothing, which is right for every line that ends inside them.
struct ByteMasks {
    std::uint64_t ends = 0;
    std::uint64_t candidates = 0;
};
// ScanWindows gives them for the consecutive windows from `bytes`, one for each element of
// `out`.
void ScanWindows(
    const char* bytes, std::size_t available, bool lfEndsLine, std::span<ByteMasks> out);
// The masks of one window, a byte at a time: what the vector scans must agree with.
ByteMasks ScanWindowByteByByte(const char* bytes, std::size_t available, bool lfEndsLine);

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
