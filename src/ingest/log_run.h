// SPDX-License-Identifier: ISC
#pragma once

#include "base/files.h"
#include "ingest/line_splitter.h"
#include "ingest/parser.h"
#include "model/model.h"
#include "model/window_port.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace quillmoor {

// List3: the full paths of the latest choice of logs, always in parsing order (ascending,
// letter case ignored). A cancelled choice leaves it as it was, so the same logs are parsed
// again.
class LogList {
public:
    void Replace(std::vector<std::string> paths);
    const std::vector<std::string>& paths() const { return paths_; }

private:
    std::vector<std::string> paths_;
};

// How a run treats a log that holds no CR LF pair at all.
enum class LfOnlyLogs {
    // Rewritten on disk with CR LF line ends (safely, through a temporary file), then parsed:
    // the window's open command.
    kRewrite,
    // Read with every LF ending a line, the file left as it is: the command-line tool.
    kReadAsLines,
};

// What a run needs of whoever drives it; every hook may be left empty.
struct LogRunHooks {
    // The status line shows the log about to be prepared and parsed.
    std::function<void(const std::string& path)> showPath;
    // A yield to the window's event processing before each log, and every few megabytes
    // (and every 10 ms of waiting for the disk) while an LF-only log is scanned and rewritten.
    std::function<void()> yield;
    // Polled after every line: true once the program is ending.
    std::function<bool()> stopRequested;
    // Something the user should know about a log that is no failure: why it was read without
    // rewriting, or that its lone LFs were not taken as line ends. `text` is a whole sentence
    // that names the log.
    std::function<void(const std::string& path, const std::string& text)> notice;
    // An LF-only log was rewritten on disk with CR LF line ends, before it is parsed.
    std::function<void(const std::string& path)> rewritten;
    // A log was parsed to its end (the end-of-file steps done).
    std::function<void(const std::string& path)> finished;
    // Bytes of the whole list parsed so far, and the total; first called with 0 before any
    // log is read.
    std::function<void(std::uint64_t done, std::uint64_t total)> progress;
};

enum class LogRunResult {
    kCompleted, // every log was prepared and parsed
    kFailed, // a log could not be read or rewritten; `failure` says which and why
    kStopped, // the program is ending; the log in hand was left half-parsed
};

// How far a log has been read: the file it was, the bytes read, and whether a line is held
// back because its end has not been read yet.
struct LogPosition {
    FileIdentity file;
    std::uint64_t offset = 0;
    bool partialLine = false;
};

// One log read by the receiver log parser, resumably: each Read goes on from where the last
// stopped, so a log that grows can be read again for only what was appended. A partial last
// line is held back until its line end arrives or Finish is called.
class LogReader {
public:
    // With `lfEndsLine` every LF ends a line as if it had been a CR LF.
    LogReader(Model& model, WindowPort& window, bool lfEndsLine)
        : parser_(model, window)
        , splitter_(lfEndsLine)
        , lfEndsLine_(lfEndsLine)
    {
    }

    struct ReadOptions {
        BlockReadOptions blocks; // offset and identity are set by the reader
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

    ReceiverLogParser parser_;
    LineSplitter splitter_;
    LogPosition position_;
    bool lfEndsLine_;
    bool sawLoneLf_ = false;
    bool scanLastWasCr_ = false; // the last byte the lone-LF scan saw was a CR
    bool untilCrLf_ = false;
    bool lastWasCr_ = false; // the last byte fed was a CR
};

// Prepares and parses logs in order: for each, the status line shows it, the window gets a
// yield, its line ends are settled as `lfOnly` says, then the parser reads it in slices, so
// progress is reported and a stop noticed without scanning the rest of a large log. A log
// that cannot be read or rewritten ends the run there: the logs before it stay parsed, it
// and the later ones are not. `failure` then reads "cannot read PATH: REASON" or "cannot
// rewrite PATH with CR LF line ends: REASON".
class LogRun {
public:
    LogRun(Model& model, WindowPort& window, LfOnlyLogs lfOnly, HexdumpRewind* rewind = nullptr)
        : model_(model)
        , window_(window)
        , lfOnly_(lfOnly)
        , rewind_(rewind)
    {
    }

    // Lets the run read streams as logs: "-" for standard input, pipes, FIFOs, process
    // substitution, devices (IsStreamPath). Only the command-line tool asks for it: the
    // window must not wait on a pipe or read a device that never ends. Needs `rewind`, since
    // a stream read on the guess that it holds no CR LF pair cannot be read again from its
    // start: its bytes are copied to an unnamed temporary file for that. A stream is read in
    // blocks of `blockSize` bytes (the first one decides its line ends).
    void ReadStreams(bool on, std::size_t blockSize = kLogBlockSize)
    {
        streams_ = on;
        streamBlockSize_ = std::max<std::size_t>(blockSize, 1);
    }

    LogRunResult Run(
        const std::vector<std::string>& paths, const LogRunHooks& hooks, std::string* failure);

private:
    LogRunResult ParseOne(const std::string& path, const LogRunHooks& hooks, std::uint64_t total,
        std::uint64_t& done, std::string* failure);
    bool DecideLineEnds(const std::string& path, const LogRunHooks& hooks, bool& lfEndsLine,
        bool& guess, std::string* failure);
    LogRunResult ParseStream(const std::string& path, const LogRunHooks& hooks, std::uint64_t total,
        std::uint64_t& done, std::string* failure);
    LogReader::ReadOptions SliceOptions(
        const LogRunHooks& hooks, std::uint64_t total, std::uint64_t& done);

    Model& model_;
    WindowPort& window_;
    LfOnlyLogs lfOnly_;
    HexdumpRewind* rewind_;
    bool streams_ = false;
    std::size_t streamBlockSize_ = kLogBlockSize;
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
struct LogReadOptions {
    std::size_t blockSize = kLogBlockSize;
    // Called with every block as it was read, before its lines are parsed.
    std::function<void(std::string_view block)> onBlock;
};
bool ParseReceiverLog(const std::string& path, Model& model, WindowPort& window,
    bool lfEndsLine = false, std::string* error = nullptr, bool* crLfSeen = nullptr,
    const LogReadOptions& options = {});

} // namespace quillmoor
