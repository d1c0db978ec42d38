// SPDX-License-Identifier: ISC
#pragma once

#include "ingest/key_index.h"
#include "ingest/line_marks.h"
#include "ingest/log_file.h"
#include "model/record_store.h"
#include "model/window_port.h"

#include <array>
#include <cstdint>
#include <functional>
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
    std::string pointed_; // an Eb/N0 line with its commas turned into points
    std::string scratch_; // a key line with its key removed
};

// Parses a text already in memory, whose lines end in CR or CR LF, as one log file.
void ParseReceiverText(std::string_view text, Model& model, WindowPort& window);

// How ParseReceiverLog reads its file. The defaults serve the program; tests choose other
// block sizes and act between two blocks (a log that grows while it is read).
struct LogReadOptions {
    std::size_t blockSize = kLogBlockSize;
    // Called with every block as it was read, before its lines are parsed.
    std::function<void(std::string_view block)> onBlock;
};

// Parses the log file at `path`, read in large blocks. With `lfEndsLine` every LF ends a line
// as if it had been a CR LF (for logs without any CR LF that are not rewritten on disk).
// A file that cannot be opened gives one pass over an empty line, as an empty file does.
// Returns false when the file could not be opened or read; `error` then says why. The lines
// are exactly those of the bytes read, however they fall into blocks, so the result is that
// of ParseReceiverText over the same bytes.
//
// With `lfEndsLine` and `crLfSeen`, the parse is a guess that the log holds no CR LF pair: it
// stops at the block where one shows, sets *crLfSeen and leaves the end-of-file steps undone;
// what it stored must then be discarded and the log read again without `lfEndsLine`.
bool ParseReceiverLog(const std::string& path, Model& model, WindowPort& window,
    bool lfEndsLine = false, std::string* error = nullptr, bool* crLfSeen = nullptr,
    const LogReadOptions& options = {});

} // namespace quillmoor
