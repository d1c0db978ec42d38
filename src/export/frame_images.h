// SPDX-License-Identifier: ISC
#pragma once

#include "model/capture_list.h"
#include "ssdv/assembler.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace quillmoor::exports {

// The 218-byte record "dslwp_ssdv.bin" holds for a frame: its first 218 bytes, zeros after
// a shorter one. It is the record the frame's hexdump line reads back as.
std::string FrameRecord(std::span<const std::uint8_t> frame);

// The camera's pictures in the captured frames from `first` on: each frame's record goes to
// the assembler, which keeps the valid packets by image. The one path from captured frames
// to pictures, for the Images window, the command-line tool and following.
void AddFrames(
    ssdv::ImageAssembler& assembler, const model::CaptureList& captures, std::size_t first = 0);
ssdv::ImageAssembler AssembleFrames(const model::CaptureList& captures);

// The same for a hexdump text the user has edited, whose lines are read back into records as
// "save binary" reads them: an edited box overrides the captured frames.
ssdv::ImageAssembler AssembleFrames(std::string_view hexdump);

} // namespace quillmoor::exports
