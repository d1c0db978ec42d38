// SPDX-License-Identifier: ISC
#pragma once

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QWidget>
#include <cstdlib>
#include <unistd.h>

namespace quillmoor::bench {

// Tells the timing parent that a start-up probe is shown and idle: once the window has been
// painted and the event loop is about to wait for new events, one byte goes down the pipe
// named by QUILLMOOR_BENCH_READY_FD and the program quits. Both probes use it, so both are
// measured to the same point.
class ReadySignal : public QObject {
public:
    explicit ReadySignal(QWidget* window)
        : QObject(window)
    {
        window->installEventFilter(this);
        connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, this,
            [this] {
                if (!painted_ || sent_)
                    return;
                sent_ = true;
                if (const char* fd = std::getenv("QUILLMOOR_BENCH_READY_FD")) {
                    const char byte = 1;
                    [[maybe_unused]] const ssize_t written = ::write(std::atoi(fd), &byte, 1);
                }
                QCoreApplication::quit();
            });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            painted_ = true;
        return QObject::eventFilter(watched, event);
    }

private:
    bool painted_ = false;
    bool sent_ = false;
};

} // namespace quillmoor::bench
