// SPDX-License-Identifier: ISC
// KISS captures of either style: any bytes in any pieces give the same frames, each within the
// length cap, and a capture of only 223-byte frames is read as the demod's own.
#include "frames/kiss.h"
#include "fuzz/container_fuzz.h"

using namespace quillmoor::frames;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const fuzz::Content content = fuzz::FuzzContainer(ContainerKind::kKissFile, data, size);
    for (const Frame& frame : content.frames)
        FUZZ_CHECK(frame.bytes.size() <= FrameKiss::kDefaultMaxFrame, "a frame over the cap");
    return 0;
}
