// SPDX-License-Identifier: ISC
#include "ui/open_command.h"

#include "ingest/line_splitter.h"
#include "ingest/log_file.h"
#include "ingest/parser.h"

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace quillmoor {
namespace {

// Lines are handed to the parser in slices of this size, so progress can be reported
// and a stop noticed without scanning the rest of a large log.
constexpr std::size_t kSliceSize = 64 * 1024;

// A log whose size cannot be read adds nothing, so two logs of 3 MB and one missing file give a
// total of 3 MB.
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

// A null `failure` means the caller does not want the text, and the message is dropped.
void SetFailure(std::string* failure, std::string text)
{
    if (failure)
        *failure = std::move(text);
}

} // namespace

void LogList::Replace(std::vector<std::string> paths)
{
    SortLogPaths(paths);
    paths_ = std::move(paths);
}

LogRunResult PrepareAndParseLogs(const std::vector<std::string>& paths, Model& model,
    WindowPort& window, const LogRunHooks& hooks, std::string* failure)
{
    const std::uint64_t total = TotalSize(paths);
    std::uint64_t done = 0;
    // With no stop hook set, a stop is never requested.
    const auto stopRequested = [&hooks] { return hooks.stopRequested && hooks.stopRequested(); };
    if (hooks.progress)
        hooks.progress(0, total);

    for (const std::string& path : paths) {
        // The path is set before anything else is done with this log.
        model.currentLogPath = path;
        if (hooks.showPath)
            hooks.showPath(path);
        if (hooks.yield)
            hooks.yield();
        if (stopRequested())
            return LogRunResult::kStopped;

        // The log is never held whole: a scan decides whether it needs CR LF line ends, the
        // rewrite converts it block by block, and the parser reads it in blocks.
        LineEnds lineEnds;
        std::string error;
        if (!ScanLineEnds(path, lineEnds, &error)) {
            SetFailure(failure, "cannot read " + path + ": " + error);
            return LogRunResult::kFailed;
        }
        // Only a log that has LF ends and not a single CR LF is rewritten; a log with no line ends
        // at all is left as it is.
        if (!lineEnds.hasCrLf && lineEnds.hasLf && !RewriteWithCrLf(path, &error)) {
            SetFailure(failure, "cannot rewrite " + path + " with CR LF line ends: " + error);
            return LogRunResult::kFailed;
        }

        ReceiverLogParser parser(model, window);
        LineSplitter splitter(false);
        bool stopped = false;
        // Once a stop is seen, every later line is ignored, including the trailing one that Finish
        // hands over.
        const auto onLine = [&](std::string_view line, const LineMarks& marks) {
            if (stopped)
                return;
            parser.ParseLine(line, marks);
            stopped = stopRequested();
        };
        const bool read = ReadLogBlocks(
            path,
            [&](std::string_view block) {
                // Slicing reports progress and checks for a stop every 64 KiB, even when the
                // reader delivers much larger blocks.
                for (std::size_t at = 0; at < block.size() && !stopped; at += kSliceSize) {
                    const std::string_view slice = block.substr(at, kSliceSize);
                    splitter.Feed(slice, onLine);
                    done += slice.size();
                    if (hooks.progress)
                        hooks.progress(done, std::max(total, done));
                }
                // Returns false once a stop was seen.
                return !stopped;
            },
            &error);
        // A stop is checked before the read result, so a read cut short by a stop is reported as
        // stopped, not failed.
        if (stopped)
            return LogRunResult::kStopped;
        if (!read) {
            SetFailure(failure, "cannot read " + path + ": " + error);
            return LogRunResult::kFailed;
        }
        // Whatever follows the last line end is handed over here as a final line.
        splitter.Finish(onLine);
        if (stopped)
            return LogRunResult::kStopped;
        // The parser is finished only for a log that was read to its end; a stop returns before
        // this point.
        parser.Finish();
    }
    return LogRunResult::kCompleted;
}

} // namespace quillmoor
