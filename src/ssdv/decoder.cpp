// SPDX-License-Identifier: ISC
#include "ssdv/decoder.h"

#include "ssdv/jpeg_tables.h"

#include <bit>
#include <optional>

namespace quillmoor::ssdv {
namespace {

// At most this many input bits wait at a time: more only ever gather in front of data that no
// code matches.
constexpr int kMostPendingBits = 32;

constexpr std::uint64_t LowMask(int count)
{
    return count >= 64 ? ~std::uint64_t {0} : (std::uint64_t {1} << count) - 1;
}

// The JPEG reading of `size` magnitude bits.
std::int32_t Extend(std::uint32_t bits, int size)
{
    if (size == 0)
        return 0;
    if (bits >> (size - 1))
        return static_cast<std::int32_t>(bits);
    return static_cast<std::int32_t>(bits) - static_cast<std::int32_t>((1u << size) - 1);
}

} // namespace

bool Decoder::Feed(std::string_view record)
{
    const std::optional<PacketHeader> packet = ReadValidPacket(record);
    if (!packet)
        return false;
    const PacketHeader& header = *packet;
    if (header.HasMcuStart())
        pendingAnchor_ = header.mcuIndex;
    if (!started_)
        Start(header);

    const std::uint32_t id = header.packetId;
    if (id < expected_)
        return true; // a repeat, or later than a newer packet
    std::size_t start = 0;
    if (id > expected_) {
        if (!header.HasMcuStart())
            return true; // nowhere to resume
        FillUpTo(header.mcuIndex);
        block_ = 0;
        component_ = 0;
        k_ = 0;
        magnitudePending_ = false;
        expected_ = id;
        start = header.mcuOffset;
    }

    const std::string_view payload = record.substr(kPayloadOffset, kPayloadSize);
    for (std::size_t i = start; i < kPayloadSize; ++i) {
        if (i == header.mcuOffset) {
            // A fresh MCU starts here: whatever is left of the one before is padding.
            inBits_ = 0;
            inCount_ = 0;
            if (!header.HasMcuStart() || mcu_ != header.mcuIndex)
                return true; // out of step: the rest of the packet is lost
        }
        if (inCount_ + 8 > kMostPendingBits)
            return true;
        inBits_ = (inBits_ << 8) | static_cast<std::uint8_t>(payload[i]);
        inCount_ += 8;
        if (Drain() != Stop::More)
            return true;
    }
    ++expected_;
    return true;
}

std::string Decoder::Finish()
{
    if (!started_)
        return std::string("\xFF\xD9", 2);
    if (mcu_ < mcuCount_)
        FillUpTo(mcuCount_);
    PadToByte();
    out_ += "\xFF\xD9";
    return std::move(out_);
}

void Decoder::Start(const PacketHeader& first)
{
    out_ = JpegHeader(first);
    out_.reserve(64 * 1024);
    started_ = true;
    mcuCount_ = first.McuCount();
    static constexpr std::array<int, 4> kLumaBlocks = {4, 2, 2, 1};
    lumaBlocks_ = kLumaBlocks[static_cast<std::size_t>(first.Mode())];
    blocksPerMcu_ = lumaBlocks_ + 2;
}

// Decodes as far as the waiting input bits go.
Decoder::Stop Decoder::Drain()
{
    for (;;) {
        if (magnitudePending_) {
            if (inCount_ < pendingSize_)
                return Stop::More;
            inCount_ -= pendingSize_;
            const auto bits = static_cast<std::uint32_t>(inBits_ >> inCount_);
            inBits_ &= LowMask(inCount_);
            magnitudePending_ = false;
            if (k_ == 0) {
                WriteDc(Extend(bits, pendingSize_));
                k_ = 1;
            } else {
                PutCode(AcTable(component_), pendingRun_ << 4 | pendingSize_);
                PutBits(bits, pendingSize_);
                ++k_;
            }
        } else {
            if (block_ == 0 && k_ == 0 && pendingAnchor_ > anchor_)
                anchor_ = pendingAnchor_;
            const int table = k_ == 0 ? DcTable(component_) : AcTable(component_);
            int used = 0;
            const int symbol = Huffman(table).Decode(inBits_, inCount_, used);
            if (symbol < 0)
                return inCount_ >= 16 ? Stop::Error : Stop::More;
            inCount_ -= used;
            inBits_ &= LowMask(inCount_);
            if (k_ == 0) {
                if (symbol == 0) {
                    WriteDc(0);
                    k_ = 1;
                } else {
                    magnitudePending_ = true;
                    pendingRun_ = 0;
                    pendingSize_ = symbol;
                }
            } else if (symbol == 0x00) { // end of block
                PutCode(table, symbol);
                k_ = 64;
            } else if (symbol == 0xF0) { // sixteen zeros
                PutCode(table, symbol);
                k_ += 16;
            } else {
                // The block may end on the run alone; the magnitude bits are then read as the
                // next block's DC.
                magnitudePending_ = true;
                pendingRun_ = symbol >> 4;
                pendingSize_ = symbol & 15;
                k_ += pendingRun_;
            }
        }
        if (k_ >= 64 && EndBlock())
            return Stop::EndOfImage;
    }
}

// Moves to the next block; returns true when that ends the image. The position then stays as
// it is, so a repeat of the last packet goes on from there.
bool Decoder::EndBlock()
{
    if (++block_ >= blocksPerMcu_) {
        block_ = 0;
        if (++mcu_ >= mcuCount_) {
            PadToByte();
            return true;
        }
    }
    k_ = 0;
    component_ = ComponentOf(block_);
    return false;
}

// Completes the MCU in progress and adds empty ones until `mcu` is next.
void Decoder::FillUpTo(std::uint32_t mcu)
{
    if (block_ > 0 || k_ > 0) {
        if (k_ > 0) {
            PutCode(AcTable(component_), 0x00);
            ++block_;
        }
        for (; block_ < blocksPerMcu_; ++block_)
            WriteEmptyBlock(ComponentOf(block_));
        block_ = 0;
        k_ = 0;
        component_ = 0;
        ++mcu_;
    }
    for (; mcu_ < mcu; ++mcu_) {
        for (int block = 0; block < blocksPerMcu_; ++block)
            WriteEmptyBlock(ComponentOf(block));
    }
}

void Decoder::WriteEmptyBlock(int component)
{
    PutCode(DcTable(component), 0);
    PutCode(AcTable(component), 0x00);
}

// In the MCU where a packet's data starts, the DC of the first luma block and of the chroma
// blocks is absolute; the JPEG needs differences throughout.
void Decoder::WriteDc(std::int32_t value)
{
    const int c = component_;
    std::int32_t& predictor = predictor_[static_cast<std::size_t>(c)];
    const bool absolute = mcu_ == anchor_ && (block_ == 0 || block_ >= lumaBlocks_);
    std::int32_t difference = value;
    if (absolute) {
        difference = static_cast<std::int32_t>(
            static_cast<std::uint32_t>(value) - static_cast<std::uint32_t>(predictor));
        predictor = value;
    } else {
        predictor = static_cast<std::int32_t>(
            static_cast<std::uint32_t>(predictor) + static_cast<std::uint32_t>(value));
    }
    WriteValue(DcTable(c), 0, difference);
}

// A value with its run, as the JPEG codes it. A size the table has no code for gets its
// magnitude bits alone, and only the low 16 of them carry the value, as the ground tools write
// it; no real packet comes near either.
void Decoder::WriteValue(int table, int run, std::int32_t value)
{
    const std::uint32_t magnitude
        = value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
    const int size = std::bit_width(magnitude);
    PutCode(table, run << 4 | (size & 15));
    if (size == 0)
        return;
    const std::int64_t bits = value >= 0 ? value : value + static_cast<std::int64_t>(LowMask(size));
    PutBits(static_cast<std::uint32_t>(bits & 0xFFFF), size);
}

void Decoder::PutCode(int table, int symbol)
{
    const HuffmanTable& huffman = Huffman(table);
    const auto at = static_cast<std::size_t>(symbol & 0xFF);
    if (huffman.length[at])
        PutBits(huffman.code[at], huffman.length[at]);
}

// Appends up to 32 bits, most significant first; every 0xFF byte of the scan is followed by a
// 0x00 so that it is not read as a marker.
void Decoder::PutBits(std::uint32_t value, int count)
{
    outBits_ = (outBits_ << count) | (value & LowMask(count));
    outCount_ += count;
    while (outCount_ >= 8) {
        outCount_ -= 8;
        const auto byte = static_cast<char>((outBits_ >> outCount_) & 0xFF);
        out_ += byte;
        if (byte == '\xFF')
            out_ += '\0';
    }
    outBits_ &= LowMask(outCount_);
}

void Decoder::PadToByte()
{
    if (outCount_ > 0)
        PutBits(0xFF, 8 - outCount_);
}

std::string CompletePacketFile(std::string_view bytes)
{
    const std::size_t whole = bytes.size() / kPacketSize * kPacketSize;
    std::string records(bytes.substr(0, whole));
    if (whole < bytes.size() && whole >= kPacketSize) {
        // The tools read into one buffer: a short last record keeps the rest of the one before.
        std::string last(bytes.substr(whole - kPacketSize, kPacketSize));
        last.replace(0, bytes.size() - whole, bytes.substr(whole));
        records += last;
    }
    return records;
}

std::string DecodePacketFile(std::string_view bytes)
{
    const std::string records = CompletePacketFile(bytes);
    Decoder decoder;
    for (std::size_t at = 0; at < records.size(); at += kPacketSize)
        decoder.Feed(std::string_view(records).substr(at, kPacketSize));
    return decoder.Finish();
}

} // namespace quillmoor::ssdv
