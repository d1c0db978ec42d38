// SPDX-License-Identifier: ISC
#include "frames/receiver_dumps.h"

#include "base/text.h"

#include <algorithm>
#include <charconv>

namespace quillmoor::frames {
namespace {

constexpr std::string_view kOldBanner = "* MESSAGE DEBUG PRINT PDU VERBOSE *";
constexpr std::string_view kNewBanner = "***** VERBOSE PDU DEBUG PRINT ******";
constexpr std::string_view kOldTerminator = "***********************************";

bool IsTerminator(std::string_view line)
{
    return line.size() >= 33 && line.find_first_not_of('*') == std::string_view::npos;
}

// "0010: 08 c0 ... " as its bytes, added to `bytes`; false for any other line, and with
// `inOrder` for a line whose offset is not the count of bytes read before it.
bool ReadDumpLine(std::string_view line, std::vector<std::uint8_t>& bytes, bool inOrder = false)
{
    if (line.size() < 5 || line[4] != ':'
        || !std::all_of(
            line.begin(), line.begin() + 4, [](char c) { return base::HexDigitValue(c) >= 0; }))
        return false;
    const std::size_t offset = static_cast<std::size_t>(base::HexDigitValue(line[0]) << 12
        | base::HexDigitValue(line[1]) << 8 | base::HexDigitValue(line[2]) << 4
        | base::HexDigitValue(line[3]));
    if (inOrder && offset != bytes.size())
        return false;
    std::vector<std::uint8_t> more;
    if (!ReadHexBytes(base::TrimSpaces(line.substr(5)), more))
        return false;
    bytes.insert(bytes.end(), more.begin(), more.end());
    return true;
}

// The number of "pdu_length = N" or "pdu length = N bytes"; `disabled` for "(printing disabled)".
bool ReadLength(std::string_view line, std::size_t& length, bool& modern, bool& disabled)
{
    if (line.starts_with("pdu_length = ")) {
        modern = false;
        line.remove_prefix(13);
    } else if (line.starts_with("pdu length =")) {
        modern = true;
        line.remove_prefix(12);
    } else {
        return false;
    }
    line = base::TrimSpaces(line);
    const auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), length);
    if (error != std::errc())
        return false;
    const std::string_view rest
        = base::TrimSpaces(line.substr(static_cast<std::size_t>(end - line.data())));
    disabled = rest.find("printing disabled") != std::string_view::npos;
    return modern ? rest.starts_with("bytes") : rest.empty();
}

} // namespace

std::size_t ReceiverDumpReader::FindLineEnd(std::string_view bytes, std::size_t from) const
{
    return bytes.find_first_of(
        lfEndsLine_ ? std::string_view("\r\n") : std::string_view("\r"), from);
}

void ReceiverDumpReader::Feed(std::string_view bytes)
{
    if (pendingCr_ && !bytes.empty()) {
        pendingCr_ = false;
        if (bytes.front() == '\n') {
            // The LF of a CR LF pair cut between two pieces, after text passed through.
            SawCrLf();
            text_ += '\n';
            ++consumed_;
            lineStart_ = consumed_;
            bytes.remove_prefix(1);
        }
    }
    if (crLineWaits_ && !bytes.empty()) {
        // The line whose CR ended the last piece: an LF that starts this one is its pair.
        crLineWaits_ = false;
        const bool pair = bytes.front() == '\n';
        if (pair) {
            SawCrLf();
            ++consumed_;
            bytes.remove_prefix(1);
        }
        ++lineNumber_;
        const std::string line = std::move(line_);
        line_.clear();
        TakeLine(line, pair ? "\r\n" : "\r");
        lineStart_ = consumed_;
    }
    // The bytes of a line end found at `end`: a CR LF pair, or the one byte; npos when the CR
    // is the last byte and its pair may follow in the next piece.
    const auto endingSize = [this, &bytes](std::size_t end) -> std::size_t {
        if (bytes[end] == '\r') {
            if (end + 1 == bytes.size())
                return std::string_view::npos;
            if (bytes[end + 1] == '\n') {
                SawCrLf();
                return 2;
            }
        }
        return 1;
    };
    while (!bytes.empty()) {
        if (state_ == State::kText && !passing_ && line_.empty()) {
            // Whole lines that cannot open a dump (every banner begins with an asterisk) pass
            // through as they stand, without a copy: they are nearly all of a log.
            std::size_t run = 0;
            bool cut = false;
            while (run < bytes.size() && bytes[run] != '*') {
                const std::size_t end = FindLineEnd(bytes, run);
                if (end == std::string_view::npos)
                    break;
                const std::size_t ending = endingSize(end);
                ++lineNumber_;
                if (ending == std::string_view::npos) {
                    run = end + 1;
                    cut = true;
                    break;
                }
                run = end + ending;
            }
            if (run > 0) {
                FlushText();
                if (output_.text)
                    output_.text(bytes.substr(0, run));
                consumed_ += run;
                lineStart_ = consumed_;
                bytes.remove_prefix(run);
                pendingCr_ = cut;
                continue;
            }
        }
        const std::size_t end = FindLineEnd(bytes, 0);
        const std::string_view piece = bytes.substr(0, end);
        std::size_t ending = end == std::string_view::npos ? 0 : endingSize(end);
        const bool cut = ending == std::string_view::npos;
        if (cut)
            ending = 1;
        const std::size_t used = end == std::string_view::npos ? bytes.size() : end + ending;
        if (!passing_ && line_.size() + piece.size() > kLongestDumpLine) {
            // No dump line is this long: whatever was held goes on as text, and so does the line.
            FlushHeld();
            if (state_ == State::kWholeFrame)
                ++cutDumps_;
            state_ = State::kText;
            passing_ = true;
            text_ += line_;
            line_.clear();
        }
        if (passing_) {
            text_.append(bytes.substr(0, used));
        } else {
            line_.append(piece);
        }
        consumed_ += used;
        const std::string_view lineEnding
            = end == std::string_view::npos ? std::string_view() : bytes.substr(end, ending);
        bytes.remove_prefix(used);
        if (end == std::string_view::npos)
            break;
        if (passing_) {
            ++lineNumber_;
            pendingCr_ = cut;
            passing_ = false;
        } else if (cut) {
            // Whether this CR is half of a CR LF pair shows in the next piece; the line's end
            // decides what a translated dump's lines end with, so the line waits for it.
            crLineWaits_ = true;
            break;
        } else {
            ++lineNumber_;
            const std::string line = std::move(line_);
            line_.clear();
            TakeLine(line, lineEnding);
        }
        lineStart_ = consumed_;
    }
    FlushText();
}

void ReceiverDumpReader::Pass(std::string_view line, std::string_view ending)
{
    text_ += line;
    text_ += ending;
}

void ReceiverDumpReader::FlushHeld()
{
    text_ += held_;
    held_.clear();
}

void ReceiverDumpReader::FlushText()
{
    if (!text_.empty() && output_.text)
        output_.text(text_);
    text_.clear();
}

void ReceiverDumpReader::TakeLine(std::string_view line, std::string_view ending)
{
    switch (state_) {
    case State::kText:
        if (line == kOldBanner || line == kNewBanner) {
            state_ = State::kBanner;
            modern_ = line == kNewBanner;
            held_.assign(line);
            held_ += ending;
            dumpLine_ = lineNumber_;
            dumpOffset_ = lineStart_;
            return;
        }
        Pass(line, ending);
        return;
    case State::kBanner:
        if (TakeLengthLine(line, ending))
            return;
        // The metadata line "()"; anything more and this was no dump.
        if (held_.find('\n') == held_.size() - 1 && !ReadDumpLine(line, bytes_)) {
            held_ += line;
            held_ += ending;
            return;
        }
        FlushHeld();
        state_ = State::kText;
        TakeLine(line, ending);
        return;
    case State::kTranslating:
        if (line == "pdu vector contents = " || line == "pdu vector contents =") {
            Pass("contents = ", ending);
        } else if (IsTerminator(line)) {
            Pass(kOldTerminator, ending);
            state_ = State::kText;
        } else {
            Pass(line, ending);
            if (!ReadDumpLine(line, bytes_))
                state_ = State::kText; // a dump cut short: the rest is ordinary text
        }
        return;
    case State::kWholeFrame:
        if (line.starts_with("contents =") || line.starts_with("pdu vector contents =")
            || (bytes_.size() < kWholeFrame && ReadDumpLine(line, bytes_, true)))
            return;
        if (IsTerminator(line) && bytes_.size() == kWholeFrame) {
            Frame frame;
            frame.bytes = std::move(bytes_);
            frame.line = dumpLine_;
            frame.offset = dumpOffset_;
            bytes_.clear();
            FlushText();
            if (output_.frame)
                output_.frame(std::move(frame));
            state_ = State::kText;
            return;
        }
        ++cutDumps_;
        bytes_.clear();
        state_ = State::kText;
        TakeLine(line, ending);
        return;
    case State::kSkipping:
        if (IsTerminator(line))
            state_ = State::kText;
        else if (line == kOldBanner || line == kNewBanner) {
            state_ = State::kText;
            TakeLine(line, ending);
        } else
            Pass(line, ending);
        return;
    }
}

bool ReceiverDumpReader::TakeLengthLine(std::string_view line, std::string_view ending)
{
    std::size_t length = 0;
    bool modern = false, disabled = false;
    if (!ReadLength(line, length, modern, disabled) || modern != modern_)
        return false;
    bytes_.clear();
    if (disabled) {
        ++withoutBytes_;
        held_.clear();
        state_ = State::kSkipping;
    } else if (length == kWholeFrame) {
        held_.clear();
        state_ = State::kWholeFrame;
    } else if (modern) {
        // The 3.7 text of the same dump: its banner, the metadata line as it was, the length.
        const std::size_t metadata = held_.find('\n') + 1;
        std::string translated(kOldBanner);
        translated += ending;
        translated += std::string_view(held_).substr(metadata);
        translated += "pdu_length = " + std::to_string(length);
        translated += ending;
        held_ = std::move(translated);
        FlushHeld();
        state_ = State::kTranslating;
    } else {
        FlushHeld();
        Pass(line, ending);
        state_ = State::kText;
    }
    return true;
}

void ReceiverDumpReader::Finish()
{
    if (crLineWaits_ || !line_.empty()) {
        const std::string line = std::move(line_);
        line_.clear();
        ++lineNumber_;
        TakeLine(line, crLineWaits_ ? "\r" : "");
    }
    crLineWaits_ = false;
    pendingCr_ = false;
    if (state_ == State::kWholeFrame)
        ++cutDumps_;
    FlushHeld();
    FlushText();
    CountNotice(withoutBytes_, "frame dump was printed without its bytes and was skipped.",
        "frame dumps were printed without their bytes and were skipped.");
    CountNotice(cutDumps_, "dump of a whole frame ends before its last line and was skipped.",
        "dumps of whole frames end before their last lines and were skipped.");
}

} // namespace quillmoor::frames
