// SPDX-License-Identifier: ISC
#pragma once

#include "model/record_store.h"
#include "model/window_port.h"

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

// What the open command needs of the window while it works through the list.
struct LogRunHooks {
    // The status line shows the log about to be prepared and parsed.
    std::function<void(const std::string& path)> showPath;
    // A yield to the window's event processing before each log.
    std::function<void()> yield;
    // Polled after every line: true once the program is ending.
    std::function<bool()> stopRequested;
    // Bytes of the whole list parsed so far, and the total; first called with 0 before any
    // log is read.
    std::function<void(std::uint64_t done, std::uint64_t total)> progress;
};

enum class LogRunResult {
    kCompleted, // every log was prepared and parsed
    kFailed, // a log could not be read or rewritten; `failure` says which and why
    kStopped, // the program is ending; the log in hand was left half-parsed
};

// Prepares and parses the logs in order: for each, `currentLogPath` becomes its path, the
// status line shows it, the window gets a yield, the log is read whole and, when it holds no
// CR LF at all, rewritten on disk with CR LF line ends (safely, through a temporary file);
// then the receiver log parser runs over its lines. A log that cannot be read or rewritten
// ends the run there: the logs before it stay parsed, it and the later ones are not.
LogRunResult PrepareAndParseLogs(const std::vector<std::string>& paths, Model& model,
    WindowPort& window, const LogRunHooks& hooks, std::string* failure);

} // namespace quillmoor
