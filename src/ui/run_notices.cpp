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

void RunNotices::Attach(
    ingest::LogRunHooks& hooks, std::function<void(const std::string& path)> onPath)
{
    hooks.showPath = [this, onPath = std::move(onPath)](const std::string& path) {
        logStart_ = LoadCounts::Of(model_);
        lastLog_ = Shown(path);
        ++logs_;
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
        if (LoadCounts::Of(model_).GrewFrom(logStart_))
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
    const bool failed = result == ingest::LogRunResult::kFailed;
    if (failed)
        notices_.push_back(QString::fromLocal8Bit(failure.c_str()));
    // What was read, kind by kind: first, before what the user should know of the logs (after
    // a failure, which comes first), or, when there is nothing else to say, with the log it
    // came from.
    if (const QString summary = LoadSummaryText(model_, runStart_); !summary.isEmpty()) {
        if (failed)
            notices_.push_back(summary);
        else if (!notices_.isEmpty())
            notices_.prepend(summary);
        else if (logs_ <= 1)
            notices_.push_back(QStringLiteral("%1 in %2").arg(summary, lastLog_));
        else
            notices_.push_back(
                QStringLiteral("%1 in %2 logs, the last %3").arg(summary).arg(logs_).arg(lastLog_));
    }
    if (failed)
        line_.ShowFailure(notices_.join(QStringLiteral("; ")));
    else if (!notices_.isEmpty())
        Show();
}

} // namespace quillmoor::ui
