// SPDX-License-Identifier: ISC
#pragma once

#include "ingest/log_reader.h"

#include <functional>
#include <string>
#include <string_view>

namespace quillmoor {

// Reads one log file through a LogReader in blocks of `blockSize` bytes, the way the run does
// for a log whose line ends are already settled, and does the end-of-file steps. With
// `lfEndsLine` every LF ends a line as if it had been a CR LF. A file that cannot be opened
// gives one pass over an empty line, as an empty file does; false then, with `error` saying
// why. With `lfEndsLine` and `crLfSeen` the read is a guess that the log holds no CR LF pair:
// it stops at the block where one shows, sets *crLfSeen and leaves the end-of-file steps
// undone.
struct LogReadOptions {
    std::size_t blockSize = base::kLogBlockSize;
    std::function<void(std::string_view block)> onBlock;
};

inline bool ReadLogFile(const std::string& path, model::Model& model, present::WindowPort& window,
    bool lfEndsLine = false, std::string* error = nullptr, bool* crLfSeen = nullptr,
    const LogReadOptions& options = {})
{
    ingest::LogReader reader(model, window, lfEndsLine);
    ingest::LogReader::ReadOptions read;
    read.blocks.blockSize = options.blockSize;
    read.onBlock = options.onBlock;
    read.stopOnCrLf = lfEndsLine && crLfSeen;
    if (crLfSeen)
        *crLfSeen = false;
    const bool ok = reader.Read(path, read, error) == ingest::LogReader::Status::kRead;
    if (read.stopOnCrLf && reader.SawCrLf()) {
        *crLfSeen = true;
        return ok;
    }
    reader.Finish();
    return ok;
}

} // namespace quillmoor
