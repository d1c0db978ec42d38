// SPDX-License-Identifier: ISC
#include "present/headless_window.h"

#include "model/catalogue.h"
#include "present/hexdump_text.h"

namespace quillmoor::present {

std::string HeadlessWindow::Hexdump() const
{
    return HexdumpText(model_.captures);
}

// A channel outside 0..kChannelCount-1 changes nothing; otherwise the scroll maximum comes from
// that channel's store counter, and the counter text is rebuilt from the result.
void HeadlessWindow::SelectChannel(int channel)
{
    if (channel < 0 || channel >= model::kChannelCount)
        return;
    selectedChannel = channel;
    navigator.SetMaximumFromCount(
        model_.Count(model::Catalogue()[static_cast<std::size_t>(channel)].store));
    ShowRecordCounter();
}

} // namespace quillmoor::present
