// SPDX-License-Identifier: ISC
#include "history/history_writer.h"

#if defined(__linux__)
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace quillmoor::history {

// thread_ is declared last, so every other member is set before Run starts on the new thread.
HistoryWriter::HistoryWriter(std::unique_ptr<History> db, Report report, bool inBackground)
    : db_(std::move(db))
    , report_(std::move(report))
    , inBackground_(inBackground)
    , thread_([this] { Run(); })
{
}

// With an opener, opening_ starts true, so Flush and Idle wait until Run has tried to open.
HistoryWriter::HistoryWriter(Opener open, Opened opened, Report report, bool inBackground)
    : open_(std::move(open))
    , opened_(std::move(opened))
    , report_(std::move(report))
    , opening_(open_ != nullptr)
    , inBackground_(inBackground)
    , thread_([this] { Run(); })
{
}

HistoryWriter::~HistoryWriter()
{
    {
        const std::lock_guard lock(mutex_);
        // Run returns only once stopping is set and the queue is empty, so queued work is still
        // done before join returns.
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void HistoryWriter::Add(std::vector<HistoryRecord> records)
{
    if (records.empty())
        return;
    {
        const std::lock_guard lock(mutex_);
        queue_.push_back({std::move(records), nullptr, nullptr, {}});
    }
    wake_.notify_one();
}

// A null database gives a writer with no history, whose batches are reported with an empty result
// and no error.
HistoryWriter::HistoryWriter(std::unique_ptr<HistoryDb> db, Report report, bool inBackground)
    : HistoryWriter(db ? std::make_unique<FileHistory>(std::move(db)) : nullptr, std::move(report),
        inBackground)
{
}

void HistoryWriter::Call(const std::function<void(History&)>& task)
{
    bool done = false;
    std::unique_lock lock(mutex_);
    // The task goes ahead of waiting batches; it and `done` live on this caller's stack, which
    // lasts because the caller waits below.
    queue_.push_front({{}, &task, &done, {}});
    wake_.notify_one();
    done_.wait(lock, [&done] { return done; });
}

void HistoryWriter::Then(std::function<void()> done)
{
    {
        const std::lock_guard lock(mutex_);
        Job job;
        job.then = std::move(done);
        queue_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void HistoryWriter::Flush()
{
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return queue_.empty() && !writing_ && !opening_; });
}

bool HistoryWriter::Idle()
{
    const std::lock_guard lock(mutex_);
    return queue_.empty() && !writing_ && !opening_;
}

void HistoryWriter::Run()
{
#if defined(__linux__)
    // Background work: on a busy machine the window's own thread goes first, and the batches
    // wait a moment longer.
    if (inBackground_)
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10);
#endif
    if (open_) {
        // Opened here, not by whoever made the writer: reaching a server may take seconds.
        std::string error;
        // Opened without holding the lock, so Add and Then can queue work meanwhile.
        db_ = open_(&error);
        if (!db_ && error.empty())
            error = "the history could not be opened";
        if (opened_)
            opened_(db_ ? std::string() : error);
    }
    std::unique_lock lock(mutex_);
    opening_ = false;
    done_.notify_all();
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) {
            if (stopping_)
                return;
            continue;
        }
        Job job = std::move(queue_.front());
        queue_.pop_front();
        // writing_ is set before the lock drops, so Flush and Idle never take an empty queue for
        // finished while this job runs.
        writing_ = true;
        lock.unlock();
        std::vector<HistoryRecord>& batch = job.records;
        if (job.then) {
            job.then();
        } else if (job.task) {
            // Without a history the task is skipped, yet its caller is still released below.
            if (db_)
                (*job.task)(*db_);
        } else {
            BatchResult result;
            std::string error;
            if (db_) {
                db_->WriteBatch(batch, &result, &error);
                result.waiting = db_->waiting();
            }
            // The report runs even without a history, with a default result and an empty error.
            if (report_)
                report_(result, error);
        }
        lock.lock();
        writing_ = false;
        if (job.done)
            *job.done = true;
        done_.notify_all();
        // The records are let go once whoever waits for the batch has been told, so that its
        // reading goes on meanwhile.
        lock.unlock();
        // The records and the callback are destroyed with the lock released, so Add and Call are
        // not held up meanwhile.
        batch = {};
        job.then = nullptr;
        lock.lock();
    }
}

} // namespace quillmoor::history
