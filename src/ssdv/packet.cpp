// SPDX-License-Identifier: ISC
#include "ssdv/packet.h"

#include <array>

namespace quillmoor::ssdv {
namespace {

constexpr std::uint32_t kCrcPreset = 0x4EE4FDE1;

// Eight tables, so that the CRC takes eight bytes a step: table 0 is the usual byte table;
// table k advances a byte's contribution by k more zero bytes.
constexpr std::array<std::array<std::uint32_t, 256>, 8> MakeCrcTables()
{
    std::array<std::array<std::uint32_t, 256>, 8> tables {};
    // Table 0 runs the reflected CRC-32 polynomial over each byte value, one bit at a time.
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        tables[0][n] = c;
    }
    // Table t is table t-1 followed by one more zero byte: its low byte is shifted out and fed
    // through table 0.
    for (std::size_t t = 1; t < 8; ++t) {
        for (std::size_t n = 0; n < 256; ++n)
            tables[t][n] = (tables[t - 1][n] >> 8) ^ tables[0][tables[t - 1][n] & 0xFF];
    }
    return tables;
}

constexpr std::array<std::array<std::uint32_t, 256>, 8> kCrcTables = MakeCrcTables();

std::uint8_t Byte(std::string_view data, std::size_t at)
{
    // Unsigned, so the shifts that build multi-byte fields never sign-extend bytes of 0x80 and
    // above.
    return static_cast<std::uint8_t>(data[at]);
}

} // namespace

std::uint16_t PacketHeader::McuCount() const
{
    const unsigned units = static_cast<unsigned>(widthUnits) * heightUnits;
    // Mode 0 has one MCU per 16x16 unit, mode 3 four 8x8 MCUs, modes 1 and 2 two; 20 by 15 units
    // in mode 3 give 1200. The cast keeps only the low 16 bits of a larger product.
    const unsigned perUnit = Mode() == 0 ? 1 : Mode() == 3 ? 4 : 2;
    return static_cast<std::uint16_t>(units * perUnit);
}

PacketHeader ReadPacketHeader(std::string_view record)
{
    PacketHeader header;
    header.imageId = Byte(record, 0);
    // packetId and mcuIndex are stored big-endian.
    header.packetId = static_cast<std::uint16_t>(Byte(record, 1) << 8 | Byte(record, 2));
    header.widthUnits = Byte(record, 3);
    header.heightUnits = Byte(record, 4);
    header.flags = Byte(record, 5);
    header.mcuOffset = Byte(record, 6);
    header.mcuIndex = static_cast<std::uint16_t>(Byte(record, 7) << 8 | Byte(record, 8));
    return header;
}

std::uint32_t PacketCrc(std::string_view data)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    std::size_t left = data.size();
    std::uint32_t crc = kCrcPreset;
    for (; left >= 8; left -= 8, bytes += 8) {
        // Eight bytes a step, assembled little-endian whatever the host: the first four are folded
        // into the register and, lying furthest from the step's end, go through tables 7 to 4; the
        // last four go through tables 3 to 0.
        const std::uint32_t low = crc
            ^ (static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8
                | static_cast<std::uint32_t>(bytes[2]) << 16
                | static_cast<std::uint32_t>(bytes[3]) << 24);
        crc = kCrcTables[7][low & 0xFF] ^ kCrcTables[6][(low >> 8) & 0xFF]
            ^ kCrcTables[5][(low >> 16) & 0xFF] ^ kCrcTables[4][low >> 24] ^ kCrcTables[3][bytes[4]]
            ^ kCrcTables[2][bytes[5]] ^ kCrcTables[1][bytes[6]] ^ kCrcTables[0][bytes[7]];
    }
    // The fewer than eight bytes left go one at a time.
    for (; left > 0; --left, ++bytes)
        crc = kCrcTables[0][(crc ^ *bytes) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

std::optional<PacketHeader> ReadValidPacket(std::string_view record)
{
    if (record.size() != kPacketSize)
        return std::nullopt;
    // The CRC covers bytes 0 to 213 and is stored big-endian right after them.
    const std::uint32_t stored = static_cast<std::uint32_t>(Byte(record, kCrcOffset)) << 24
        | static_cast<std::uint32_t>(Byte(record, kCrcOffset + 1)) << 16
        | static_cast<std::uint32_t>(Byte(record, kCrcOffset + 2)) << 8
        | Byte(record, kCrcOffset + 3);
    if (PacketCrc(record.substr(0, kCrcOffset)) != stored)
        return std::nullopt;
    const PacketHeader header = ReadPacketHeader(record);
    if (header.widthUnits == 0 || header.heightUnits == 0)
        return std::nullopt;
    // Packets without an MCU start skip these checks, so kNoMcu never reaches the index
    // comparison.
    if (header.HasMcuStart()
        && (header.mcuIndex >= header.McuCount() || header.mcuOffset >= kPayloadSize))
        return std::nullopt;
    return header;
}

} // namespace quillmoor::ssdv
