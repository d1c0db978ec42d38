// SPDX-License-Identifier: ISC
#pragma once

#include "present/plot_source.h"

#include <QObject>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace quillmoor::ui {

// Where the plot window's readings are read. The records in memory are read at once on the
// window's thread; the history on a thread of the reader's own, so that the window stays live
// while a server is reached or a long span is read.
class PlotReader {
public:
    // What a task tells the window, run on the window's thread once the task is done.
    using Delivery = std::function<void()>;
    // Reads from the source, on whichever thread uses it; null when there is none (the
    // history could not be opened).
    using Task = std::function<Delivery(present::PlotSource* source)>;

    virtual ~PlotReader() = default;
    // Runs `task`, after those posted before it; its delivery reaches the window unless the
    // reader is gone by then.
    virtual void Post(Task task) = 0;
    // Whether the deliveries come later, through the event loop.
    virtual bool threaded() const = 0;
};

// Runs each task at once, with a source on the window's thread.
class InlinePlotReader final : public PlotReader {
public:
    explicit InlinePlotReader(present::PlotSource& source)
        : source_(source)
    {
    }
    void Post(Task task) override;
    bool threaded() const override { return false; }

private:
    present::PlotSource& source_;
};

// Runs the tasks in order on a thread of its own, which makes the source first and is the only
// one to use it. Gone, it lets the thread end on its own: a task under way (a connection that
// waits for its timeout) is finished there and told nobody, and the source is let go there.
class ThreadPlotReader final : public PlotReader {
public:
    using Opener = std::function<std::unique_ptr<present::PlotSource>()>;

    explicit ThreadPlotReader(Opener open);
    ~ThreadPlotReader() override;
    ThreadPlotReader(const ThreadPlotReader&) = delete;
    ThreadPlotReader& operator=(const ThreadPlotReader&) = delete;

    void Post(Task task) override;
    bool threaded() const override { return true; }

private:
    struct Shared;
    static void Run(const std::shared_ptr<Shared>& shared, Opener open);

    std::shared_ptr<Shared> shared_;
    // Receives the deliveries on the window's thread; those that wait go with it.
    std::unique_ptr<QObject> receiver_;
};

} // namespace quillmoor::ui
