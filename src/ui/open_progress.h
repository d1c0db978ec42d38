// SPDX-License-Identifier: ISC
#pragma once

#include <QElapsedTimer>
#include <cstdint>

class QProgressBar;

namespace quillmoor::ui {

// The open command's sign of work while it reads logs: the busy cursor and the progress bar
// appear once the run has lasted a moment, or from the start when the logs are large, and the
// bar follows the bytes parsed. Both go again when the object does.
class OpenProgress {
public:
    static constexpr int kSteps = 1000;

    explicit OpenProgress(QProgressBar& bar);
    ~OpenProgress();
    OpenProgress(const OpenProgress&) = delete;
    OpenProgress& operator=(const OpenProgress&) = delete;

    // The run's report: bytes of the whole list parsed so far, and the total.
    void Report(std::uint64_t done, std::uint64_t total);
    // At every real yield of the window, just before events are processed.
    void OnYield();

private:
    QProgressBar& bar_;
    QElapsedTimer clock_;
    bool shown_ = false;
    std::uint64_t done_ = 0;
    std::uint64_t total_ = 0;
};

} // namespace quillmoor::ui
