// SPDX-License-Identifier: ISC
// The kind of a followed file or stream told from its first bytes: whatever a head tells
// before it is complete is what the whole head tells (a receiver log aside that turns out to
// hold dumps, which a follow reads alike), and a head as long as it will grow always tells.
#include "frames/container.h"
#include "fuzz/fuzz_check.h"

#include <algorithm>
#include <string_view>

using namespace quillmoor::frames;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    // The first byte chooses the name, which only an archive without rows needs.
    const std::string_view name = data[0] & 1 ? "jt4g.csv" : "raw_frame.csv";
    const std::string_view head
        = std::string_view(reinterpret_cast<const char*>(data + 1), size - 1)
              .substr(0, kRecogniseHeadBytes);
    const std::optional<ContainerKind> told = RecogniseStart(head, name, true);
    FUZZ_CHECK(told.has_value(), "a complete head tells nothing");
    const auto receiverLog = [](ContainerKind kind) {
        return kind == ContainerKind::kReceiverLog || kind == ContainerKind::kReceiverDumps;
    };
    // Every prefix of the first kilobytes, then a few longer ones.
    for (std::size_t at = 0; at <= head.size(); at += at < 4096 ? 1 : 997) {
        const std::optional<ContainerKind> early = RecogniseStart(head.substr(0, at), name, false);
        if (early)
            FUZZ_CHECK(*early == *told || (receiverLog(*early) && receiverLog(*told)),
                "the first " + std::to_string(at) + " bytes tell "
                    + std::string(ContainerName(*early)) + ", the whole head "
                    + std::string(ContainerName(*told)));
    }
    return 0;
}
