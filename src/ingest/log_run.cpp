// SPDX-License-Identifier: ISC
#include "ingest/log_run.h"

#include "frames/date_time.h"
#include "frames/kiss_file.h"
#include "frames/receiver_dumps.h"
#include "ingest/frame_route.h"
#include "ingest/log_file.h"
#include "ingest/log_reader.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace quillmoor::ingest {
namespace {

// Lines are handed to the parser in slices of this size, so progress can be reported
// and a stop noticed without scanning the rest of a large log.
constexpr std::size_t kSliceSize = 64 * 1024;

std::uint64_t TotalSize(const std::vector<std::string>& paths)
{
    std::uint64_t total = 0;
    for (const std::string& path : paths) {
        std::error_code error;
        const std::uintmax_t size = std::filesystem::file_size(path, error);
        if (!error)
            total += size;
    }
    return total;
}

// Looks through a log for a CR LF pair on a thread of its own, from its start to its end as
// it is when the scan reaches it. Reading a file out of the page cache and testing it for
// pairs runs at memory speed, far ahead of the parse of the same bytes.
class PairScan {
public:
    // Nothing when no thread can be started; the parse then keeps its guess to the end.
    static std::unique_ptr<PairScan> Start(const std::string& path)
    {
        auto scan = std::unique_ptr<PairScan>(new PairScan());
        try {
            scan->thread_ = std::thread([scan = scan.get(), path] {
                // A scan that cannot finish (no memory for its block) settles nothing.
                try {
                    scan->Run(path);
                } catch (const std::exception&) {
                }
            });
        } catch (const std::system_error&) {
            return nullptr;
        }
        return scan;
    }
    ~PairScan()
    {
        stop_.store(true, std::memory_order_relaxed);
        if (thread_.joinable())
            thread_.join();
    }
    PairScan(const PairScan&) = delete;
    PairScan& operator=(const PairScan&) = delete;

    // Whether the whole of `file` was read and held no pair: it must be the file the parse
    // reads, not another one moved to its path meanwhile.
    bool FoundNone(const base::FileIdentity& file) const
    {
        return foundNone_.load(std::memory_order_acquire) && identity_.SameFile(file);
    }

private:
    PairScan() = default;

    void Run(const std::string& path)
    {
        bool lastWasCr = false;
        bool pair = false;
        base::BlockReadOptions options;
        options.identity = &identity_;
        // One block after the other: a thread reading ahead would only take the core the
        // parse and whoever takes its records need.
        options.readAheadFrom = std::numeric_limits<std::uint64_t>::max();
        std::string error;
        const bool read = base::ReadLogBlocks(
            path,
            [&](std::string_view block) {
                if (stop_.load(std::memory_order_relaxed))
                    return false;
                pair = HasCrLfAfter(block, lastWasCr);
                return !pair;
            },
            &error, options);
        // The identity is written before the flag is, and read after it.
        if (read && !pair && !stop_.load(std::memory_order_relaxed))
            foundNone_.store(true, std::memory_order_release);
    }

    std::atomic<bool> stop_ {false};
    std::atomic<bool> foundNone_ {false};
    base::FileIdentity identity_;
    std::thread thread_;
};

void SetFailure(std::string* failure, std::string text)
{
    if (failure)
        *failure = std::move(text);
}

// Tells a receiver log's dump reader and the route after it how the log's lines end.
void SetDumpLineEnds(frames::ContainerReader& reader, FrameRoute& route, bool lfEndsLine)
{
    static_cast<frames::ReceiverDumpReader&>(reader).SetLfEndsLine(lfEndsLine);
    route.SetTextLfEndsLine(lfEndsLine);
}

} // namespace

bool LogRun::DecideLineEnds(const std::string& path, const LogRunHooks& hooks, bool& lfEndsLine,
    bool& guess, std::string* failure)
{
    std::string error;
    const auto cannotRead = [&] {
        SetFailure(failure, "cannot read " + path + ": " + error);
        return false;
    };
    lfEndsLine = false;
    guess = false;
    if (lfOnly_ == LfOnlyLogs::kRewrite || !guessLineEnds_) {
        // The log is never held whole: a scan decides whether it needs CR LF line ends and the
        // rewrite converts it block by block.
        LineEnds lineEnds;
        if (!ScanLineEnds(path, lineEnds, &error, hooks.yield))
            return cannotRead();
        if (lineEnds.hasCrLf || !lineEnds.hasLf)
            return true;
        if (lfOnly_ == LfOnlyLogs::kReadAsLines) {
            lfEndsLine = true;
            return true;
        }
        // A log that may not be rewritten is read with every LF ending a line, which gives
        // the records the rewritten log would have given.
        std::string why
            = hooks.followed && hooks.followed(path) ? "it is being followed" : std::string();
        if (why.empty())
            why = WhyNotRewrite(path, lineEnds);
        if (!why.empty()) {
            lfEndsLine = true;
            if (hooks.notice)
                hooks.notice(path, path + " was read without rewriting because " + why);
            return true;
        }
        const RewriteOutcome outcome = RewriteLogWithCrLf(path, &error, hooks.yield);
        if (outcome == RewriteOutcome::kLeft) {
            lfEndsLine = true;
            if (hooks.notice)
                hooks.notice(path, path + " was read without rewriting because " + error);
            return true;
        }
        if (outcome == RewriteOutcome::kFailed) {
            SetFailure(failure, "cannot rewrite " + path + " with CR LF line ends: " + error);
            return false;
        }
        if (hooks.rewritten)
            hooks.rewritten(path);
        return true;
    }
    // Read without a rewrite, the first block decides most logs. A larger log whose first
    // block holds no pair is parsed on that guess in one pass; only if a pair shows later is
    // what it stored undone and the log read again.
    bool firstHasCrLf = false;
    base::FileIdentity file;
    base::BlockReadOptions options;
    options.identity = &file;
    if (!base::ReadLogBlocks(
            path,
            [&](std::string_view block) {
                firstHasCrLf = HasCrLf(block);
                return false;
            },
            &error, options))
        return cannotRead();
    lfEndsLine = !firstHasCrLf;
    guess = lfEndsLine && file.size > base::kLogBlockSize;
    return true;
}

void LogRun::LimitLines(LogReader& reader, const std::string& path, const LogRunHooks& hooks)
{
    reader.SetMaxLine(maxLine_, [this, path, &hooks](const std::string& text) {
        const auto& tell = hooks.longLine ? hooks.longLine : hooks.notice;
        if (tell && toldLongLines_.insert(text).second)
            tell(path, text);
    });
}

LogReader::ReadOptions LogRun::SliceOptions(
    const LogRunHooks& hooks, std::uint64_t total, std::uint64_t& done)
{
    LogReader::ReadOptions options;
    if (hooks.stopRequested || hooks.progress) {
        options.sliceSize = kSliceSize;
        options.stopRequested = hooks.stopRequested;
        options.onSlice = [this, &hooks, total, &done](std::size_t bytes) {
            done += bytes;
            if (hooks.progress)
                hooks.progress(done, std::max(total, done));
            // A slice may end no line at all (a line of megabytes), so the window gets its
            // chance here as well as after each line.
            window_.Yield();
        };
    }
    return options;
}

LogRunResult LogRun::ParseReceiverLog(const std::string& path, const LogRunHooks& hooks,
    std::uint64_t total, std::uint64_t& done, std::string* failure)
{
    if (streams_ && guessLineEnds_ && base::IsStreamPath(path))
        return ParseStream(path, hooks, total, done, failure);
    // Before anything could rewrite it: a file of frames is read by the frame route.
    if (const frames::ContainerKind kind = RecogniseFile(path);
        kind != frames::ContainerKind::kReceiverLog)
        return ParseContainer(path, kind, hooks, total, done, failure);
    bool lfEndsLine = false;
    bool guess = false;
    if (!DecideLineEnds(path, hooks, lfEndsLine, guess, failure))
        return LogRunResult::kFailed;
    std::string error;
    // The run's outcome for a read that did not go through to the end, or nothing.
    const auto unfinished = [&](LogReader::Status status) -> std::optional<LogRunResult> {
        if (status == LogReader::Status::kStopped)
            return LogRunResult::kStopped;
        if (status == LogReader::Status::kFailed) {
            SetFailure(failure, "cannot read " + path + ": " + error);
            return LogRunResult::kFailed;
        }
        return std::nullopt;
    };

    LogReader::ReadOptions options = SliceOptions(hooks, total, done);

    if (guess) {
        // Parsing only ever adds to the model and replaces the message, so a mark of the model
        // and the message undo the guess.
        std::optional<model::ModelMark> mark(std::in_place, model_);
        const std::string message = window_.Message();
        const std::uint64_t doneBefore = done;
        LogReader reader(model_, window_, true);
        LimitLines(reader, path, hooks);
        options.stopOnCrLf = true;
        const std::unique_ptr<PairScan> scan = settleByScan_ ? PairScan::Start(path) : nullptr;
        const auto plainOnSlice = options.onSlice;
        if (scan) {
            // Asked after every slice: once the scan found no pair in the file, the guess is
            // settled and a pair that shows later (bytes added since) no longer undoes it.
            if (options.sliceSize == 0)
                options.sliceSize = kSliceSize;
            options.onSlice = [&](std::size_t bytes) {
                if (plainOnSlice)
                    plainOnSlice(bytes);
                if (mark && scan->FoundNone(reader.position().file)) {
                    mark.reset();
                    options.stopOnCrLf = false;
                }
            };
        }
        if (const auto result = unfinished(reader.Read(path, options, &error)))
            return *result;
        if (!mark || !reader.SawCrLf())
            return reader.Finish(hooks.stopRequested) ? LogRunResult::kCompleted
                                                      : LogRunResult::kStopped;
        mark->RestoreTo(model_);
        mark.reset();
        options.onSlice = plainOnSlice;
        window_.SetMessage(message);
        done = doneBefore;
        lfEndsLine = false;
        options.stopOnCrLf = false;
    }

    LogReader reader(model_, window_, lfEndsLine);
    LimitLines(reader, path, hooks);
    if (const auto result = unfinished(reader.Read(path, options, &error)))
        return *result;
    if (reader.SawLoneLf() && hooks.notice)
        hooks.notice(
            path, path + " holds CR LF line ends, so its lone LFs were not taken as line ends");
    return reader.Finish(hooks.stopRequested) ? LogRunResult::kCompleted : LogRunResult::kStopped;
}

LogRunResult LogRun::ParseStream(const std::string& path, const LogRunHooks& hooks,
    std::uint64_t total, std::uint64_t& done, std::string* failure)
{
    // A stream is read once. Its first block decides as a file's does: with a CR LF pair in
    // it, only CR and CR LF end lines. Without one, the stream is parsed on the guess that it
    // holds none, and every byte read is copied to an unnamed temporary file; should a pair
    // show later, what the guess stored is undone, the copy parsed again with CR LF rules and
    // the rest of the stream read on from there. The first block is kept in memory, so a
    // stream that ends within it needs no file.
    LogReader::ReadOptions options = SliceOptions(hooks, total, done);
    std::optional<LogReader> reader;
    bool guessing = false;
    std::optional<model::ModelMark> mark;
    std::string message;
    std::uint64_t doneBefore = 0;
    std::string firstBlock;
    std::optional<base::Descriptor> copy;
    std::uint64_t copied = 0;
    bool stopped = false;
    std::string copyError;
    // The copy could not be made (a full or missing temporary folder): the stream is read on,
    // and fails only should a pair show, when the copy would be needed.
    bool copyLost = false;
    bool copyMissed = false; // a pair showed after the copy was lost

    const auto keep = [&](std::string_view block) {
        if (!copy) {
            copy.emplace(base::OpenUnnamedTemporaryFile(&copyError));
            if (copy->get() < 0 || !base::WriteAll(copy->get(), firstBlock)) {
                if (copyError.empty())
                    copyError = std::strerror(errno);
                return false;
            }
            copied = firstBlock.size();
            std::string().swap(firstBlock);
        }
        if (!base::WriteAll(copy->get(), block)) {
            copyError = std::strerror(errno);
            return false;
        }
        copied += block.size();
        return true;
    };
    // Parses the copy again, this time with only CR and CR LF ending lines.
    const auto replay = [&] {
        if (!copy)
            return reader->Feed(firstBlock, options) == LogReader::Status::kRead;
        std::unique_ptr<char[]> buffer(new char[streamBlockSize_]);
        for (std::uint64_t at = 0; at < copied;) {
            const std::size_t want
                = static_cast<std::size_t>(std::min<std::uint64_t>(copied - at, streamBlockSize_));
            const ssize_t got = ::pread(copy->get(), buffer.get(), want, static_cast<off_t>(at));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0) {
                copyError = got < 0 ? std::strerror(errno) : "the copy ended early";
                return false;
            }
            at += static_cast<std::uint64_t>(got);
            if (reader->Feed(std::string_view(buffer.get(), static_cast<std::size_t>(got)), options)
                != LogReader::Status::kRead) {
                stopped = true;
                return false;
            }
        }
        return true;
    };

    // The stream's kind is told by its first bytes, as a file's is: a stream of frames goes
    // through the frame route as it comes, in constant memory; a receiver log takes the road
    // below with its first bytes as its first block.
    std::string head;
    std::optional<frames::ContainerKind> kind;
    std::unique_ptr<FrameRoute> route;
    std::unique_ptr<frames::ContainerReader> container;
    const auto takeLogBlock = [&](std::string_view block) {
        if (!reader) {
            guessing = !HasCrLf(block);
            reader.emplace(model_, window_, guessing);
            reader->SetSourceName(path);
            LimitLines(*reader, path, hooks);
            if (guessing) {
                // Parsing only ever adds to the model and replaces the message, so a mark
                // of the model and the message undo the guess.
                mark.emplace(model_);
                message = window_.Message();
                doneBefore = done;
                firstBlock.assign(block);
            }
        } else if (guessing && !copyLost && !keep(block)) {
            copyLost = true;
            copy.reset();
            std::string().swap(firstBlock);
        }
        if (reader->Feed(block, options) != LogReader::Status::kRead) {
            stopped = true;
            return false;
        }
        if (guessing && reader->SawCrLf()) {
            if (copyLost) {
                copyMissed = true; // copyError says why
                return false;
            }
            mark->RestoreTo(model_);
            window_.SetMessage(message);
            done = doneBefore;
            guessing = false;
            reader.emplace(model_, window_, false);
            reader->SetSourceName(path);
            LimitLines(*reader, path, hooks);
            const bool replayed = replay();
            copy.reset();
            std::string().swap(firstBlock);
            return replayed;
        }
        return true;
    };
    // A receiver log with dumps whose head holds no CR LF pair is copied whole before it is
    // read: whether a pair comes later decides how all of its lines end.
    bool spooling = false;
    bool spoolPair = false;
    bool spoolLastWasCr = false;
    bool spoolFailed = false;
    std::optional<base::Descriptor> spool;
    std::uint64_t spooled = 0;
    std::string spoolError;
    const auto spoolBlock = [&](std::string_view block) {
        if (!base::WriteAll(spool->get(), block)) {
            spoolError = std::strerror(errno);
            return false;
        }
        spooled += block.size();
        if (!spoolPair)
            spoolPair = HasCrLfAfter(block, spoolLastWasCr);
        return true;
    };
    const auto takeFrameBlock = [&](std::string_view block) {
        if (spooling) {
            if (!spoolBlock(block)) {
                spoolFailed = true;
                return false;
            }
        } else {
            container->Feed(block);
        }
        done += block.size();
        if (hooks.progress)
            hooks.progress(done, std::max(total, done));
        if (hooks.yield)
            hooks.yield();
        stopped = hooks.stopRequested && hooks.stopRequested();
        return !stopped;
    };
    // Tells the kind from the head and hands the head on; false when reading should stop.
    const auto decide = [&](bool complete) {
        if (!complete)
            return true;
        kind = frames::RecogniseStart(head, "", true);
        std::string first = std::move(head);
        head.clear();
        if (*kind != frames::ContainerKind::kReceiverLog) {
            route = std::make_unique<FrameRoute>(model_, window_, frameDecoder_, hooks.beacon);
            route->SetSourceName(path);
            container = frames::MakeContainerReader(*kind, route->Output());
            if (*kind == frames::ContainerKind::kKissFile)
                static_cast<frames::KissFileReader&>(*container).StampWith([] {
                    return frames::DateTimeText(frames::NowMilliseconds());
                });
            if (*kind == frames::ContainerKind::kReceiverDumps) {
                if (HasCrLf(first)) {
                    SetDumpLineEnds(*container, *route, false);
                } else {
                    spool.emplace(base::OpenUnnamedTemporaryFile(&spoolError));
                    if (spool->get() < 0) {
                        if (spoolError.empty())
                            spoolError = std::strerror(errno);
                        spoolFailed = true;
                        return false;
                    }
                    spooling = true;
                }
            }
            return takeFrameBlock(first);
        }
        return first.empty() || takeLogBlock(first);
    };

    std::string error;
    const bool read = base::ReadStreamBlocks(
        path,
        [&](std::string_view block) {
            if (!kind) {
                const std::size_t room = frames::kRecogniseHeadBytes
                    - std::min(head.size(), frames::kRecogniseHeadBytes);
                head.append(block.substr(0, room));
                block.remove_prefix(std::min(room, block.size()));
                // A stream is told from as much of its start as a file is, so that both read
                // the same bytes alike; its blocks come filled, so this waits for nothing.
                if (!decide(head.size() >= frames::kRecogniseHeadBytes))
                    return false;
                if (!kind)
                    return true;
            }
            if (block.empty())
                return true;
            return container ? takeFrameBlock(block) : takeLogBlock(block);
        },
        &error, streamBlockSize_);
    if (read && !kind && !stopped && !decide(true))
        return LogRunResult::kStopped;
    if (stopped)
        return LogRunResult::kStopped;
    if (spoolFailed) {
        SetFailure(failure,
            "cannot read " + path + ": cannot keep a copy to read it (" + spoolError + ")");
        return LogRunResult::kFailed;
    }
    if (container) {
        if (!read) {
            SetFailure(failure, "cannot read " + path + ": " + error);
            return LogRunResult::kFailed;
        }
        if (spooling) {
            SetDumpLineEnds(*container, *route, !spoolPair);
            std::unique_ptr<char[]> buffer(new char[streamBlockSize_]);
            for (std::uint64_t at = 0; at < spooled;) {
                const std::size_t want = static_cast<std::size_t>(
                    std::min<std::uint64_t>(spooled - at, streamBlockSize_));
                const ssize_t got
                    = ::pread(spool->get(), buffer.get(), want, static_cast<off_t>(at));
                if (got < 0 && errno == EINTR)
                    continue;
                if (got <= 0) {
                    SetFailure(failure,
                        "cannot read " + path + ": cannot read its copy again ("
                            + (got < 0 ? std::string(std::strerror(errno)) : "it ended early")
                            + ")");
                    return LogRunResult::kFailed;
                }
                at += static_cast<std::uint64_t>(got);
                container->Feed(std::string_view(buffer.get(), static_cast<std::size_t>(got)));
                if (hooks.stopRequested && hooks.stopRequested())
                    return LogRunResult::kStopped;
            }
        }
        FinishContainer(path, *kind, *container, *route, hooks);
        return LogRunResult::kCompleted;
    }
    const bool copyNeeded = copyMissed || (!copyError.empty() && !copyLost);
    if (!read || copyNeeded) {
        SetFailure(failure,
            "cannot read " + path + ": "
                + (read ? "cannot keep a copy to read it again (" + copyError + ")" : error));
        return LogRunResult::kFailed;
    }
    if (!reader)
        reader.emplace(model_, window_, true); // an empty stream, as an empty file
    if (reader->SawLoneLf() && hooks.notice)
        hooks.notice(
            path, path + " holds CR LF line ends, so its lone LFs were not taken as line ends");
    return reader->Finish(hooks.stopRequested) ? LogRunResult::kCompleted : LogRunResult::kStopped;
}

LogRunResult LogRun::ParseContainer(const std::string& path, frames::ContainerKind kind,
    const LogRunHooks& hooks, std::uint64_t total, std::uint64_t& done, std::string* failure)
{
    FrameRoute route(model_, window_, frameDecoder_, hooks.beacon);
    route.SetSourceName(path);
    const std::unique_ptr<frames::ContainerReader> reader
        = frames::MakeContainerReader(kind, route.Output());
    bool stopped = false;
    std::string error;
    if (kind == frames::ContainerKind::kReceiverDumps) {
        // A receiver log's lines end as they would if it were read as a log: a log that holds
        // a CR LF pair anywhere keeps its lone LFs inside its lines.
        LineEnds lineEnds;
        if (!ScanLineEnds(path, lineEnds, &error, hooks.yield)) {
            SetFailure(failure, "cannot read " + path + ": " + error);
            return LogRunResult::kFailed;
        }
        SetDumpLineEnds(*reader, route, !lineEnds.hasCrLf);
    }
    const bool read = base::ReadLogBlocks(
        path,
        [&](std::string_view block) {
            reader->Feed(block);
            done += block.size();
            if (hooks.progress)
                hooks.progress(done, total);
            if (hooks.yield)
                hooks.yield();
            stopped = hooks.stopRequested && hooks.stopRequested();
            return !stopped;
        },
        &error);
    if (stopped)
        return LogRunResult::kStopped;
    if (!read) {
        SetFailure(failure, "cannot read " + path + ": " + error);
        return LogRunResult::kFailed;
    }
    FinishContainer(path, kind, *reader, route, hooks);
    return LogRunResult::kCompleted;
}

void LogRun::FinishContainer(const std::string& path, frames::ContainerKind kind,
    frames::ContainerReader& reader, FrameRoute& route, const LogRunHooks& hooks)
{
    reader.Finish();
    route.Finish();
    const std::string named = path + " (" + std::string(frames::ContainerName(kind)) + "): ";
    const bool empty = route.tookNothing();
    if (empty)
        emptyContainers_.push_back(path);
    if (const auto& tell = hooks.containerNotice ? hooks.containerNotice : hooks.notice) {
        for (const std::string& notice : reader.Notices())
            tell(path, named + notice);
        if (empty)
            tell(path, named + "nothing could be read from it.");
    }
    if (hooks.notice) {
        if (route.unreadBeacons() > 0) {
            const std::uint64_t count = route.unreadBeacons();
            hooks.notice(path,
                path + ": " + std::to_string(count)
                    + (count == 1 ? " beacon report was" : " beacon reports were")
                    + " not read here; the command-line tool reads them");
        }
    }
}

LogRunResult LogRun::Run(
    const std::vector<std::string>& paths, const LogRunHooks& hooks, std::string* failure)
{
    const std::uint64_t total = hooks.progress ? TotalSize(paths) : 0;
    std::uint64_t done = 0;
    if (hooks.progress)
        hooks.progress(0, total);

    for (const std::string& path : paths) {
        if (hooks.showPath)
            hooks.showPath(path);
        if (hooks.yield)
            hooks.yield();
        if (hooks.stopRequested && hooks.stopRequested())
            return LogRunResult::kStopped;
        const LogRunResult result = ParseReceiverLog(path, hooks, total, done, failure);
        if (result != LogRunResult::kCompleted)
            return result;
        if (hooks.finished)
            hooks.finished(path);
    }
    return LogRunResult::kCompleted;
}

} // namespace quillmoor::ingest
