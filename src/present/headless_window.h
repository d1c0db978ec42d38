// SPDX-License-Identifier: ISC
#pragma once

#include "model/model.h"
#include "present/navigator.h"
#include "present/window_port.h"

#include <string>
#include <utility>

namespace quillmoor::present {

// The window as plain data, for running the parser and the beacon decoder without one.
class HeadlessWindow : public WindowPort {
public:
    explicit HeadlessWindow(model::Model& model)
        : model_(model)
    {
    }

    // The frames are the model's; the hexdump text is built from them when asked for.
    void AppendFrame(std::span<const std::uint8_t>) override { }
    void SetMessage(std::string_view text) override { message.assign(text); }
    void TakeMessage(std::string&& text) override { message = std::move(text); }
    std::string ReleaseMessage() override { return std::exchange(message, {}); }
    std::string Message() const override { return message; }
    void Yield() override { }
    void SetScrollMaximum(std::uint64_t count) override { navigator.SetMaximumFromCount(count); }
    void ShowRecordCounter() override { counterText = navigator.CounterText(); }
    void SelectChannel(int channel) override;

    // The text the hexdump box would hold: every captured frame as a line.
    std::string Hexdump() const;
    std::string message;
    std::string counterText;
    int selectedChannel = 0;
    RecordNavigator navigator;

private:
    model::Model& model_;
};

// A headless window that says it takes no yields, so a parser reading a large log into it
// spares itself a call after every line. Final, so that no window that does want the yields
// can inherit the answer.
class SilentWindow final : public HeadlessWindow {
public:
    using HeadlessWindow::HeadlessWindow;
    bool TakesYields() const override { return false; }
};

} // namespace quillmoor::present
