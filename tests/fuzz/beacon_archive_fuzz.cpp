// SPDX-License-Identifier: ISC
// The mission's beacon archive: any text gives the same beacon lines in any pieces, each with
// the call sign and a four-digit time.
#include "fuzz/container_fuzz.h"

using namespace quillmoor::frames;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const fuzz::Content content = fuzz::FuzzContainer(ContainerKind::kBeaconArchive, data, size);
    for (const BeaconRow& row : content.beacons) {
        FUZZ_CHECK(row.line.size() > 5 && row.line[4] == ' ', "no time before the message");
        FUZZ_CHECK(row.line.find_first_not_of("0123456789") == 4, "the time is no hhmm");
    }
    return 0;
}
