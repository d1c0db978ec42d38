// SPDX-License-Identifier: ISC
#pragma once

#include "base/files.h"
#include "ingest/line_splitter.h"
#include "ingest/parser.h"
#include "model/model.h"
#include "present/window_port.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace quillmoor::ingest {

// How far a log has been read: the file it was, the bytes read, and whether a line is held
// back because its end has not been read yet.
struct LogPosition {
    base::FileIdentity file;
    std::uint64_t offset = 0;
    bool partialLine = false;
};

// One log read by the receiver log parser, resumably: each Read goes on from where the last
// stopped, so a log that grows can be read again for only what was appended. A partial last
// line is held back until its line end arrives or Finish is called.
class LogReader {
public:
    // With `lfEndsLine` every LF ends a line as if it had been a CR LF.
    LogReader(model::Model& model, present::WindowPort& window, bool lfEndsLine)
        : model_(model)
        , parser_(model, window)
        , splitter_(lfEndsLine)
        , lfEndsLine_(lfEndsLine)
    {
    }

    struct ReadOptions {
        base::BlockReadOptions blocks; // offset and identity are set by the reader
        // Called with every block as it was read, before its lines are parsed.
        std::function<void(std::string_view block)> onBlock;
        // Bytes in each piece handed to the splitter; 0 hands over whole blocks.
        std::size_t sliceSize = 0;
        // Polled after every line (only when slices are set) and after every slice.
        std::function<bool()> stopRequested;
        // Called after every slice with the bytes of it.
        std::function<void(std::size_t bytes)> onSlice;
        // Stops at the block where a CR LF pair shows while every LF ends a line.
        bool stopOnCrLf = false;
    };

    enum class Status { kRead, kStopped, kFailed };

    // The name the captured frames give as their source: Read sets the path it reads; a reader
    // that is fed names its stream with this.
    void SetSourceName(std::string_view name)
    {
        parser_.SetSource(model_.captures.Source(name));
        sourceName_ = name;
    }

    // Skips lines longer than `maxLine` bytes past their end (the default is kDefaultMaxLine),
    // telling `notice` of each in a sentence that names the log, the line and its first byte.
    void SetMaxLine(std::uint64_t maxLine, std::function<void(const std::string& text)> notice);

    // Reads the file from the position reached so far to its current end.
    Status Read(const std::string& path, const ReadOptions& options, std::string* error);

    // Hands over bytes read elsewhere (a descriptor the caller holds, standard input) as if
    // they were the next bytes of the file, and counts them into the offset.
    void Feed(std::string_view bytes);

    // For a log that is still being written: every LF ends a line until the first CR LF pair
    // shows, and from that pair on only CR and CR LF do. Whether a pair will ever come cannot
    // be known while the log grows, so this reads a log in the receiver's usual LF-only form
    // and a CR LF log exactly as one read of the finished file would. A log that mixes them
    // (lone LFs before its first pair) differs: the lines before the pair stay cut at every
    // LF, where one read of the finished file would keep those LFs inside their lines. Set
    // before any byte is read; the reader must have been made with `lfEndsLine`.
    void SwitchToCrLfAtFirstPair() { untilCrLf_ = true; }

    // Hands over one block read by the caller from a source that cannot be opened again by
    // its path (a pipe, standard input), as Read does with each block it reads; the
    // position's offset grows by the bytes handed over. Returns kStopped when
    // `stopRequested` said so, kRead otherwise; `stopOnCrLf` is left to the caller, who sees
    // SawCrLf.
    Status Feed(std::string_view block, const ReadOptions& options);

    // Hands over the held partial line (or the one empty line of an empty log) and does the
    // end-of-file steps: scroll range, counter, channel 0 selected. When `stopRequested` says
    // so after that line, the steps are left undone and it returns false.
    bool Finish(const std::function<bool()>& stopRequested = {});

    const LogPosition& position() const { return position_; }
    bool SawCrLf() const { return splitter_.SawCrLf(); }
    // Whether an LF without a CR before it went by while only CR and CR LF end lines: such an
    // LF stays inside its line.
    bool SawLoneLf() const { return sawLoneLf_; }

private:
    void LookForLoneLf(std::string_view block);
    template <typename OnLine> void FeedPiece(std::string_view piece, OnLine& onLine);

    // Parses one block; returns false when reading should stop, with `stopped` set when a
    // stop was requested.
    bool FeedBlock(std::string_view block, const ReadOptions& options, bool& stopped);

    model::Model& model_;
    ReceiverLogParser parser_;
    LineSplitter splitter_;
    LogPosition position_;
    bool lfEndsLine_;
    bool sawLoneLf_ = false;
    bool scanLastWasCr_ = false; // the last byte the lone-LF scan saw was a CR
    bool untilCrLf_ = false;
    bool lastWasCr_ = false; // the last byte fed was a CR
    std::string sourceName_;
};

} // namespace quillmoor::ingest
