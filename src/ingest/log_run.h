// SPDX-License-Identifier: ISC
#pragma once

#include "base/files.h"
#include "frames/container.h"
#include "frames/frame.h"
#include "frames/frame_decoder.h"
#include "ingest/log_reader.h"
#include "model/model.h"
#include "present/window_port.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace quillmoor::ingest {

class FrameRoute;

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
    // A line longer than the run's limit was skipped past its end: `text` names the log, the
    // line and its first byte. Without it the notice hook is told.
    std::function<void(const std::string& path, const std::string& text)> longLine;
    // Whether a log is being followed as well: such a log is read as it is, never rewritten,
    // since a writer may be adding to it and the follow holds it open.
    std::function<bool(const std::string& path)> followed;
    // An LF-only log was rewritten on disk with CR LF line ends, before it is parsed.
    std::function<void(const std::string& path)> rewritten;
    // A log was parsed to its end (the end-of-file steps done).
    std::function<void(const std::string& path)> finished;
    // Bytes of the whole list parsed so far, and the total; first called with 0 before any
    // log is read.
    std::function<void(std::uint64_t done, std::uint64_t total)> progress;
    // What a container's reader says about a file of frames (what it skipped, and that
    // nothing could be read from it): `text` is a whole sentence that names the file. Without
    // it the notice hook is told.
    std::function<void(const std::string& path, const std::string& text)> containerNotice;
    // A beacon report of a beacon archive, as the line a decoder program prints for it. Without
    // it such reports are counted in a notice.
    std::function<void(frames::BeaconRow&& row)> beacon;
};

enum class LogRunResult {
    kCompleted, // every log was prepared and parsed
    kFailed, // a log could not be read or rewritten; `failure` says which and why
    kStopped, // the program is ending; the log in hand was left half-parsed
};

// Prepares and parses logs in order: for each, the status line shows it, the window gets a
// yield, its line ends are settled as `lfOnly` says, then the parser reads it in slices, so
// progress is reported and a stop noticed without scanning the rest of a large log. A log
// that cannot be read or rewritten ends the run there: the logs before it stay parsed, it
// and the later ones are not. `failure` then reads "cannot read PATH: REASON" or "cannot
// rewrite PATH with CR LF line ends: REASON".
class LogRun {
public:
    // With `guessLineEnds`, a log read without rewriting is parsed on the guess that it holds
    // no CR LF pair, and parsed again should one show; the guess is undone in the model (its
    // records and captured frames) and the message label. Only for a window that keeps no
    // frames of its own, such as the headless one; without it the run scans every log first.
    LogRun(model::Model& model, present::WindowPort& window, LfOnlyLogs lfOnly,
        bool guessLineEnds = false)
        : model_(model)
        , window_(window)
        , lfOnly_(lfOnly)
        , guessLineEnds_(guessLineEnds)
    {
    }

    // Lets the run read streams as logs: "-" for standard input, pipes, FIFOs, process
    // substitution, devices (IsStreamPath). Only the command-line tool asks for it: the
    // window must not wait on a pipe or read a device that never ends. Needs `guessLineEnds`, since
    // a stream read on the guess that it holds no CR LF pair cannot be read again from its
    // start: its bytes are copied to an unnamed temporary file for that. A stream is read in
    // blocks of `blockSize` bytes (the first one decides its line ends).
    void ReadStreams(bool on, std::size_t blockSize = base::kLogBlockSize)
    {
        streams_ = on;
        streamBlockSize_ = std::max<std::size_t>(blockSize, 1);
    }

    // With `guessLineEnds`, a log read on the guess that it holds no CR LF pair is also looked
    // through for one on a second thread while it is parsed. Once the whole file is known to
    // hold none, the guess stands: the model's mark goes (its record tap lets the records
    // go) and the rest is read as if a scan had settled the line ends before the parse, which
    // is what an importer needs that hands records on before the end of a large log.
    void SettleGuessesByScan(bool on) { settleByScan_ = on; }

    // Lines longer than `maxLine` bytes are skipped past their end, each told in a notice
    // (kDefaultMaxLine unless set).
    void SetMaxLine(std::uint64_t maxLine) { maxLine_ = maxLine; }

    LogRunResult Run(
        const std::vector<std::string>& paths, const LogRunHooks& hooks, std::string* failure);

    // The files told containers of frames that gave nothing (no frame, no beacon report, no
    // text), in the order read; each was told in a notice.
    const std::vector<std::string>& emptyContainers() const { return emptyContainers_; }

private:
    // Prepares and parses one log of the run: its line ends settled, then read by a LogReader
    // in slices; the end-of-file steps follow unless a stop came first.
    LogRunResult ParseReceiverLog(const std::string& path, const LogRunHooks& hooks,
        std::uint64_t total, std::uint64_t& done, std::string* failure);
    bool DecideLineEnds(const std::string& path, const LogRunHooks& hooks, bool& lfEndsLine,
        bool& guess, std::string* failure);
    LogRunResult ParseStream(const std::string& path, const LogRunHooks& hooks, std::uint64_t total,
        std::uint64_t& done, std::string* failure);
    LogReader::ReadOptions SliceOptions(
        const LogRunHooks& hooks, std::uint64_t total, std::uint64_t& done);
    // Sets the run's line limit on a reader of `path`; a line read twice (the guess undone) is
    // told once.
    void LimitLines(LogReader& reader, const std::string& path, const LogRunHooks& hooks);
    // Reads a file of frames (any container the frame route reads) into the model; such a
    // file is never rewritten.
    LogRunResult ParseContainer(const std::string& path, frames::ContainerKind kind,
        const LogRunHooks& hooks, std::uint64_t total, std::uint64_t& done, std::string* failure);

    // The end of a file of frames: what waited for it, and the notices on what was skipped.
    void FinishContainer(const std::string& path, frames::ContainerKind kind,
        frames::ContainerReader& reader, FrameRoute& route, const LogRunHooks& hooks);

    model::Model& model_;
    present::WindowPort& window_;
    LfOnlyLogs lfOnly_;
    bool guessLineEnds_;
    bool streams_ = false;
    bool settleByScan_ = false;
    std::size_t streamBlockSize_ = base::kLogBlockSize;
    std::uint64_t maxLine_ = kDefaultMaxLine;
    std::set<std::string> toldLongLines_;
    std::vector<std::string> emptyContainers_;
    // One receiver's packet decoders for all files of the run.
    frames::FrameDecoder frameDecoder_ {{.dumpImages = false, .headerBlocks = false}};
};

} // namespace quillmoor::ingest
