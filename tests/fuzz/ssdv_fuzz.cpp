// SPDX-License-Identifier: ISC
// The image packet decoder and the assembler over any bytes. Bit 0 of the first byte stamps a
// correct CRC on every record, so that the search reaches the decoder's inner states and not
// only the CRC check; without bit 1 every image is made small (at most 64 x 64 pixels).
#include "fuzz/fuzz_check.h"
#include "ssdv/assembler.h"
#include "ssdv/decoder.h"
#include "ssdv/jpeg_tables.h"
#include "ssdv/packet.h"

#include <cstdint>
#include <string>
#include <string_view>

using namespace quillmoor::ssdv;

namespace {

void StampCrcs(std::string& records)
{
    for (std::size_t at = 0; at + kPacketSize <= records.size(); at += kPacketSize) {
        const std::uint32_t crc = PacketCrc(std::string_view(records).substr(at, kCrcOffset));
        for (int i = 0; i < 4; ++i)
            records[at + kCrcOffset + static_cast<std::size_t>(i)]
                = static_cast<char>((crc >> (24 - 8 * i)) & 0xFF);
    }
}

// The JPEG is the header of the first valid packet, a scan in which every 0xFF byte is
// followed by 0x00, and the end marker; or the end marker alone.
void CheckJpeg(const std::string& jpeg, std::string_view records, std::size_t inputSize)
{
    FUZZ_CHECK(jpeg.size() >= 2 && jpeg.substr(jpeg.size() - 2) == "\xFF\xD9", "no end marker");
    std::optional<PacketHeader> first;
    for (std::size_t at = 0; !first && at + kPacketSize <= records.size(); at += kPacketSize)
        first = ReadValidPacket(records.substr(at, kPacketSize));
    if (!first) {
        FUZZ_CHECK(jpeg == "\xFF\xD9", "a picture without a valid packet");
        return;
    }
    const std::string header = JpegHeader(*first);
    FUZZ_CHECK(jpeg.compare(0, header.size(), header) == 0, "not the first packet's header");
    for (std::size_t i = header.size(); i + 2 < jpeg.size(); ++i) {
        if (jpeg[i] == '\xFF')
            FUZZ_CHECK(jpeg[i + 1] == '\0', "unstuffed 0xFF in the scan");
    }
    // Filling the largest image costs at most 65535 MCUs of six 6-bit empty blocks; the rest
    // grows with the input.
    FUZZ_CHECK(jpeg.size() <= header.size() + 2 * 65536 * 36 / 8 + 64 * inputSize + 64,
        "output out of proportion");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    std::string records(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (!(data[0] & 2)) {
        // Small images unless asked: many more runs a second than with images of up to 65535
        // MCUs to fill.
        for (std::size_t at = 0; at + 5 <= records.size(); at += kPacketSize) {
            records[at + 3] = static_cast<char>((records[at + 3] & 3) + 1);
            records[at + 4] = static_cast<char>((records[at + 4] & 3) + 1);
        }
    }
    if (data[0] & 1)
        StampCrcs(records);

    // A short last record is completed from the one before, and may then be valid.
    const std::string fromFile = DecodePacketFile(records);
    const std::string completed = CompletePacketFile(records);
    const std::size_t whole = records.size() / kPacketSize * kPacketSize;
    FUZZ_CHECK(completed.compare(0, whole, records, 0, whole) == 0
            && completed.size()
                == (whole < records.size() && whole > 0 ? whole + kPacketSize : whole),
        "whole records changed in completing the file");
    CheckJpeg(fromFile, completed, size);

    Decoder decoder;
    for (std::size_t at = 0; at < whole; at += kPacketSize)
        decoder.Feed(std::string_view(records).substr(at, kPacketSize));
    const std::string fed = decoder.Finish();
    if (whole == records.size())
        FUZZ_CHECK(fed == fromFile, "file and records decode differently");

    ImageAssembler assembler;
    std::size_t valid = 0;
    for (std::size_t at = 0; at < whole; at += kPacketSize)
        valid += assembler.Add(std::string_view(records).substr(at, kPacketSize));
    FUZZ_CHECK(assembler.Frames() == whole / kPacketSize, "frames miscounted");
    FUZZ_CHECK(assembler.ValidFrames() == valid, "valid frames miscounted");
    std::size_t kept = 0;
    for (std::size_t image = 0; image < assembler.ImageCount(); ++image) {
        const std::string packets = assembler.Packets(image);
        const ImageSummary summary = assembler.Summary(image);
        kept += summary.records;
        FUZZ_CHECK(packets.size() == summary.records * kPacketSize, "records lost");
        int lastId = -1;
        for (std::size_t at = 0; at < packets.size(); at += kPacketSize) {
            const PacketHeader header = ReadPacketHeader(std::string_view(packets).substr(at));
            FUZZ_CHECK(header.imageId == summary.imageId, "a packet of another image");
            FUZZ_CHECK(header.packetId >= lastId, "packets out of order");
            lastId = header.packetId;
        }
        FUZZ_CHECK(summary.missing + summary.packets == summary.lastPacket + std::size_t {1},
            "missing miscounted");
        const std::string jpeg = assembler.Decode(image);
        FUZZ_CHECK(jpeg == DecodePacketFile(packets), "assembled image decodes differently");
        CheckJpeg(jpeg, packets, size);
    }
    FUZZ_CHECK(kept == valid, "valid packets lost");
    return 0;
}
