// SPDX-License-Identifier: ISC
#pragma once

#include "ssdv/packet.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmoor::ssdv {

// What arrived of one image.
struct ImageSummary {
    std::uint8_t imageId = 0;
    std::size_t packets = 0; // distinct packet ids
    std::size_t records = 0; // valid records, repeats included
    std::uint16_t firstPacket = 0;
    std::uint16_t lastPacket = 0;
    std::size_t missing = 0; // packet ids from 0 to lastPacket that did not arrive
    bool endReceived = false; // a packet flagged as the image's last one arrived
};

// Describes the valid records among `records` (218 bytes each, in any order) as one image, the
// image id being that of the first valid one. Nothing when none is valid.
std::optional<ImageSummary> SummarisePackets(std::string_view records);

// Collects captured frames into images: the valid packets grouped by image id, each group in a
// stable order of packet ids (repeats stay next to each other). Memory grows with the packets
// kept, not with the frames seen.
class ImageAssembler {
public:
    // Takes one frame as the binary export writes it: cut or zero-filled to 218 bytes. Returns
    // whether it was a valid packet.
    bool Add(std::string_view frame);

    std::size_t Frames() const { return frames_; }
    std::size_t ValidFrames() const { return valid_; }
    std::size_t ImageCount() const { return images_.size(); }

    // The images in the order their first valid packet came.
    ImageSummary Summary(std::size_t image) const;
    // The image's valid records, ordered, as one packet file.
    std::string Packets(std::size_t image) const;
    // The image's JPEG.
    std::string Decode(std::size_t image) const;

private:
    struct Packet {
        std::uint16_t id;
        std::string record;
    };
    struct Image {
        std::uint8_t imageId;
        std::vector<Packet> packets;
    };

    std::size_t frames_ = 0;
    std::size_t valid_ = 0;
    std::vector<Image> images_;
    std::vector<std::int32_t> indexById_ = std::vector<std::int32_t>(256, -1);
};

} // namespace quillmoor::ssdv
