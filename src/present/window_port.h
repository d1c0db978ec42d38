// SPDX-License-Identifier: ISC
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace quillmoor::present {

// The one door between the logic (log parser, beacon decoder) and whatever shows the data.
// The main window implements it with widgets; the command-line tool with plain data.
class WindowPort {
public:
    virtual ~WindowPort() = default;

    // A frame was captured (it is the newest of the model's capture list): the hexdump box
    // shows it as one more line.
    virtual void AppendFrame(std::span<const std::uint8_t> frame) = 0;

    // The message label.
    virtual void SetMessage(std::string_view text) = 0;
    virtual std::string Message() const = 0;
    // The same, taking the text over: a message can be as long as a line of hundreds of
    // megabytes, which is then not copied again.
    virtual void TakeMessage(std::string&& text) { SetMessage(text); }
    // Gives the message's text up while the label goes on showing it: a message as long as a
    // giant line is about to replace it, and two of those must not be held at once. Message()
    // is empty until the next SetMessage or TakeMessage. A window may keep its text.
    virtual std::string ReleaseMessage() { return {}; }

    // Lets the window process pending events. Called once per parsed line; an implementation
    // decides how often it really yields.
    virtual void Yield() = 0;
    // The same between the pieces of one long line: each piece takes long enough that the
    // window may look at its clock every time.
    virtual void YieldIfDue() { Yield(); }
    // False for a window that has no events to process: the parser then saves itself the call
    // after every line.
    virtual bool TakesYields() const { return true; }

    // Sets the record scroll bar's maximum from a store counter; counters above 32767 leave
    // the maximum as it was.
    virtual void SetScrollMaximum(std::uint64_t count) = 0;

    // Rewrites the counter text "#position / maximum".
    virtual void ShowRecordCounter() = 0;

    // Selects a channel as a click on its selector would, without switching a selector on.
    virtual void SelectChannel(int channel) = 0;
};

} // namespace quillmoor::present
