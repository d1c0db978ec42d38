// SPDX-License-Identifier: ISC
#pragma once

#include "ssdv/jpeg_tables.h"
#include "ssdv/packet.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace quillmoor::ssdv {

// Turns a sequence of packet records into one baseline JPEG without decoding any pixels: the
// packets' Huffman-coded data is copied into one continuous scan, DC values are rewritten
// where packets restart them, and missing MCUs are filled with flat ones.
//
// Records are taken strictly in the order given; invalid ones change nothing. A packet older
// than the last decoded one is dropped, a newer one closes the gap at once, and a repeat of the
// packet that ended the image is decoded again after it, as the camera's ground tools do, so
// that their JPEG files come out byte for byte. Two cases those tools never finish are given an
// outcome here:
// - the JPEG header is written once, from the first valid record, and records taken before any
//   scan could start are decoded on from there;
// - a packet whose data no code of the tables matches stops at the failing code; its repeats
//   are read on only while at most 32 undecodable bits are waiting, and are ignored after that
//   until a later packet with an MCU start resumes the scan.
class Decoder {
public:
    // Takes one record; returns whether it was a valid packet.
    bool Feed(std::string_view record);

    // Whether a valid packet was taken (only then is the result a picture).
    bool Started() const { return started_; }

    // Fills what is missing, closes the scan and returns the JPEG; when no packet was taken it
    // is the end-of-image marker alone. The decoder is spent afterwards.
    std::string Finish();

private:
    enum class Stop { More, EndOfImage, Error };

    void Start(const PacketHeader& first);
    Stop Drain();
    bool EndBlock();
    void FillUpTo(std::uint32_t mcu);
    void WriteEmptyBlock(int component);
    void WriteDc(std::int32_t value);
    void WriteValue(int table, int run, std::int32_t value);
    void PutBits(std::uint32_t value, int count);
    void PutCode(int table, int symbol);
    void PadToByte();
    int ComponentOf(int block) const { return block < lumaBlocks_ ? 0 : block - lumaBlocks_ + 1; }
    int DcTable(int component) const { return component == 0 ? 0 : 2; }
    int AcTable(int component) const { return component == 0 ? 1 : 3; }

    const HuffmanTable& Huffman(int table) const
    {
        return *huffman_[static_cast<std::size_t>(table)];
    }

    std::array<const HuffmanTable*, 4> huffman_ = {&Table(TableKind::LumaDc),
        &Table(TableKind::LumaAc), &Table(TableKind::ChromaDc), &Table(TableKind::ChromaAc)};
    std::string out_;
    bool started_ = false;
    std::uint32_t expected_ = 0;

    // The image, from the first packet.
    std::uint32_t mcuCount_ = 0;
    int lumaBlocks_ = 1;
    int blocksPerMcu_ = 3;

    // Scan position.
    std::uint32_t mcu_ = 0;
    int block_ = 0;
    int component_ = 0;
    int k_ = 0; // coefficient index in the block
    bool magnitudePending_ = false;
    int pendingRun_ = 0;
    int pendingSize_ = 0;
    std::array<std::int32_t, 3> predictor_ {};
    std::uint32_t anchor_ = 0;
    std::uint32_t pendingAnchor_ = 0;

    // Input bits not yet used, at the low end.
    std::uint64_t inBits_ = 0;
    int inCount_ = 0;

    // Output bits not yet a byte, at the low end.
    std::uint64_t outBits_ = 0;
    int outCount_ = 0;
};

// The whole records of a packet file: a short last record is completed with the tail of the
// record before it, as the camera's ground tools read one, and dropped without one before it.
std::string CompletePacketFile(std::string_view bytes);

// Decodes the records of a packet file in file order. A short last record is completed with
// the tail of the record before it; one without a record before it is ignored.
std::string DecodePacketFile(std::string_view bytes);

} // namespace quillmoor::ssdv
