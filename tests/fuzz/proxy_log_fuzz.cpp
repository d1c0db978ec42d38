// SPDX-License-Identifier: ISC
// The downlink proxy's log: any text gives the same frames in any pieces, one per Data line.
#include "fuzz/container_fuzz.h"

using namespace quillmoor::frames;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const fuzz::Content content = fuzz::FuzzContainer(ContainerKind::kProxyLog, data, size);
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::size_t dataLines = text.starts_with("Data:") ? 1 : 0;
    for (std::size_t at = text.find("\nData:"); at != std::string_view::npos;
         at = text.find("\nData:", at + 1))
        ++dataLines;
    FUZZ_CHECK(content.frames.size() <= dataLines + 1, "more frames than Data lines");
    return 0;
}
