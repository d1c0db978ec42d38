// SPDX-License-Identifier: ISC
#pragma once

#include "base/byte_buffer.h"
#include "ingest/key_index.h"
#include "ingest/line_marks.h"
#include "model/model.h"
#include "model/window_port.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace quillmoor {

// Turns receiver log lines into records, Eb/N0 readings, frame dumps and the message label.
// One instance parses one file: the frame buffer and frame length start fresh with it, while
// everything in the model carries over from file to file.
class ReceiverLogParser {
public:
    static constexpr std::size_t kFrameBufferSize = 513;
    // The longest time stamp kept from a tracking or time-stamp line; real ones have some 20
    // characters, and a line of megabytes must not be copied into a thousand records.
    static constexpr std::size_t kMaxTimestampLength = 256;

    ReceiverLogParser(Model& model, WindowPort& window)
        : model_(model)
        , window_(window)
    {
    }

    // Applies every line test in order. Decimal commas of an Eb/N0 line become points, and
    // the later tests of that line see the changed text.
    void ParseLine(std::string_view line);
    // The same, with the line's marks already found (LineSplitter finds them).
    void ParseLine(std::string_view line, const LineMarks& marks);

    // The end-of-file steps: scroll range from wodCount, counter text, channel 0 selected.
    void Finish();

private:
    // The receiver's usual hex dump line, read directly; false when the line has another form.
    bool CaptureHexPairs(std::string_view line);
    void CaptureHexDump(std::string_view line);
    void ApplyKeys(
        std::string_view line, int firstChannel, int endChannel, const KeyMatches& matches);

    Model& model_;
    WindowPort& window_;
    std::array<std::uint8_t, kFrameBufferSize> frameBuffer_ {};
    std::int16_t frameLength_ = 0;
    std::string dump_;
    ByteBuffer pointed_; // an Eb/N0 line with its commas turned into points
    std::string scratch_; // a key line with its key removed
};

// Parses a text already in memory, whose lines end in CR or CR LF, as one log file.
void ParseReceiverText(std::string_view text, Model& model, WindowPort& window);

} // namespace quillmoor
