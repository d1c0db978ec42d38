// SPDX-License-Identifier: ISC
// The packet checks and the decoder on small made-up images whose scans can be worked out by
// hand: 16 x 16 pixels in 8 x 8 MCUs (mode 3), so four MCUs of a Y, a Cb and a Cr block.
#include "ssdv/decoder.h"
#include "ssdv/jpeg_tables.h"
#include "ssdv/packet.h"
#include "ssdv/packet_builder.h"

#include <functional>
#include <gtest/gtest.h>

namespace quillmoor::ssdv {
namespace {

using testing_support::Bits;
using testing_support::MakePacket;

constexpr std::uint8_t kFlags = 0x0B; // quality 5, mode 3
constexpr std::uint8_t kLastFlags = 0x0F; // the same, last packet of the image

std::string Packet(std::uint16_t id, std::uint8_t offset, std::uint16_t index, const Bits& bits,
    std::uint8_t flags = kFlags)
{
    return MakePacket(7, id, 1, 1, flags, offset, index, bits.Bytes());
}

std::string Decode(const std::vector<std::string>& records)
{
    Decoder decoder;
    for (const std::string& record : records)
        decoder.Feed(record);
    return decoder.Finish();
}

// The JPEG a decoder must give for `scan` (the output bits after the header, unpadded).
std::string Jpeg(const Bits& scan)
{
    return JpegHeader(ReadPacketHeader(Packet(0, 0, 0, Bits()))) + scan.Bytes(true) + "\xFF\xD9";
}

std::size_t Count(const std::string& text, std::string_view what)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

TEST(PacketCrc, IsTheStandardCrcWithPacketTypeAndCallsignPutBack)
{
    const auto standard = [](std::string_view data) {
        std::uint32_t crc = 0xFFFFFFFF;
        for (const char c : data) {
            crc ^= static_cast<std::uint8_t>(c);
            for (int k = 0; k < 8; ++k)
                crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
        }
        return crc ^ 0xFFFFFFFF;
    };
    const std::string packet = Packet(3, 0, 0, Bits().Mcu(1, 2, 3));
    const std::string body = packet.substr(0, kCrcOffset);
    EXPECT_EQ(PacketCrc(body), standard(std::string("\x66\x00\x0E\x72\x40", 5) + body));
    EXPECT_NE(PacketCrc(body), standard(body));
}

TEST(ReadValidPacket, TakesOnlySoundPackets)
{
    const std::string good = Packet(1, 5, 2, Bits());
    struct Case {
        const char* what;
        std::string record;
        bool valid;
    };
    std::string badCrc = good;
    badCrc[100] ^= 1;
    const Case cases[] = {
        {"sound", good, true},
        {"one byte short", good.substr(0, 217), false},
        {"one byte long", good + '\0', false},
        {"payload bit flipped", badCrc, false},
        {"CRC of the usual preset", std::string(good.substr(0, kCrcOffset)) + "\0\0\0\0", false},
        {"width 0", MakePacket(7, 1, 0, 1, kFlags, 5, 2, ""), false},
        {"height 0", MakePacket(7, 1, 1, 0, kFlags, 5, 2, ""), false},
        {"last MCU", MakePacket(7, 1, 1, 1, kFlags, 5, 3, ""), true},
        {"MCU past the image", MakePacket(7, 1, 1, 1, kFlags, 5, 4, ""), false},
        {"MCU 8 in mode 2 of 2 x 2", MakePacket(7, 1, 2, 2, 0x0A, 5, 7, ""), true},
        {"MCU 8 in mode 2 of 2 x 2", MakePacket(7, 1, 2, 2, 0x0A, 5, 8, ""), false},
        {"offset at the payload's end", MakePacket(7, 1, 1, 1, kFlags, 205, 2, ""), false},
        {"last offset", MakePacket(7, 1, 1, 1, kFlags, 204, 2, ""), true},
        {"no MCU start", MakePacket(7, 1, 1, 1, kFlags, 0xFF, kNoMcu, ""), true},
        {"no MCU start, any offset", MakePacket(7, 1, 1, 1, kFlags, 0xEE, kNoMcu, ""), true},
        // 4 x 128 x 128 MCUs is 65536, which wraps to 0 in 16 bits.
        {"MCU count wrapped to 0", MakePacket(7, 1, 128, 128, kFlags, 0, 0, ""), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReadValidPacket(c.record).has_value(), c.valid) << c.what;
}

TEST(PacketHeader, ReadsTheFields)
{
    const PacketHeader header
        = ReadPacketHeader(MakePacket(0xE6, 0x0102, 40, 30, 0x0E, 9, 2200, ""));
    EXPECT_EQ(header.imageId, 0xE6);
    EXPECT_EQ(header.packetId, 0x0102);
    EXPECT_EQ(header.Width(), 640);
    EXPECT_EQ(header.Height(), 480);
    EXPECT_EQ(header.Quality(), 5); // stored XOR 4
    EXPECT_EQ(header.Mode(), 2);
    EXPECT_TRUE(header.LastOfImage());
    EXPECT_EQ(header.mcuOffset, 9);
    EXPECT_EQ(header.mcuIndex, 2200);
    EXPECT_EQ(header.McuCount(), 2400);
}

TEST(JpegHeader, FollowsModeAndQuality)
{
    struct Case {
        int mode;
        int quality;
        std::uint8_t sampling;
        std::uint8_t firstLuma;
        std::uint8_t lastChroma;
    };
    const Case cases[] = {
        {0, 0, 0x22, 255, 255},
        {1, 7, 0x12, 1, 1},
        {2, 5, 0x21, 0x09, 0x3A},
        {3, 4, 0x11, 16, 100},
    };
    for (const Case& c : cases) {
        const auto flags = static_cast<std::uint8_t>(((c.quality ^ 4) << 3) | c.mode);
        const std::string header
            = JpegHeader(ReadPacketHeader(MakePacket(0, 0, 40, 30, flags, 0, 0, "")));
        SCOPED_TRACE(c.mode);
        ASSERT_EQ(header.size(), 623u);
        EXPECT_EQ(header.substr(0, 4), "\xFF\xD8\xFF\xE0");
        EXPECT_EQ(static_cast<std::uint8_t>(header[25]), c.firstLuma);
        EXPECT_EQ(static_cast<std::uint8_t>(header[157]), c.lastChroma);
        EXPECT_EQ(header.substr(158, 11),
            std::string("\xFF\xC0\x00\x11\x08\x01\xE0\x02\x80\x03\x01", 11));
        EXPECT_EQ(static_cast<std::uint8_t>(header[169]), c.sampling);
        EXPECT_EQ(header.substr(609),
            std::string("\xFF\xDA\x00\x0C\x03\x01\x00\x02\x11\x03\x11\x00\x3F\x00", 14));
    }
}

TEST(Decoder, NothingValidGivesTheEndMarkerAlone)
{
    EXPECT_EQ(Decode({}), "\xFF\xD9");
    EXPECT_EQ(Decode({std::string(218, '\0'), std::string(218, '\xFF'), "short"}), "\xFF\xD9");
    EXPECT_EQ(DecodePacketFile(std::string(100, 'x')), "\xFF\xD9");
}

// The first MCU of each packet carries absolute DC values for its first Y block and its chroma
// blocks; the JPEG gets the differences to the blocks before.
TEST(Decoder, TurnsAbsoluteDcIntoDifferencesAtPacketStarts)
{
    const std::string first = Packet(0, 0, 0, Bits().Mcu(10, 3, -2).Mcu(5, 0, 1));
    const std::string second = Packet(1, 0, 2, Bits().Mcu(20, 3, 4).Mcu(-1, 0, 0), kLastFlags);
    EXPECT_EQ(Decode({first, second}),
        Jpeg(Bits().Mcu(10, 3, -2).Mcu(5, 0, 1).Mcu(5, 0, 5).Mcu(-1, 0, 0)));
}

TEST(Decoder, FillsMissingMcusWithTheLastDcLevels)
{
    const std::string first = Packet(0, 0, 0, Bits().Mcu(10, 3, -2).Mcu(5, 0, 1));
    const std::string third = Packet(2, 0, 3, Bits().Mcu(20, 3, 4), kLastFlags);
    // Packet 1 (MCU 2) is missing: an MCU of zero differences, then MCU 3 relative to MCU 1.
    EXPECT_EQ(
        Decode({first, third}), Jpeg(Bits().Mcu(10, 3, -2).Mcu(5, 0, 1).Mcu(0, 0, 0).Mcu(5, 0, 5)));
    // Nothing before the first packet: grey (DC 0) up to it, its values as they are.
    EXPECT_EQ(Decode({third}), Jpeg(Bits().Mcu(0, 0, 0).Mcu(0, 0, 0).Mcu(0, 0, 0).Mcu(20, 3, 4)));
    // Nothing after the last packet: flat MCUs to the end.
    EXPECT_EQ(Decode({first}), Jpeg(Bits().Mcu(10, 3, -2).Mcu(5, 0, 1).Mcu(0, 0, 0).Mcu(0, 0, 0)));
}

TEST(Decoder, ContinuesAnMcuAcrossPacketsAndSkipsThePaddingBeforeTheNextStart)
{
    // 256 x 256 pixels: 1024 MCUs. MCU 0 takes 23 bits and each MCU after it 16, so the
    // first packet's 1640 bits end one bit into MCU 102, inside a Huffman code.
    Bits stream = Bits().Mcu(10, 3, -2);
    int mcus = 1;
    while (stream.size() < 8 * kPayloadSize) {
        stream.Mcu(1, 0, 0);
        ++mcus;
    }
    ASSERT_EQ(mcus, 103);
    const std::string bytes = stream.Bytes();
    const std::string first
        = MakePacket(7, 0, 16, 16, kFlags, 0xFF, kNoMcu, bytes.substr(0, kPayloadSize));
    // The second packet finishes MCU 102, pads to the byte and starts MCU 103 there.
    const std::string rest = bytes.substr(kPayloadSize);
    const std::string second = MakePacket(7, 1, 16, 16, kFlags,
        static_cast<std::uint8_t>(rest.size()), 103, rest + Bits().Mcu(50, 3, -2).Bytes());

    Bits expected = stream;
    expected.Mcu(50 - (10 + 102), 0, 0);
    for (int mcu = 104; mcu < 1024; ++mcu)
        expected.Mcu(0, 0, 0);
    const std::string header = JpegHeader(ReadPacketHeader(first));
    EXPECT_EQ(Decode({first, second}), header + expected.Bytes(true) + "\xFF\xD9");
}

TEST(Decoder, DropsOldPacketsAndRepeats)
{
    const std::string p0 = Packet(0, 0, 0, Bits().Mcu(10, 3, -2));
    const std::string p1 = Packet(1, 0, 1, Bits().Mcu(20, 3, 4));
    const std::string p2 = Packet(2, 0, 2, Bits().Mcu(30, 3, 4));
    const std::string inOrder = Decode({p0, p1, p2});
    EXPECT_EQ(Decode({p0, p0, p1, p1, p0, p2}), inOrder);
    // Packet 1 after packet 2 is too late: MCU 1 stays flat.
    EXPECT_EQ(Decode({p0, p2, p1}), Decode({p0, p2}));
    EXPECT_NE(Decode({p0, p2}), inOrder);
}

TEST(Decoder, TakesAShortLastRecordAsTheRestOfThePreviousOne)
{
    const std::string p0 = Packet(0, 0, 0, Bits().Mcu(10, 3, -2));
    const std::string p1 = Packet(1, 0, 1, Bits().Mcu(20, 3, 4));
    EXPECT_EQ(DecodePacketFile(p0 + p1 + p1.substr(0, 100)), Decode({p0, p1, p1}));
    EXPECT_EQ(DecodePacketFile(p0 + p1.substr(0, 100)), Decode({p0})); // no longer a packet
    EXPECT_EQ(DecodePacketFile(p0 + p1), Decode({p0, p1}));
}

// Where the camera's ground tools write a second header (and crash), the header is written
// once and the records decode on.
TEST(Decoder, WritesTheHeaderOnceWhenTheFirstPacketsStartNoScan)
{
    const std::string p0 = Packet(0, 0, 0, Bits().Mcu(10, 3, -2).Mcu(5, 0, 1));
    const std::string p1 = Packet(1, 0, 2, Bits().Mcu(20, 3, 4));
    const std::string noStart = Packet(3, 0xFF, kNoMcu, Bits());
    // A first packet past 0 without an MCU start is dropped; the next one is decoded.
    EXPECT_EQ(Decode({noStart, p1}), Decode({p1}));
    // Packet 0 abandoned at its MCU start (MCU 0 expected, 1 announced), then its good copy.
    const std::string outOfStep = Packet(0, 2, 1, Bits());
    // It still named MCU 1 as a packet start, so MCU 1 of packet 0 reads as absolute values.
    EXPECT_EQ(Decode({outOfStep, p0, p1}),
        Jpeg(Bits()
                 .Mcu(10, 3, -2)
                 .Mcu(5 - 10, 0 - 3, 1 + 2)
                 .Mcu(20 - 5, 3 - 0, 4 - 1)
                 .Mcu(0, 0, 0)));
    // Packet 0 that ends the image, then more packets.
    const std::string whole
        = Packet(0, 0, 0, Bits().Mcu(1, 2, 3).Mcu(1, 0, 0).Mcu(1, 0, 0).Mcu(1, 0, 0), kLastFlags);
    const std::string after = Decode({whole, whole, p1, noStart});
    EXPECT_EQ(Count(after, "\xFF\xD8"), 1u);
    EXPECT_EQ(after.substr(0, 623), Decode({whole}).substr(0, 623));
    EXPECT_EQ(after.substr(after.size() - 2), "\xFF\xD9");
}

// Where the data matches no code the decoder stops at the code; repeats of the packet are read
// on top of what waits only while that stays within 32 bits, and a later packet resumes.
TEST(Decoder, ResumesAfterUndecodableDataAtTheNextPacket)
{
    // All 1-bits before the MCU start at byte 10: no luma DC code is sixteen 1s.
    const std::string broken = MakePacket(7, 0, 1, 1, kFlags, 10, 0, std::string(205, '\xFF'));
    ASSERT_TRUE(ReadValidPacket(broken));
    const std::string p1 = Packet(1, 0, 2, Bits().Mcu(20, 3, 4));
    for (const int repeats : {1, 2, 3, 4, 10000}) {
        std::vector<std::string> records(static_cast<std::size_t>(repeats), broken);
        records.push_back(p1);
        EXPECT_EQ(Decode(records), Decode({p1})) << repeats;
    }
}

// Bad input of every kind gives a JPEG that starts with the header and ends with the marker.
TEST(Decoder, SurvivesHostileRecords)
{
    std::vector<std::string> records;
    const std::string p0 = Packet(0, 0, 0, Bits().Mcu(10, 3, -2));
    records.push_back(p0);
    for (const std::uint16_t id : {0, 1, 2, 0xFFFF, 3, 1}) {
        for (const std::uint8_t offset : {0, 1, 100, 204}) {
            records.push_back(MakePacket(7, id, 1, 1, kFlags, offset, 0, std::string(205, '\0')));
            records.push_back(MakePacket(7, id, 1, 1, kFlags, offset, 3, std::string(205, '\xA5')));
            records.push_back(MakePacket(7, id, 1, 1, 0x0F, offset, 3, std::string(205, '\x5A')));
        }
        records.push_back(MakePacket(7, id, 1, 1, kFlags, 0xFF, kNoMcu, std::string(205, '\0')));
    }
    // Other sizes and modes in the same run: the first packet decides the image.
    records.push_back(MakePacket(9, 7, 255, 255, 0x08, 0, 65024, std::string(205, '\0')));
    records.push_back(MakePacket(9, 8, 128, 128, 0x0B, 0xFF, kNoMcu, std::string(205, '\0')));
    const std::string out = Decode(records);
    EXPECT_EQ(out.substr(0, 623), Decode({p0}).substr(0, 623));
    EXPECT_EQ(out.substr(out.size() - 2), "\xFF\xD9");
    EXPECT_EQ(Count(out, "\xFF\xD8"), 1u);

    // The largest image, only its last MCU present: 65025 flat MCUs, no more.
    const std::string huge
        = Decode({MakePacket(9, 7, 255, 255, 0x08, 0, 65024, std::string(205, '\0'))});
    EXPECT_LT(huge.size(), 623 + 65025u * 20 / 8 * 2 + 1000);
    // A mode whose MCU count wraps to 0: the first MCU ends the image.
    const std::string wrapped
        = Decode({MakePacket(9, 0, 128, 128, 0x0B, 0xFF, kNoMcu, std::string(205, '\0'))});
    EXPECT_EQ(wrapped.substr(wrapped.size() - 2), "\xFF\xD9");
}

} // namespace
} // namespace quillmoor::ssdv
