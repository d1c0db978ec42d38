// SPDX-License-Identifier: ISC
#include "ui/run_notices.h"

#include "ui/window_widgets.h"

#include <QFile>

namespace quillmoor::ui {
namespace {

QString Shown(const std::string& path)
{
    return QFile::decodeName(path.c_str());
}

} // namespace

std::uint64_t RunNotices::Records() const
{
    // The stores a log fills: WOD, transceiver and Eb/N0.
    return model_.wodCount() + model_.transceiverCount() + model_.ebn0Count();
}

void RunNotices::Attach(
    ingest::LogRunHooks& hooks, std::function<void(const std::string& path)> onPath)
{
    hooks.showPath = [this, onPath = std::move(onPath)](const std::string& path) {
        recordsBefore_ = Records();
        firstNotice_ = notices_.size();
        if (onPath)
            onPath(path);
        line_.ShowMessage(Shown(path));
    };
    hooks.notice = [this](const std::string&, const std::string& text) {
        Add(QString::fromLocal8Bit(text.c_str()), true);
    };
    hooks.rewritten = [this](const std::string& path) {
        Add(QStringLiteral("converted %1 to CR LF line ends").arg(Shown(path)), false);
    };
    hooks.finished = [this](const std::string& path) {
        if (Records() != recordsBefore_)
            return;
        // The plainest fact about the log goes before how it was read.
        notices_.insert(
            firstNotice_, QStringLiteral("no telemetry records in %1").arg(Shown(path)));
        warned_ = true;
        Show();
    };
}

void RunNotices::Add(const QString& text, bool warning)
{
    notices_.push_back(text);
    warned_ = warned_ || warning;
    Show();
}

void RunNotices::Show()
{
    const QString text = notices_.join(QStringLiteral("; "));
    if (warned_)
        line_.ShowWarning(text);
    else
        line_.ShowMessage(text);
}

void RunNotices::Finish(ingest::LogRunResult result, const std::string& failure)
{
    if (result == ingest::LogRunResult::kFailed) {
        notices_.push_back(QString::fromLocal8Bit(failure.c_str()));
        line_.ShowFailure(notices_.join(QStringLiteral("; ")));
    } else if (!notices_.isEmpty()) {
        Show();
    }
}

} // namespace quillmoor::ui
