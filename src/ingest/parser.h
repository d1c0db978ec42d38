// SPDX-License-Identifier: ISC
#pragma once

#include "ingest/key_index.h"
#include "ingest/line_fields.h"
#include "ingest/line_marks.h"
#include "model/model.h"
#include "present/window_port.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quillmoor::ingest {

// Turns receiver log lines into records, Eb/N0 readings, frame dumps and the message label.
// One instance parses one file: the frame buffer and frame length start fresh with it, while
// everything in the model carries over from file to file.
class ReceiverLogParser {
public:
    static constexpr std::size_t kFrameBufferSize = std::tuple_size_v<FrameBuffer>;
    // The longest time stamp kept from a tracking or time-stamp line; real ones have some 20
    // characters, and a line of megabytes must not be copied into a thousand records.
    static constexpr std::size_t kMaxTimestampLength = 256;

    // How lines of unusual length are read. A log whose lone LFs end no line can hold lines of
    // hundreds of megabytes; they must cost no more than their bytes, and the window must not
    // freeze while one is read.
    struct LongLines {
        // A longer line is never copied whole: its numbers are read from the few bytes they
        // span, and its decimal commas are read as points where a number is read.
        std::size_t copyUpTo = 4096;
        // A longer line is searched a piece of this size at a time, while the piece is in the
        // cache; between pieces the window gets its chance and the stop check is asked.
        std::size_t piece = 256 * 1024;
    };

    ReceiverLogParser(model::Model& model, present::WindowPort& window)
        : model_(model)
        , window_(window)
        , takesYields_(window.TakesYields())
    {
    }

    void SetLongLines(const LongLines& longLines) { longLines_ = longLines; }

    // The source the captured frames name as theirs (an index of the model's capture list).
    void SetSource(std::uint32_t source) { source_ = source; }

    // Asked between the pieces of a long line: when it says stop, that line is dropped at
    // once, leaving the model and the window as they were before it. Null asks nothing; the
    // function must outlive its use.
    void SetStopCheck(const std::function<bool()>* stopRequested)
    {
        stopRequested_ = stopRequested;
    }

    // Applies every line test in order. Decimal commas of an Eb/N0 line become points, and
    // the later tests of that line see the changed text.
    void ParseLine(std::string_view line);
    // The same, with the line's marks already found (LineSplitter finds them). Most lines of
    // a log are quiet, and take the short way.
    void ParseLine(std::string_view line, const LineMarks& marks)
    {
        if (marks.quiet && line.size() <= longLines_.piece)
            ParseQuietLine(line);
        else
            ParseMarkedLine(line, marks);
    }

    // What the receiver's dump of an image frame's data field ("pdu_length = N", its hex lines,
    // the closing asterisks) does when parsed, without its text: the frame length becomes N
    // (unless N is beyond a 16-bit length), the dump's first 256 bytes, the only ones whose
    // lines begin with "00", go into the frame buffer, and the buffer up to the frame length is
    // captured as from `origin`. Beyond byte 255 the buffer keeps what it held, as a parse of
    // the text keeps it.
    void TakeImageDump(std::span<const std::uint8_t> data, model::FrameOrigin origin);

    // The end-of-file steps: scroll range from wodCount, counter text, channel 0 selected.
    // The record whose block is still open is finished here for the model's record tap.
    void Finish();

private:
    struct LineTests;

    // Finds which texts a line longer than a piece holds, a piece at a time; false when a
    // stop was asked for meanwhile.
    bool SearchInPieces(std::string_view line, LineTests& tests);
    // The message of a message line: the line without its key, trimmed, without double
    // quotes; false when a stop was asked for while a long one was built.
    bool BuildMessage(std::string_view line, bool pointCommas, std::string& message);
    // Between the pieces of a long line: false when reading should stop.
    bool Pause();

    // ParseLine for a line the splitter found quiet: it holds none of the tested texts.
    void ParseQuietLine(std::string_view line);
    // The parts of a quiet line's reading that few lines need, kept apart so that the many
    // lines that need neither go through a short function.
    [[gnu::noinline]] void ParseQuietLineStart(std::string_view line);
    [[gnu::noinline]] void ApplyQuietKeys(
        model::Store store, std::string_view line, model::TelemetryRecord& record);
    void ParseMarkedLine(std::string_view line, const LineMarks& marks);
    // Fills the record open in `store` from the keys of a line of its block; `keys` holds the
    // line's keys once they were looked for.
    void ApplySectionKeys(model::Store store, std::string_view line, const LineMarks& marks,
        bool pointCommas, std::optional<KeyMatches>& keys);

    // Fills `record` with the values of the keys of `store`'s channels that the line holds.
    void ApplyKeys(model::Store store, std::string_view line, bool pointCommas,
        const KeyMatches& matches, model::TelemetryRecord& record);

    // For the model's record tap: a header opened a record in `store` (the one open before was
    // finished just before it). Past the store's capacity the parser fills its own copy, so
    // the tap still sees the record.
    void OpenedRecord(model::Store store, model::RecordStore<model::TelemetryRecord>& records);
    // The record key lines of `store` fill: the store's current one, or the parser's own copy
    // of a record past the capacity; nullptr when neither.
    model::TelemetryRecord* Filling(
        model::Store store, model::RecordStore<model::TelemetryRecord>& records);
    // Hands the record this parser opened last to the record tap, before a header opens the
    // next one and at the end of the file.
    void FinishOpenRecord();

    model::Model& model_;
    present::WindowPort& window_;
    const bool takesYields_; // false: the window has no events, so no call after each line
    LongLines longLines_;
    const std::function<bool()>* stopRequested_ = nullptr;
    FrameBuffer frameBuffer_ {};
    std::int16_t frameLength_ = 0;
    std::uint32_t source_ = 0;
    std::uint64_t line_ = 0; // lines parsed so far, the one in hand included
    std::string pointed_; // a short Eb/N0 line with its commas turned into points
    std::string scratch_; // the text a number is read from, when it had to be pieced together
    // The telemetry record this parser opened and has not yet finished for the record tap,
    // and the copy that key lines fill once its store is full.
    std::optional<model::Store> openRecord_;
    bool openPastCapacity_ = false;
    model::TelemetryRecord pastCapacity_;
};

// Parses a text already in memory, whose lines end in CR or CR LF, as one log file.
void ParseReceiverText(std::string_view text, model::Model& model, present::WindowPort& window,
    const ReceiverLogParser::LongLines& longLines = {});

} // namespace quillmoor::ingest
