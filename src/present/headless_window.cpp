// SPDX-License-Identifier: ISC
#include "present/headless_window.h"

#include "model/catalogue.h"

namespace quillmoor::present {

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
