// SPDX-License-Identifier: ISC
#include "ui/plot_reader.h"

#include <QCoreApplication>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>

namespace quillmoor::ui {

void InlinePlotReader::Post(Task task)
{
    if (const Delivery delivery = task(&source_))
        delivery();
}

struct ThreadPlotReader::Shared {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Task> tasks;
    bool stopping = false;
    // Null once the reader is gone; deliveries are posted to it only under the mutex, so
    // that it cannot go between the look and the post.
    QObject* receiver = nullptr;
};

ThreadPlotReader::ThreadPlotReader(Opener open)
    : shared_(std::make_shared<Shared>())
    , receiver_(std::make_unique<QObject>())
{
    shared_->receiver = receiver_.get();
    // The thread holds what it shares with the reader, and outlives it when it must.
    std::thread(&ThreadPlotReader::Run, shared_, std::move(open)).detach();
}

ThreadPlotReader::~ThreadPlotReader()
{
    std::deque<Task> dropped;
    {
        const std::lock_guard lock(shared_->mutex);
        shared_->stopping = true;
        shared_->receiver = nullptr;
        dropped.swap(shared_->tasks);
    }
    shared_->wake.notify_one();
    // The deliveries that wait go now; the receiver itself once the event loop is back, since
    // the reader may be let go by one of its own deliveries.
    QObject* receiver = receiver_.release();
    QCoreApplication::removePostedEvents(receiver);
    receiver->deleteLater();
}

void ThreadPlotReader::Post(Task task)
{
    {
        const std::lock_guard lock(shared_->mutex);
        shared_->tasks.push_back(std::move(task));
    }
    shared_->wake.notify_one();
}

void ThreadPlotReader::Run(const std::shared_ptr<Shared>& shared, Opener open)
{
    std::unique_ptr<present::PlotSource> source;
    try {
        source = open();
    } catch (const std::exception&) {
        // No source then: the tasks are told so, as when the history cannot be opened.
    }
    open = nullptr;
    std::unique_lock lock(shared->mutex);
    for (;;) {
        shared->wake.wait(lock, [&] { return shared->stopping || !shared->tasks.empty(); });
        if (shared->stopping)
            break;
        Task task = std::move(shared->tasks.front());
        shared->tasks.pop_front();
        lock.unlock();
        Delivery delivery = task(source.get());
        task = nullptr;
        lock.lock();
        if (delivery && shared->receiver)
            QMetaObject::invokeMethod(shared->receiver, std::move(delivery), Qt::QueuedConnection);
    }
    lock.unlock();
    // The source is let go on the thread that used it.
    source.reset();
}

} // namespace quillmoor::ui
