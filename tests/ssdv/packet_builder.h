// SPDX-License-Identifier: ISC
#pragma once

#include "ssdv/jpeg_tables.h"
#include "ssdv/packet.h"

#include <cstdint>
#include <string>
#include <vector>

// Builds image packets and scan bits for tests.
namespace quillmoor::ssdv::testing_support {

// A packet with the given header fields and payload (filled up with 1-bits to 205 bytes), and
// its CRC.
inline std::string MakePacket(std::uint8_t imageId, std::uint16_t packetId, std::uint8_t widthUnits,
    std::uint8_t heightUnits, std::uint8_t flags, std::uint8_t mcuOffset, std::uint16_t mcuIndex,
    const std::string& payload)
{
    std::string packet;
    packet += static_cast<char>(imageId);
    packet += static_cast<char>(packetId >> 8);
    packet += static_cast<char>(packetId & 0xFF);
    packet += static_cast<char>(widthUnits);
    packet += static_cast<char>(heightUnits);
    packet += static_cast<char>(flags);
    packet += static_cast<char>(mcuOffset);
    packet += static_cast<char>(mcuIndex >> 8);
    packet += static_cast<char>(mcuIndex & 0xFF);
    packet += payload.substr(0, kPayloadSize);
    packet.resize(kCrcOffset, '\xFF');
    const std::uint32_t crc = PacketCrc(packet);
    for (int shift = 24; shift >= 0; shift -= 8)
        packet += static_cast<char>((crc >> shift) & 0xFF);
    return packet;
}

// Bits, most significant first, with a JPEG's value coding.
class Bits {
public:
    Bits& Put(std::uint32_t value, int count)
    {
        for (int i = count - 1; i >= 0; --i)
            bits_.push_back(((value >> i) & 1) != 0);
        return *this;
    }
    Bits& Code(TableKind table, int symbol)
    {
        const HuffmanTable& huffman = Table(table);
        return Put(huffman.code[static_cast<std::size_t>(symbol)],
            huffman.length[static_cast<std::size_t>(symbol)]);
    }
    // A DC value (or difference) with its size code and magnitude bits.
    Bits& Dc(TableKind table, int value)
    {
        int size = 0;
        for (int magnitude = value < 0 ? -value : value; magnitude; magnitude >>= 1)
            ++size;
        Code(table, size);
        return Put(static_cast<std::uint32_t>(value >= 0 ? value : value + (1 << size) - 1), size);
    }
    // A block of DC and end of block only.
    Bits& FlatBlock(bool luma, int dc)
    {
        Dc(luma ? TableKind::LumaDc : TableKind::ChromaDc, dc);
        return Code(luma ? TableKind::LumaAc : TableKind::ChromaAc, 0x00);
    }
    // An MCU of an 8 x 8 (mode 3) image: Y, Cb, Cr.
    Bits& Mcu(int y, int cb, int cr)
    {
        return FlatBlock(true, y).FlatBlock(false, cb).FlatBlock(false, cr);
    }
    std::size_t size() const { return bits_.size(); }
    // Whole bytes, the last filled up with 1-bits; with `stuffed`, a 0x00 after every 0xFF.
    std::string Bytes(bool stuffed = false) const
    {
        std::string bytes;
        for (std::size_t at = 0; at < bits_.size(); at += 8) {
            unsigned byte = 0;
            for (std::size_t i = at; i < at + 8; ++i)
                byte = byte << 1 | (i < bits_.size() ? bits_[i] : 1u);
            bytes += static_cast<char>(byte);
            if (stuffed && byte == 0xFF)
                bytes += '\0';
        }
        return bytes;
    }

private:
    std::vector<bool> bits_;
};

} // namespace quillmoor::ssdv::testing_support
