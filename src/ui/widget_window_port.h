// SPDX-License-Identifier: ISC
#pragma once

#include "model/capture_list.h"
#include "present/window_port.h"

#include <QElapsedTimer>
#include <functional>
#include <memory>
#include <string>
#include <utility>

class QLabel;
class QObject;
class QPlainTextEdit;

namespace quillmoor::ui {

class ChannelPanel;

// The window behind the parser's and the beacon decoder's one door. Hexdump lines are
// gathered and written to the box in one go at each yield while the box is on screen; while
// it is not (another tab is shown), they are held until it is shown or its text is read.
// A 200 MB log dumps 40 MB of frames, and building the box's document of them costs twice
// the parse: a user who never looks at the Hexdump tab should not wait for it. Panel
// refreshes follow the panel's batching. The message label, whose text must be measured to be
// fitted, is likewise set at yields: a log may print thousands of messages a second.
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
    // Brings the window up to date with what the parser gave it since the last call: the
    // message label, and the hexdump box if it is on screen (else the frames are kept and
    // `onHexdumpHeld` told that more wait). Runs at every yield and when a parse ends.
    void ShowHeld();
    // Forgets the lines not yet written (the box is about to be emptied).
    void DropHeldHexdump()
    {
        held_ = model::CaptureList();
        heldNotified_ = 0;
    }
    // True while frames wait to be written into the box.
    bool HoldsHexdump() const { return !held_.empty(); }
    // True while the box changes because frames are written into it, not by the user.
    bool WritingHexdump() const { return writingHexdump_; }

    // Called at every real yield, just before events are processed (the open command updates
    // its progress display there).
    void SetOnYield(std::function<void()> onYield) { onYield_ = std::move(onYield); }
    // Called when frames are held back from the hidden box, so what follows the frames (the
    // count of images) is brought up to date all the same.
    void SetOnHexdumpHeld(std::function<void()> onHeld) { onHexdumpHeld_ = std::move(onHeld); }

    // 0 yields after every line.
    void SetYieldInterval(int milliseconds) { yieldIntervalMs_ = milliseconds; }

private:
    ChannelPanel& panel_;
    QPlainTextEdit& hexdump_;
    QLabel& messageLabel_;
    std::string message_;
    // The frames not yet written into the box: their bytes are a third of their text, and
    // are kept in blocks that are never moved.
    model::CaptureList held_;
    bool writingHexdump_ = false;
    QElapsedTimer sinceYield_;
    static constexpr int kCallsPerClockRead = 32;
    // The most characters of a message the label is given.
    static constexpr std::size_t kMostShownMessage = 4096;
    void ShowMessage();
    bool messageShown_ = true; // the label shows message_
    int callsSinceClock_ = 0;
    int yieldIntervalMs_ = kDefaultYieldIntervalMs;
    std::function<void()> onYield_;
    std::function<void()> onHexdumpHeld_;
    std::size_t heldNotified_ = 0; // frames held when onHexdumpHeld_ was last called
    std::unique_ptr<QObject> showWatch_; // writes the held lines when the box is shown
};

} // namespace quillmoor::ui
