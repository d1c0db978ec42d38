// SPDX-License-Identifier: ISC
// Receiver logs with later GNU Radio or whole-frame dumps: any text gives the same text and
// frames in any pieces; a text without a dump banner passes through byte for byte, and every
// frame is a whole one.
#include "frames/receiver_dumps.h"
#include "fuzz/container_fuzz.h"

using namespace quillmoor::frames;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const fuzz::Content content = fuzz::FuzzContainer(ContainerKind::kReceiverDumps, data, size);
    if (size == 0)
        return 0;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    if (text.find("PRINT PDU VERBOSE") == std::string_view::npos
        && text.find("VERBOSE PDU DEBUG PRINT") == std::string_view::npos)
        FUZZ_CHECK(content.text == text, "a text without dumps was changed");
    for (const Frame& frame : content.frames)
        FUZZ_CHECK(frame.bytes.size() == ReceiverDumpReader::kWholeFrame, "not a whole frame");
    return 0;
}
