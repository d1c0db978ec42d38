// SPDX-License-Identifier: ISC
#pragma once

#include "history/history.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quillmoor::history {

// Writes batches of records into the history on a thread of its own, so that whoever reads
// the logs (the window) never waits for the disk or the server. Each batch handed over is one
// transaction.
class HistoryWriter {
public:
    // Told on the writer's thread of each batch's outcome: an empty `error` when it was
    // written, else the sentence saying what was lost.
    using Report = std::function<void(const BatchResult& result, const std::string& error)>;
    // Opens the history, on the writer's thread: null with the sentence in `error` when it
    // is refused.
    using Opener = std::function<std::unique_ptr<History>(std::string* error)>;
    // Told on the writer's thread once the history is open (an empty `error`) or refused.
    using Opened = std::function<void(const std::string& error)>;

    // A writer `inBackground` (the window's) lets every other thread of the program go first;
    // one that the reading waits for (an import's) does not.
    HistoryWriter(std::unique_ptr<History> db, Report report = {}, bool inBackground = true);
    // The same for an SQLite history file.
    HistoryWriter(std::unique_ptr<HistoryDb> db, Report report = {}, bool inBackground = true);
    // Opens the history first, on the writer's thread, so that a server that does not answer
    // keeps no one else waiting; batches handed over meanwhile wait for it. When it is
    // refused, they are let go unwritten (and reported as written nowhere, with no error).
    HistoryWriter(Opener open, Opened opened, Report report = {}, bool inBackground = true);
    // Writes what is still queued, then ends the thread.
    ~HistoryWriter();
    HistoryWriter(const HistoryWriter&) = delete;
    HistoryWriter& operator=(const HistoryWriter&) = delete;

    // Queues one batch; an empty one is ignored.
    void Add(std::vector<HistoryRecord> records);
    // Waits until the history is open (or refused) and every batch queued so far is written.
    void Flush();
    // Whether the history is open (or refused) and every batch queued so far is written,
    // without waiting.
    bool Idle();
    // Runs `task` with the history on the writer's thread before the batches that wait (after
    // the one being written, if any), and waits for it. Without a history the task is not
    // run.
    void Call(const std::function<void(History&)>& task);
    // Runs `done` on the writer's thread once every batch queued so far is written (or let
    // go), without waiting for it here; it runs also when the history was refused.
    void Then(std::function<void()> done);

private:
    void Run();

    std::unique_ptr<History> db_;
    Opener open_;
    Opened opened_;
    Report report_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    struct Job {
        std::vector<HistoryRecord> records;
        const std::function<void(History&)>* task = nullptr;
        bool* done = nullptr; // set once the task has run
        std::function<void()> then; // run once the batches before it are written
    };
    std::deque<Job> queue_;
    bool writing_ = false;
    bool opening_ = false; // the history is being opened, on the writer's thread
    bool stopping_ = false;
    bool inBackground_ = true;
    std::thread thread_;
};

} // namespace quillmoor::history
