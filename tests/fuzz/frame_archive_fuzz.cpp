// SPDX-License-Identifier: ISC
// The mission's frame archive: any text gives the same frames in any pieces, untimed rows
// last, each frame at a time a row gave. (Rows are taken in the server's order while a frame
// keeps its station's time, so the frames' own times need not be in order.)
#include "frames/archive_csv.h"
#include "fuzz/container_fuzz.h"

using namespace quillmoor::frames;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const fuzz::Content content = fuzz::FuzzContainer(ContainerKind::kFrameArchive, data, size);
    bool untimed = false;
    for (std::size_t i = 0; i < content.frames.size(); ++i) {
        const Frame& frame = content.frames[i];
        if (frame.receiveTime.empty()) {
            untimed = true;
            continue;
        }
        FUZZ_CHECK(!untimed, "a timed frame after an untimed one");
        FUZZ_CHECK(ReadDateTime(frame.receiveTime).has_value(), "a time that is no time");
    }
    return 0;
}
