// SPDX-License-Identifier: ISC
#pragma once

#include "present/window_port.h"

#include <QElapsedTimer>
#include <functional>
#include <string>
#include <utility>

class QLabel;
class QPlainTextEdit;

namespace quillmoor::ui {

class ChannelPanel;

// The window behind the parser's and the beacon decoder's one door. Hexdump lines are
// gathered and written to the box in one go at each yield; panel refreshes follow the
// panel's batching.
//
// The parser asks for a yield after every line. Letting Qt process events costs a few
// microseconds, which adds up to seconds on a large log, so the window really yields only
// when a time slice has passed since the last yield: the window stays live and handlers
// still run between two lines.
class WidgetWindowPort : public present::WindowPort {
public:
    static constexpr int kDefaultYieldIntervalMs = 15;

    WidgetWindowPort(ChannelPanel& panel, QPlainTextEdit& hexdump, QLabel& message);

    void AppendFrame(std::span<const std::uint8_t> frame) override;
    void SetMessage(std::string_view text) override;
    void TakeMessage(std::string&& text) override;
    std::string ReleaseMessage() override { return std::exchange(message_, {}); }
    std::string Message() const override { return message_; }
    void Yield() override;
    void YieldIfDue() override;
    void SetScrollMaximum(std::uint64_t count) override;
    void ShowRecordCounter() override;
    void SelectChannel(int channel) override;

    // Yields now, whatever the clock says: everything pending is shown first, then Qt
    // processes the events that have queued up.
    void YieldNow();

    // Writes gathered hexdump lines into the box.
    void FlushHexdump();
    // True while the box changes because frames are written into it, not by the user.
    bool WritingHexdump() const { return writingHexdump_; }

    // Called at every real yield, just before events are processed (the open command updates
    // its progress display there).
    void SetOnYield(std::function<void()> onYield) { onYield_ = std::move(onYield); }

    // 0 yields after every line.
    void SetYieldInterval(int milliseconds) { yieldIntervalMs_ = milliseconds; }

private:
    ChannelPanel& panel_;
    QPlainTextEdit& hexdump_;
    QLabel& messageLabel_;
    std::string message_;
    std::string pendingHexdump_;
    bool writingHexdump_ = false;
    QElapsedTimer sinceYield_;
    static constexpr int kCallsPerClockRead = 32;
    // The most characters of a message the label is given.
    static constexpr std::size_t kMostShownMessage = 4096;
    void ShowMessage();
    int callsSinceClock_ = 0;
    int yieldIntervalMs_ = kDefaultYieldIntervalMs;
    std::function<void()> onYield_;
};

} // namespace quillmoor::ui
