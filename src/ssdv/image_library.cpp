// SPDX-License-Identifier: ISC
#include "ssdv/image_library.h"

#include "ssdv/decoder.h"
#include "ssdv/packet.h"

#include <iterator>
#include <optional>

namespace quillmoor::ssdv {

std::string ValidRecords(std::string_view bytes)
{
    // CompletePacketFile hands back whole 218-byte records only, so each slice below is a full
    // record and no short tail is ever examined.
    const std::string records = CompletePacketFile(bytes);
    std::string valid;
    for (std::size_t at = 0; at + kPacketSize <= records.size(); at += kPacketSize) {
        const std::string_view record = std::string_view(records).substr(at, kPacketSize);
        // A record that fails ReadValidPacket (CRC, zero size, MCU start out of range) is dropped;
        // the kept records stay in file order.
        if (ReadValidPacket(record))
            valid.append(record);
    }
    return valid;
}

void ImageLibrary::SetCaptured(const ImageAssembler& assembler)
{
    std::vector<LibraryImage> images;
    // The new list holds the assembler's pictures first, then the opened files, which sit after
    // the first captured_ entries of the old list.
    images.reserve(assembler.ImageCount() + images_.size() - captured_);
    for (std::size_t i = 0; i < assembler.ImageCount(); ++i)
        images.push_back({{}, assembler.Summary(i), assembler.Packets(i)});
    images.insert(images.end(), std::make_move_iterator(images_.begin() + captured_),
        std::make_move_iterator(images_.end()));
    // Updated only after the move above, which still needs the old count to find where the opened
    // files begin.
    captured_ = assembler.ImageCount();
    images_ = std::move(images);
}

bool ImageLibrary::AddPacketFile(std::string path, std::string_view bytes)
{
    std::string records = ValidRecords(bytes);
    const std::optional<ImageSummary> summary = SummarisePackets(records);
    // Without a summary the file is refused and images_ is left exactly as it was.
    if (!summary)
        return false;
    images_.push_back({std::move(path), *summary, std::move(records)});
    return true;
}

std::string ImageLibrary::Decode(std::size_t image) const
{
    // Invalid records are ignored by the decoder anyway, so the kept valid ones decode to the
    // same picture as the whole file or the whole capture would.
    const std::string& records = images_.at(image).records;
    // images_.at throws std::out_of_range for an index past the last picture.
    Decoder decoder;
    for (std::size_t at = 0; at + kPacketSize <= records.size(); at += kPacketSize)
        decoder.Feed(std::string_view(records).substr(at, kPacketSize));
    return decoder.Finish();
}

} // namespace quillmoor::ssdv
