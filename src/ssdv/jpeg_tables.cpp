// SPDX-License-Identifier: ISC
#include "ssdv/jpeg_tables.h"

#include <algorithm>
#include <span>

namespace quillmoor::ssdv {
namespace {

// The camera's own quantisation tables in stored (zig-zag) order, before scaling.
constexpr std::array<std::uint8_t, 64> kLumaQuantBase
    = {16, 12, 12, 14, 12, 10, 16, 14, 14, 14, 18, 18, 16, 20, 24, 40, 26, 24, 22, 22, 24, 50, 36,
        38, 30, 40, 58, 52, 62, 60, 58, 52, 56, 56, 64, 72, 92, 78, 64, 68, 88, 70, 56, 56, 80, 110,
        82, 88, 96, 98, 104, 104, 104, 62, 78, 114, 122, 112, 100, 120, 92, 102, 104, 100};

constexpr std::array<std::uint8_t, 64> MakeChromaQuantBase()
{
    // Only the first 14 entries are listed; the loop sets every later one to 100 and keeps the
    // function usable in a constant expression.
    std::array<std::uint8_t, 64> table {18, 18, 18, 22, 22, 22, 48, 26, 26, 48, 100, 66, 56, 66};
    for (std::size_t i = 14; i < table.size(); ++i)
        table[i] = 100;
    return table;
}
constexpr std::array<std::uint8_t, 64> kChromaQuantBase = MakeChromaQuantBase();

// Scale in percent per quality level.
constexpr std::array<int, 8> kQualityPercent = {5000, 357, 172, 116, 100, 58, 28, 0};

// The example tables of the JPEG standard (ITU-T T.81, Annex K): code counts per length 1-16,
// then the symbols.
constexpr std::array<std::uint8_t, 16> kLumaDcCounts
    = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
constexpr std::array<std::uint8_t, 16> kChromaDcCounts
    = {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0};
constexpr std::array<std::uint8_t, 12> kDcSymbols = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};

constexpr std::array<std::uint8_t, 16> kLumaAcCounts
    = {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7D};
constexpr std::array<std::uint8_t, 162> kLumaAcSymbols = {0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05,
    0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07, 0x22, 0x71, 0x14, 0x32, 0x81, 0x91, 0xA1,
    0x08, 0x23, 0x42, 0xB1, 0xC1, 0x15, 0x52, 0xD1, 0xF0, 0x24, 0x33, 0x62, 0x72, 0x82, 0x09, 0x0A,
    0x16, 0x17, 0x18, 0x19, 0x1A, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x34, 0x35, 0x36, 0x37, 0x38,
    0x39, 0x3A, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58,
    0x59, 0x5A, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78,
    0x79, 0x7A, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8A, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97,
    0x98, 0x99, 0x9A, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xB2, 0xB3, 0xB4, 0xB5,
    0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xD2, 0xD3,
    0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9,
    0xEA, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA};

constexpr std::array<std::uint8_t, 16> kChromaAcCounts
    = {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77};
constexpr std::array<std::uint8_t, 162> kChromaAcSymbols = {0x00, 0x01, 0x02, 0x03, 0x11, 0x04,
    0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61, 0x71, 0x13, 0x22, 0x32, 0x81, 0x08, 0x14,
    0x42, 0x91, 0xA1, 0xB1, 0xC1, 0x09, 0x23, 0x33, 0x52, 0xF0, 0x15, 0x62, 0x72, 0xD1, 0x0A, 0x16,
    0x24, 0x34, 0xE1, 0x25, 0xF1, 0x17, 0x18, 0x19, 0x1A, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x35, 0x36,
    0x37, 0x38, 0x39, 0x3A, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x53, 0x54, 0x55, 0x56,
    0x57, 0x58, 0x59, 0x5A, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x73, 0x74, 0x75, 0x76,
    0x77, 0x78, 0x79, 0x7A, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8A, 0x92, 0x93, 0x94,
    0x95, 0x96, 0x97, 0x98, 0x99, 0x9A, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xB2,
    0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9,
    0xCA, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7,
    0xE8, 0xE9, 0xEA, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA};

// Builds the canonical code: within one length the codes are consecutive in symbol order, and
// moving to the next length doubles the code. Luma DC has no 1-bit code, so symbol 0 gets the
// 2-bit code 00 and symbols 1 to 5 get the 3-bit codes 010 to 110.
HuffmanTable BuildTable(
    std::span<const std::uint8_t, 16> counts, std::span<const std::uint8_t> symbols)
{
    HuffmanTable table;
    std::int32_t code = 0;
    std::int32_t next = 0;
    for (int length = 1; length <= 16; ++length) {
        const int count = counts[static_cast<std::size_t>(length - 1)];
        table.minCode[length] = code;
        table.firstSymbol[length] = next;
        // -1 keeps every code of a length that has no codes from matching in Decode.
        table.maxCode[length] = count ? code + count - 1 : -1;
        for (int i = 0; i < count; ++i, ++code, ++next) {
            const std::uint8_t symbol = symbols[static_cast<std::size_t>(next)];
            table.symbols[static_cast<std::size_t>(next)] = symbol;
            table.code[symbol] = static_cast<std::uint16_t>(code);
            table.length[symbol] = static_cast<std::uint8_t>(length);
            // A code of length L fills 2^(9-L) fast slots, one per possible tail; the 2-bit luma
            // DC code 00 fills slots 0 to 127. The length in the high byte keeps a slot nonzero
            // even for symbol 0, since 0 marks a longer code.
            if (length <= HuffmanTable::kFastBits) {
                const int spare = HuffmanTable::kFastBits - length;
                for (int tail = 0; tail < (1 << spare); ++tail)
                    table.fast[static_cast<std::size_t>(code << spare | tail)]
                        = static_cast<std::uint16_t>(length << 8 | symbol);
            }
        }
        code <<= 1;
    }
    return table;
}

// Writes the marker, then the big-endian segment length, which counts the two length bytes and the
// body but not the marker.
void AppendSegmentHeader(std::string& out, std::uint8_t marker, std::size_t length)
{
    out += '\xFF';
    out += static_cast<char>(marker);
    out += static_cast<char>(length >> 8);
    out += static_cast<char>(length & 0xFF);
}

void AppendQuantTable(
    std::string& out, std::uint8_t id, const std::array<std::uint8_t, 64>& base, int percent)
{
    // Two length bytes, the id byte (high nibble 0, so 8-bit entries) and the 64 entries.
    AppendSegmentHeader(out, 0xDB, 2 + 1 + 64);
    out += static_cast<char>(id);
    // Scaled with rounding and clamped so each entry fits a byte and none is zero: base 16 stays
    // 16 at 100 percent, becomes 800 and is clamped to 255 at 5000 percent, and becomes 1 at 0
    // percent.
    for (const std::uint8_t value : base)
        out += static_cast<char>(std::clamp((value * percent + 50) / 100, 1, 255));
}

void AppendHuffmanTable(std::string& out, std::uint8_t classAndId,
    std::span<const std::uint8_t, 16> counts, std::span<const std::uint8_t> symbols)
{
    // classAndId holds the class in the high nibble (0 DC, 1 AC) and the table id in the low one.
    AppendSegmentHeader(out, 0xC4, 2 + 1 + 16 + symbols.size());
    out += static_cast<char>(classAndId);
    out.append(counts.begin(), counts.end());
    out.append(symbols.begin(), symbols.end());
}

} // namespace

int HuffmanTable::Decode(std::uint64_t bits, int count, int& used) const
{
    // No code can be read from no bits.
    if (count <= 0)
        return -1;
    // The first kFastBits bits, filled up with zeros when fewer wait: a code no longer than the
    // bits that wait is found either way, since no code is the start of another.
    const auto peek = static_cast<std::size_t>(
        (count >= kFastBits ? bits >> (count - kFastBits) : bits << (kFastBits - count))
        & ((1u << kFastBits) - 1));
    if (const int entry = fast[peek]) {
        // A short code found only thanks to the zero filling is longer than the bits that actually
        // wait, so it counts as no match instead of reading past them.
        if ((entry >> 8) > count)
            return -1;
        used = entry >> 8;
        return entry & 0xFF;
    }
    // A fast-table miss means the code is longer than 9 bits, so longer lengths are tried in turn
    // up to 16 or the bits that wait; with fewer than 10 bits waiting the loop never runs and -1
    // results.
    const int longest = std::min(count, 16);
    for (int length = kFastBits + 1; length <= longest; ++length) {
        const auto code
            = static_cast<std::int32_t>((bits >> (count - length)) & ((1u << length) - 1));
        // Since every shorter length failed, a value no larger than this length's largest code is
        // a code of this length; its distance from minCode locates the symbol.
        if (code <= maxCode[length]) {
            used = length;
            return symbols[static_cast<std::size_t>(firstSymbol[length] + code - minCode[length])];
        }
    }
    return -1;
}

const HuffmanTable& Table(TableKind kind)
{
    // Built once on the first call; the order must follow TableKind, which indexes it.
    static const std::array<HuffmanTable, 4> tables = {
        BuildTable(kLumaDcCounts, kDcSymbols),
        BuildTable(kLumaAcCounts, kLumaAcSymbols),
        BuildTable(kChromaDcCounts, kDcSymbols),
        BuildTable(kChromaAcCounts, kChromaAcSymbols),
    };
    return tables[static_cast<std::size_t>(kind)];
}

std::string JpegHeader(const PacketHeader& first)
{
    // The length is given explicitly because the bytes contain zeros, where a plain string_view
    // would stop; they are the start-of-image marker and a JFIF segment.
    static constexpr std::string_view kStartAndJfif
        = std::string_view("\xFF\xD8"
                           "\xFF\xE0\x00\x10JFIF\x00\x01\x01\x01\x00\x48\x00\x48\x00\x00",
            20);
    // Indexed by Mode(), the luma sampling byte has the horizontal factor in the high nibble and
    // the vertical one in the low: mode 0 (16x16 MCUs) gives 2x2, mode 1 (8 wide, 16 high) 1x2,
    // mode 2 2x1, mode 3 1x1; chroma stays 1x1.
    static constexpr std::array<std::uint8_t, 4> kLumaSampling = {0x22, 0x12, 0x21, 0x11};

    std::string out(kStartAndJfif);
    // Quality() yields 0 to 7, so the index stays inside the eight scale entries.
    const int percent = kQualityPercent[static_cast<std::size_t>(first.Quality())];
    AppendQuantTable(out, 0, kLumaQuantBase, percent);
    AppendQuantTable(out, 1, kChromaQuantBase, percent);

    // 17 is two length bytes, six for precision, height, width and component count, and three per
    // component.
    AppendSegmentHeader(out, 0xC0, 17);
    const int height = first.Height();
    const int width = first.Width();
    // Height and width go big-endian; component 1 takes quantisation table 0, components 2 and 3
    // table 1.
    const std::uint8_t frame[]
        = {8, static_cast<std::uint8_t>(height >> 8), static_cast<std::uint8_t>(height & 0xFF),
            static_cast<std::uint8_t>(width >> 8), static_cast<std::uint8_t>(width & 0xFF), 3, 1,
            kLumaSampling[static_cast<std::size_t>(first.Mode())], 0, 2, 0x11, 1, 3, 0x11, 1};
    out.append(std::begin(frame), std::end(frame));

    AppendHuffmanTable(out, 0x00, kLumaDcCounts, kDcSymbols);
    AppendHuffmanTable(out, 0x10, kLumaAcCounts, kLumaAcSymbols);
    AppendHuffmanTable(out, 0x01, kChromaDcCounts, kDcSymbols);
    AppendHuffmanTable(out, 0x11, kChromaAcCounts, kChromaAcSymbols);

    AppendSegmentHeader(out, 0xDA, 12);
    // Component 1 uses DC and AC tables 0, components 2 and 3 tables 1; the spectral range 0 to 63
    // and zero approximation byte are what baseline requires.
    const std::uint8_t scan[] = {3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0};
    out.append(std::begin(scan), std::end(scan));
    return out;
}

} // namespace quillmoor::ssdv
