// SPDX-License-Identifier: ISC
#include "frames/kiss_file.h"

#include "frames/date_time.h"

namespace quillmoor::frames {

void KissFileReader::Feed(std::string_view bytes)
{
    // Leading blanks are trimmed only until some other byte arrives. A chunk of nothing but blanks
    // leaves started_ false, so the next chunk is trimmed too. Skip counts the trimmed bytes, so
    // frame offsets stay those of the whole stream.
    if (!started_) {
        // Blank bytes before the first FEND (a capture that begins with a line feed) are
        // looked past, as recognition does.
        const std::size_t first = std::min(bytes.find_first_not_of(" \t\r\n"), bytes.size());
        kiss_.Skip(first);
        bytes.remove_prefix(first);
        started_ = !bytes.empty();
    }
    const std::span<const std::uint8_t> data(
        reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    kiss_.Feed(data,
        [this](std::span<const std::uint8_t> frame, std::uint64_t offset) { Take(frame, offset); });
}

namespace {

// Whether a frame's length alone says which style of file it stands in.
bool TellsStyle(std::span<const std::uint8_t> frame)
{
    return frame.size() == 223 || (frame.size() == 224 && frame[0] == 0x00)
        || (frame.size() == 9 && frame[0] == 0x09);
}

} // namespace

void KissFileReader::Take(std::span<const std::uint8_t> frame, std::uint64_t offset)
{
    if (style_ != Style::kUnknown) {
        Emit(frame, offset);
        return;
    }
    // The frame is copied because the span points into the splitter's buffer, which is cleared as
    // soon as this callback returns.
    held_.push_back({{frame.begin(), frame.end()}, offset});
    // Held frames wait until kStyleFrames have come, or, with settleEarly_, until one frame's
    // length alone decides.
    if (held_.size() >= kStyleFrames || (settleEarly_ && TellsStyle(frame)))
        Settle();
}

void KissFileReader::Settle()
{
    if (style_ == Style::kUnknown) {
        std::size_t plain = 0, commands = 0;
        for (const Held& frame : held_) {
            const std::size_t size = frame.bytes.size();
            if (size == 223)
                ++plain;
            else if ((size == 224 && frame.bytes[0] == 0x00)
                || (size == 9 && frame.bytes[0] == 0x09))
                ++commands;
        }
        // A vote over the held frames, where a tie (including none of either kind) goes to kPlain.
        // Three 223-byte frames against two 224-byte ones starting 0x00 give kPlain.
        style_ = commands > plain ? Style::kCommandBytes : Style::kPlain;
    }
    std::vector<Held> held = std::move(held_);
    // A moved-from vector is valid but unspecified, so it is emptied explicitly.
    held_.clear();
    for (const Held& frame : held)
        Emit(frame.bytes, frame.offset);
}

void KissFileReader::Emit(std::span<const std::uint8_t> bytes, std::uint64_t offset)
{
    Frame frame;
    frame.offset = offset;
    if (style_ == Style::kCommandBytes) {
        const std::uint8_t command = bytes[0];
        // A 9-byte frame carries 8 big-endian bytes of milliseconds: 00 00 00 00 00 00 03 E8 gives
        // 1000. Command 0x09 frames of any other length are skipped uncounted.
        if (command == 0x09) {
            if (bytes.size() == 9) {
                std::uint64_t milliseconds = 0;
                for (std::size_t i = 1; i < 9; ++i)
                    milliseconds = milliseconds << 8 | bytes[i];
                // Beyond the year 9999 a time is no time.
                if (milliseconds < 253402300800000ULL)
                    timestamp_ = static_cast<std::int64_t>(milliseconds);
                else
                    timestamp_.reset();
            }
            return;
        }
        // Only a low nibble of 0 marks data; any other command is counted for Finish's notice.
        if ((command & 0x0F) != 0) {
            ++otherCommands_;
            return;
        }
        bytes = bytes.subspan(1);
        if (bytes.empty())
            return; // a command byte alone carries no frame
        // The offset moves past the command byte to the frame's own first byte.
        frame.offset += 1;
        if (timestamp_)
            frame.receiveTime = DateTimeText(*timestamp_);
        // A timestamp stamps only the data frame right after it; a later data frame without its
        // own timestamp gets no time.
        timestamp_.reset();
    } else if (now_) {
        frame.receiveTime = now_();
    }
    frame.bytes.assign(bytes.begin(), bytes.end());
    if (output_.frame)
        output_.frame(std::move(frame));
}

void KissFileReader::Finish()
{
    // Settle flushes frames still held even when fewer than kStyleFrames came.
    Settle();
    if (kiss_.Pending() > 0)
        Notice("The last frame has no closing FEND (the capture ends inside it) and was not read.");
    const std::string longer = std::to_string(kiss_.maxFrame()) + " bytes";
    CountNotice(kiss_.dropped(), "frame longer than " + longer + " was dropped.",
        "frames longer than " + longer + " were dropped.");
    CountNotice(otherCommands_, "KISS frame with a command other than data was skipped.",
        "KISS frames with commands other than data were skipped.");
}

} // namespace quillmoor::frames
