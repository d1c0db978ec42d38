// SPDX-License-Identifier: ISC
#include "frames/frame_decoder.h"

#include "frames/receiver_text.h"

namespace quillmoor::frames {

// Bits come from bytes 0 and 1 only, so the frame must hold at least two bytes. Bytes 41 25 (hex)
// give version 1, spacecraft id 18 and virtual channel 2.
FrameHeader ReadFrameHeader(std::span<const std::uint8_t> frame)
{
    FrameHeader header;
    header.version = frame[0] >> 6;
    header.spacecraftId = static_cast<std::uint32_t>((frame[0] & 0x3F) << 4 | frame[1] >> 4);
    header.virtualChannel = (frame[1] >> 1) & 7;
    return header;
}

std::span<const std::uint8_t> FrameDecoder::Decode(
    std::span<const std::uint8_t> frame, std::string& text, bool* isImage, std::string_view demod)
{
    if (isImage)
        *isImage = false;
    // The header block goes in before the length check, so a frame too short to carry a data field
    // still gets one.
    if (options_.headerBlocks)
        WriteFrameHeader(frame, text);
    if (frame.size() < 5)
        return {};
    const FrameHeader header = ReadFrameHeader(frame);
    const std::span<const std::uint8_t> data = frame.subspan(5);
    if (header.virtualChannel == kImageChannel) {
        if (isImage)
            *isImage = true;
        if (options_.dumpImages)
            WritePduDump(data, text);
        return data;
    }
    if (header.virtualChannel != 0 && header.virtualChannel != 2)
        return {};
    // The spacecraft id plays no part: one demod's receiver feeds every frame of a virtual
    // channel to that channel's decoder.
    auto found = demods_.find(demod);
    // A demod name seen for the first time gets fresh decoders. The transparent comparator lets
    // the lookup take the view without building a string; only a new name is copied.
    if (found == demods_.end())
        found = demods_.try_emplace(std::string(demod)).first;
    PacketKiss& channel = header.virtualChannel == 0 ? found->second.vc0 : found->second.vc2;
    const bool headers = options_.headerBlocks;
    // Completed packets are written at once. The bytes of a packet not yet ended stay in that
    // channel's decoder for the next frame.
    channel.Feed(data, [&text, headers](std::span<const std::uint8_t> packet) {
        WritePacket(packet, text, headers);
    });
    return {};
}

// An unknown name is a no-op.
void FrameDecoder::Forget(std::string_view demod)
{
    const auto found = demods_.find(demod);
    if (found != demods_.end())
        demods_.erase(found);
}

std::size_t FrameDecoder::Pending() const
{
    std::size_t pending = 0;
    for (const auto& [name, demod] : demods_)
        pending += demod.vc0.Pending() + demod.vc2.Pending();
    return pending;
}

} // namespace quillmoor::frames
