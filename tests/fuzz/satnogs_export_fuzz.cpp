// SPDX-License-Identifier: ISC
// SatNOGS exports: any text gives the same frames in any pieces, every one timed, oldest first.
#include "fuzz/container_fuzz.h"

using namespace quillmoor::frames;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const fuzz::Content content = fuzz::FuzzContainer(ContainerKind::kSatnogsExport, data, size);
    std::int64_t last = INT64_MIN / 2;
    for (const Frame& frame : content.frames) {
        FUZZ_CHECK(!frame.receiveTime.empty(), "an untimed frame");
        const std::int64_t time = *ReadDateTime(frame.receiveTime);
        FUZZ_CHECK(time >= last - 999, "frames out of order");
        last = time;
    }
    return 0;
}
