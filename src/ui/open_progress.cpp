// SPDX-License-Identifier: ISC
#include "ui/open_progress.h"

#include <QApplication>
#include <QProgressBar>

namespace quillmoor::ui {
namespace {

// The progress display appears only when a parse lasts longer than this.
constexpr qint64 kBusyDelayMs = 300;
// Logs this large take long enough to read and rewrite that it shows from the start.
constexpr std::uint64_t kLargeLogBytes = 8 * 1024 * 1024;

} // namespace

OpenProgress::OpenProgress(QProgressBar& bar)
    : bar_(bar)
{
    clock_.start();
}

OpenProgress::~OpenProgress()
{
    if (!shown_)
        return;
    QApplication::restoreOverrideCursor();
    bar_.hide();
}

void OpenProgress::Report(std::uint64_t done, std::uint64_t total)
{
    done_ = done;
    total_ = total;
}

void OpenProgress::OnYield()
{
    if (!shown_ && (clock_.elapsed() >= kBusyDelayMs || total_ >= kLargeLogBytes)) {
        shown_ = true;
        QApplication::setOverrideCursor(Qt::BusyCursor);
        bar_.show();
    }
    if (shown_ && total_ > 0)
        bar_.setValue(static_cast<int>(done_ * kSteps / total_));
}

} // namespace quillmoor::ui
