// SPDX-License-Identifier: ISC
#pragma once

#include "frames/container.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quillmoor::frames {

// A receiver log whose hex dumps the log parser cannot read as they stand, made readable:
// GNU Radio 3.9 and later print a dump under another banner ("***** VERBOSE PDU DEBUG PRINT
// ******", "pdu length = N bytes", "pdu vector contents = ", 36 asterisks), which becomes the
// 3.7 text the parser knows; a dump of 223 bytes, in any version, is a whole frame (a test
// flowgraph dumps the turbo decoder's output), which becomes a frame to be decoded as the
// receiver does. Every other line passes through as it is, line ends included. A dump printed
// without its bytes gives nothing, and is counted.
class ReceiverDumpReader : public ContainerReader {
public:
    static constexpr std::size_t kWholeFrame = 223;
    // Lines longer than this are no dump lines: they pass through without being held.
    static constexpr std::size_t kLongestDumpLine = 4096;

    using ContainerReader::ContainerReader;

    // How lines end, as the log parser will cut the text passed on: a CR or a CR LF pair
    // always, and with `lfEndsLine` (the default, an LF-only log) a lone LF too. Without it a
    // lone LF stays inside its line, as in a log that holds CR LF pairs. Set before any byte.
    void SetLfEndsLine(bool lfEndsLine) { lfEndsLine_ = lfEndsLine; }
    // For a log still being written: every LF ends a line until the first CR LF pair, and
    // from that pair on only CR and CR LF do, as the follower's log reader cuts its lines.
    void SwitchToCrLfAtFirstPair() { untilCrLf_ = true; }

    void Feed(std::string_view bytes) override;
    void Finish() override;

private:
    enum class State { kText, kBanner, kTranslating, kWholeFrame, kSkipping };

    // The first byte from `from` that ends a line, or npos.
    std::size_t FindLineEnd(std::string_view bytes, std::size_t from) const;
    void SawCrLf()
    {
        if (untilCrLf_)
            lfEndsLine_ = false;
    }
    void TakeLine(std::string_view line, std::string_view ending);
    bool TakeLengthLine(std::string_view line, std::string_view ending);
    void FlushHeld();
    void FlushText();
    void Pass(std::string_view line, std::string_view ending);

    bool lfEndsLine_ = true;
    bool untilCrLf_ = false;
    // The last byte fed was a CR that ended a line passed through: an LF that starts the next
    // piece is its pair.
    bool pendingCr_ = false;
    // The line in line_ ended at a CR that was the last byte fed, and waits to know its end.
    bool crLineWaits_ = false;
    State state_ = State::kText;
    bool modern_ = false; // the dump in hand has the 3.9 banner
    std::string line_; // the line being gathered
    bool passing_ = false; // the line in hand is too long to be a dump line: passed on as it comes
    std::uint64_t lineNumber_ = 0, lineStart_ = 0, consumed_ = 0;
    std::string held_; // the banner lines of a dump whose kind is not known yet
    std::uint64_t dumpLine_ = 0, dumpOffset_ = 0;
    std::vector<std::uint8_t> bytes_;
    std::string text_; // text passed through, handed on at the end of each feed
    std::uint64_t withoutBytes_ = 0, cutDumps_ = 0;
};

} // namespace quillmoor::frames
