// SPDX-License-Identifier: ISC
#include "model/headless_window.h"

#include "model/catalogue.h"

namespace quillmoor {

void HeadlessWindow::SelectChannel(int channel)
{
    if (channel < 0 || channel >= kChannelCount)
        return;
    selectedChannel = channel;
    // Sizes the navigator from the store's counter, which keeps counting past the 1000 records
    // held; a channel outside 0..162 changes nothing.
    navigator.SetMaximumFromCount(
        model_.Count(Catalogue()[static_cast<std::size_t>(channel)].store));
    ShowRecordCounter();
}

} // namespace quillmoor
