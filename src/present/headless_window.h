// SPDX-License-Identifier: ISC
#pragma once

#include "model/model.h"
#include "present/navigator.h"
#include "present/window_port.h"

#include <string>
#include <utility>

namespace quillmoor::present {

// The window as plain data, for running the parser and the beacon decoder without one.
class HeadlessWindow : public WindowPort, public HexdumpRewind {
public:
    explicit HeadlessWindow(model::Model& model)
        : model_(model)
    {
    }

    void AppendHexdump(std::string_view text) override { hexdump.append(text); }
    void SetMessage(std::string_view text) override { message.assign(text); }
    void TakeMessage(std::string&& text) override { message = std::move(text); }
    std::string ReleaseMessage() override { return std::exchange(message, {}); }
    std::string Message() const override { return message; }
    void Yield() override { }
    void SetScrollMaximum(std::uint64_t count) override { navigator.SetMaximumFromCount(count); }
    void ShowRecordCounter() override { counterText = navigator.CounterText(); }
    void SelectChannel(int channel) override;
    std::size_t HexdumpSize() const override { return hexdump.size(); }
    void CutHexdump(std::size_t size) override { hexdump.resize(size); }

    std::string hexdump;
    std::string message;
    std::string counterText;
    int selectedChannel = 0;
    RecordNavigator navigator;

private:
    model::Model& model_;
};

} // namespace quillmoor::present
