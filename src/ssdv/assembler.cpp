// SPDX-License-Identifier: ISC
#include "ssdv/assembler.h"

#include "ssdv/decoder.h"

#include <algorithm>

namespace quillmoor::ssdv {
namespace {

// Summarises packets given as (id, last-of-image) in any order.
class SummaryBuilder {
public:
    // Every id is kept, repeats included, and the end flag stays set once any packet is flagged as
    // last.
    void Add(const PacketHeader& header)
    {
        ids_.push_back(header.packetId);
        end_ = end_ || header.LastOfImage();
    }

    ImageSummary Build(std::uint8_t imageId)
    {
        ImageSummary summary;
        summary.imageId = imageId;
        summary.records = ids_.size();
        // Sorting then unique moves the distinct ids to the front in order, so their count is the
        // number of distinct packets and ids_[packets - 1] is the highest id.
        std::sort(ids_.begin(), ids_.end());
        summary.packets
            = static_cast<std::size_t>(std::unique(ids_.begin(), ids_.end()) - ids_.begin());
        if (!ids_.empty()) {
            summary.firstPacket = ids_.front();
            summary.lastPacket = ids_[summary.packets - 1];
        }
        // For example ids 0, 1, 1, 4 give packets 3 and lastPacket 4, so missing is 4 + 1 - 3 = 2
        // (ids 2 and 3).
        summary.missing = summary.lastPacket + std::size_t {1} - summary.packets;
        summary.endReceived = end_;
        return summary;
    }

private:
    std::vector<std::uint16_t> ids_;
    bool end_ = false;
};

} // namespace

std::optional<ImageSummary> SummarisePackets(std::string_view records)
{
    SummaryBuilder builder;
    std::optional<std::uint8_t> imageId;
    // Trailing bytes short of a whole record are ignored, and every valid record is added whatever
    // its image id.
    for (std::size_t at = 0; at + kPacketSize <= records.size(); at += kPacketSize) {
        if (const std::optional<PacketHeader> header
            = ReadValidPacket(records.substr(at, kPacketSize))) {
            if (!imageId)
                imageId = header->imageId;
            builder.Add(*header);
        }
    }
    if (!imageId)
        return std::nullopt;
    return builder.Build(*imageId);
}

bool ImageAssembler::Add(std::string_view frame)
{
    ++frames_;
    std::string padded;
    // A short frame is zero-filled into `padded`, which lives to the end of the function so `view`
    // stays valid; a longer one is cut to 218 bytes below.
    if (frame.size() < kPacketSize) {
        padded.assign(frame);
        padded.resize(kPacketSize, '\0');
        frame = padded;
    }
    const std::string_view view = frame.substr(0, kPacketSize);
    const std::optional<PacketHeader> header = ReadValidPacket(view);
    if (!header)
        return false;
    std::string record(view);
    ++valid_;
    // One slot per possible image id, -1 while that id has no image; a new id appends an image, so
    // images keep their first-arrival order.
    std::int32_t& index = indexById_[header->imageId];
    if (index < 0) {
        index = static_cast<std::int32_t>(images_.size());
        images_.push_back({header->imageId, {}});
    }
    std::vector<Packet>& packets = images_[static_cast<std::size_t>(index)].packets;
    // After every packet of the same id or lower: a stable order, repeats in arrival order.
    const auto at = std::upper_bound(packets.begin(), packets.end(), header->packetId,
        [](std::uint16_t id, const Packet& packet) { return id < packet.id; });
    packets.insert(at, Packet {header->packetId, std::move(record)});
    return true;
}

ImageSummary ImageAssembler::Summary(std::size_t image) const
{
    const Image& entry = images_.at(image);
    SummaryBuilder builder;
    for (const Packet& packet : entry.packets)
        builder.Add(ReadPacketHeader(packet.record));
    return builder.Build(entry.imageId);
}

std::string ImageAssembler::Packets(std::size_t image) const
{
    std::string file;
    for (const Packet& packet : images_.at(image).packets)
        file += packet.record;
    return file;
}

std::string ImageAssembler::Decode(std::size_t image) const
{
    Decoder decoder;
    // The decoder gets the records in ascending packet id, with repeats in arrival order.
    for (const Packet& packet : images_.at(image).packets)
        decoder.Feed(packet.record);
    return decoder.Finish();
}

} // namespace quillmoor::ssdv
