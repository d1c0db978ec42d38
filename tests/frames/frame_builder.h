// SPDX-License-Identifier: ISC
#pragma once

// Made-up downlink frames for the tests: packets as the spacecraft builds them, their KISS
// stream cut into data fields, and the 5-byte frame headers.

#include <cstdint>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

namespace quillmoor::frames::test {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint32_t kB0 = 0x093;
inline constexpr std::uint32_t kB1 = 0x193;
inline constexpr std::size_t kDataField = 218;

// A packet: the 6-byte header (application type 0, group flag 3), the protocol byte and body.
inline Bytes MakePacket(
    std::uint8_t nid, std::uint8_t protocol, const Bytes& body, std::uint16_t sequence = 1)
{
    const std::size_t length = body.size();
    Bytes packet = {0x00, nid, static_cast<std::uint8_t>(0xC0 | (sequence >> 8 & 0x3F)),
        static_cast<std::uint8_t>(sequence), static_cast<std::uint8_t>(length >> 8),
        static_cast<std::uint8_t>(length), protocol};
    packet.insert(packet.end(), body.begin(), body.end());
    return packet;
}

inline Bytes RandomBytes(std::mt19937& random, std::size_t size)
{
    Bytes bytes(size);
    for (std::uint8_t& byte : bytes)
        byte = static_cast<std::uint8_t>(random());
    return bytes;
}

// A transceiver telemetry packet of the given unit (0 or 1) with random body bytes and a
// known AGC flag, or a WOD packet.
inline Bytes TransceiverPacket(std::mt19937& random, int unit)
{
    Bytes body = RandomBytes(random, 72);
    body[41] = static_cast<std::uint8_t>(random() % 11);
    for (std::size_t i = 64; i < 72; ++i)
        body[i] = static_cast<std::uint8_t>('A' + random() % 26);
    return MakePacket(static_cast<std::uint8_t>(0x0E + unit), 0, body);
}
inline Bytes WodPacket(std::mt19937& random)
{
    return MakePacket(0xAC, 0, RandomBytes(random, 193));
}

// FEND, the escaped packet, FEND.
inline void AppendKiss(Bytes& stream, const Bytes& packet)
{
    stream.push_back(0xC0);
    for (const std::uint8_t byte : packet) {
        if (byte == 0xC0) {
            stream.push_back(0xDB);
            stream.push_back(0xDC);
        } else if (byte == 0xDB) {
            stream.push_back(0xDB);
            stream.push_back(0xDD);
        } else {
            stream.push_back(byte);
        }
    }
    stream.push_back(0xC0);
}

inline Bytes Header(std::uint32_t spacecraft, std::uint32_t channel, std::uint8_t master = 0,
    std::uint8_t count = 0, std::uint8_t pointer = 0)
{
    return {static_cast<std::uint8_t>(spacecraft >> 4),
        static_cast<std::uint8_t>((spacecraft & 0xF) << 4 | channel << 1), master, count, pointer};
}

inline Bytes MakeFrame(const Bytes& header, const Bytes& data)
{
    Bytes frame = header;
    frame.insert(frame.end(), data.begin(), data.end());
    return frame;
}

// The frames that carry a stream on one channel, 218 data bytes each, the last filled with FEND.
inline std::vector<Bytes> CutIntoFrames(const Bytes& stream, std::uint32_t spacecraft,
    std::uint32_t channel, std::uint8_t firstCount = 0)
{
    std::vector<Bytes> frames;
    for (std::size_t at = 0; at < stream.size(); at += kDataField) {
        Bytes data(stream.begin() + static_cast<std::ptrdiff_t>(at),
            stream.begin() + static_cast<std::ptrdiff_t>(std::min(stream.size(), at + kDataField)));
        data.resize(kDataField, 0xC0);
        frames.push_back(
            MakeFrame(Header(spacecraft, channel, static_cast<std::uint8_t>(frames.size()),
                          static_cast<std::uint8_t>(firstCount + frames.size())),
                data));
    }
    return frames;
}

// An image frame with random contents.
inline Bytes ImageFrame(std::mt19937& random, std::uint32_t spacecraft = kB1)
{
    return MakeFrame(Header(spacecraft, 1, 7, 9, 255), RandomBytes(random, kDataField));
}

} // namespace quillmoor::frames::test
