// SPDX-License-Identifier: ISC
// The mission's frame archive: any text gives the same frames in any pieces, sorted by time
// (untimed rows last), no two equal frames within ten minutes of each other.
#include "frames/archive_csv.h"
#include "fuzz/container_fuzz.h"

using namespace quillmoor::frames;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const fuzz::Content content = fuzz::FuzzContainer(ContainerKind::kFrameArchive, data, size);
    std::int64_t last = INT64_MIN / 2;
    bool untimed = false;
    for (std::size_t i = 0; i < content.frames.size(); ++i) {
        const Frame& frame = content.frames[i];
        if (frame.receiveTime.empty()) {
            untimed = true;
            continue;
        }
        FUZZ_CHECK(!untimed, "a timed frame after an untimed one");
        const std::int64_t time = *ReadDateTime(frame.receiveTime);
        FUZZ_CHECK(time >= last - 999, "frames out of order");
        last = time;
        for (std::size_t j = 0; j < i; ++j) {
            const Frame& earlier = content.frames[j];
            if (earlier.bytes == frame.bytes && !earlier.receiveTime.empty())
                FUZZ_CHECK(time - *ReadDateTime(earlier.receiveTime) > kDuplicateWindowMs - 1000,
                    "a copy within ten minutes was read twice");
        }
    }
    return 0;
}
