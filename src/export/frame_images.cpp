// SPDX-License-Identifier: ISC
#include "export/frame_images.h"

#include "export/frame_export.h"

#include <algorithm>

namespace quillmoor::exports {

// Turns captured frames, or an edited hexdump, into a filled ssdv::ImageAssembler. Each frame is
// first cut or padded to a fixed 218-byte record before Add. Both AssembleFrames overloads start
// from an empty assembler and feed records in capture or line order.
std::string FrameRecord(std::span<const std::uint8_t> frame)
{
    std::string record(kFrameRecordSize, '\0');
    std::copy_n(frame.begin(), std::min(frame.size(), kFrameRecordSize), record.begin());
    return record;
}

void AddFrames(
    ssdv::ImageAssembler& assembler, const model::CaptureList& captures, std::size_t first)
{
    // Frames before `first` are skipped, so a caller can add only the frames captured since its
    // last call.
    for (std::size_t i = first; i < captures.size(); ++i)
        assembler.Add(FrameRecord(captures.Bytes(i)));
}

ssdv::ImageAssembler AssembleFrames(const model::CaptureList& captures)
{
    ssdv::ImageAssembler assembler;
    AddFrames(assembler, captures);
    return assembler;
}

ssdv::ImageAssembler AssembleFrames(std::string_view hexdump)
{
    ssdv::ImageAssembler assembler;
    ForEachFrameRecord(hexdump, [&assembler](std::string_view record) { assembler.Add(record); });
    return assembler;
}

} // namespace quillmoor::exports
