// SPDX-License-Identifier: ISC
#pragma once

#include "ssdv/packet.h"

#include <array>
#include <cstdint>
#include <string>

namespace quillmoor::ssdv {

// One of the four Huffman tables that the packets and the JPEG share, both ways.
struct HuffmanTable {
    // Writing: the code and its length per symbol; length 0 where the table has no such symbol.
    std::array<std::uint16_t, 256> code {};
    std::array<std::uint8_t, 256> length {};
    // Reading, the canonical way: per code length, the largest code (-1 when none has that
    // length), the smallest code and where its symbol sits in `symbols`.
    std::array<std::int32_t, 17> maxCode {};
    std::array<std::int32_t, 17> minCode {};
    std::array<std::int32_t, 17> firstSymbol {};
    std::array<std::uint8_t, 256> symbols {};
    // The codes of up to kFastBits bits by their first kFastBits bits (any bits after the code):
    // length << 8 | symbol, or 0 when the code is longer.
    static constexpr int kFastBits = 9;
    std::array<std::uint16_t, 1 << kFastBits> fast {};

    // The symbol whose code starts the `count` (at most 32) bits at the low end of `bits`, most
    // significant first, and its code length in `used`; -1 when no code of up to
    // min(count, 16) bits matches.
    int Decode(std::uint64_t bits, int count, int& used) const;
};

enum class TableKind { LumaDc, LumaAc, ChromaDc, ChromaAc };

const HuffmanTable& Table(TableKind kind);

// The JPEG header up to and including the start of scan, for the image that `first` (the first
// packet the decoder takes) describes: 623 bytes whatever the size, quality and mode.
std::string JpegHeader(const PacketHeader& first);

} // namespace quillmoor::ssdv
