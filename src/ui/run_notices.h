// SPDX-License-Identifier: ISC
#pragma once

#include "ingest/log_run.h"
#include "model/model.h"
#include "ui/load_summary.h"

#include <QStringList>
#include <cstdint>
#include <functional>
#include <string>

namespace quillmoor::ui {

class StatusLine;

// What the status line says of one run of the open command: the path of the log in hand, then
// what was read, kind by kind ("867 beacons from 26 stations, 29 frames"), and what the user
// should know about the logs: that one was converted to CR LF line ends (a
// note), read in another way than asked or held no telemetry records (warnings, in amber).
// The notes are shown as they come and stay on the line after the run; a failure ends them
// in red.
class RunNotices {
public:
    RunNotices(const model::Model& model, StatusLine& line)
        : model_(model)
        , line_(line)
        , runStart_(LoadCounts::Of(model))
    {
    }

    // Fills the run's hooks for notices, rewrites and the start and end of each log;
    // `onPath` is called with each log as it starts.
    void Attach(ingest::LogRunHooks& hooks, std::function<void(const std::string& path)> onPath);

    // After the run: the notes, or the failure after them.
    void Finish(ingest::LogRunResult result, const std::string& failure);

    // Whether the run read beacons and nothing else (a beacon archive).
    bool onlyBeacons() const { return LoadCounts::Of(model_).OnlyBeaconsSince(runStart_); }

private:
    void Add(const QString& text, bool warning);
    void Show();

    const model::Model& model_;
    StatusLine& line_;
    QStringList notices_;
    bool warned_ = false;
    LoadCounts runStart_; // what the stores held when the run started
    LoadCounts logStart_; // ... and when the log in hand started
    QString lastLog_; // the log in hand
    int logs_ = 0; // the logs started so far
    qsizetype firstNotice_ = 0; // the first notice of the log in hand
};

} // namespace quillmoor::ui
