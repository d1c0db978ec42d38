// SPDX-License-Identifier: ISC
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

// The camera's image packets: 218-byte records of SSDV without the sync byte, the packet type,
// the callsign and the Reed-Solomon bytes.
namespace quillmoor::ssdv {

inline constexpr std::size_t kPacketSize = 218;
inline constexpr std::size_t kPayloadOffset = 9;
inline constexpr std::size_t kPayloadSize = 205;
inline constexpr std::size_t kCrcOffset = 214;
// The MCU index of a packet in which no MCU starts.
inline constexpr std::uint16_t kNoMcu = 0xFFFF;

// The nine header bytes of a packet.
struct PacketHeader {
    std::uint8_t imageId = 0;
    std::uint16_t packetId = 0;
    std::uint8_t widthUnits = 0; // width / 16
    std::uint8_t heightUnits = 0; // height / 16
    std::uint8_t flags = 0;
    std::uint8_t mcuOffset = 0; // into the payload; 0xFF when no MCU starts here
    std::uint16_t mcuIndex = 0; // kNoMcu when no MCU starts here

    // 0 (coarsest) to 7 (finest).
    int Quality() const { return ((flags >> 3) & 7) ^ 4; }
    // 0: 16 x 16 MCUs, 1: 8 wide x 16 high, 2: 16 wide x 8 high, 3: 8 x 8.
    int Mode() const { return flags & 3; }
    bool LastOfImage() const { return (flags & 4) != 0; }
    int Width() const { return widthUnits * 16; }
    int Height() const { return heightUnits * 16; }
    // The number of MCUs of the image, kept in 16 bits as the camera's tools keep it.
    std::uint16_t McuCount() const;
    bool HasMcuStart() const { return mcuIndex != kNoMcu; }
};

// Reads the header of a record of at least kPayloadOffset bytes.
PacketHeader ReadPacketHeader(std::string_view record);

// The packet CRC of `data`: CRC-32 with the register preset to 0x4EE4FDE1 (the standard SSDV
// CRC with the missing packet type and callsign put back).
std::uint32_t PacketCrc(std::string_view data);

// The header of `record` when it is a packet the decoder uses: 218 bytes, a matching CRC,
// a width and a height, and, where an MCU starts, an MCU index inside the image and an offset
// inside the payload. Nothing otherwise.
std::optional<PacketHeader> ReadValidPacket(std::string_view record);

} // namespace quillmoor::ssdv
