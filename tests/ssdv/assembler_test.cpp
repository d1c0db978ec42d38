// SPDX-License-Identifier: ISC
#include "ssdv/assembler.h"
#include "ssdv/decoder.h"
#include "ssdv/packet_builder.h"

#include <gtest/gtest.h>

namespace quillmoor::ssdv {
namespace {

using testing_support::Bits;
using testing_support::MakePacket;

// A 16 x 16 image in 8 x 8 MCUs: packet n holds MCU n.
std::string Packet(std::uint8_t image, std::uint16_t id, int y, bool last = false)
{
    return MakePacket(image, id, 1, 1, last ? 0x0F : 0x0B, 0, id, Bits().Mcu(y, 1, 2).Bytes());
}

TEST(ImageAssembler, GroupsByImageAndOrdersByPacketKeepingRepeatsInArrivalOrder)
{
    // Two images interleaved, out of order, with a repeat of packet 1 of image 7 whose payload
    // differs (a different reception of the same packet), bad frames between them.
    const std::string a0 = Packet(7, 0, 10);
    const std::string a1 = Packet(7, 1, 20);
    const std::string a1again = Packet(7, 1, 25);
    const std::string a3 = Packet(7, 3, 40, true);
    const std::string b2 = Packet(9, 2, 50);
    const std::string b0 = Packet(9, 0, 60);
    std::string broken = a0;
    broken[50] ^= 0x10;

    ImageAssembler assembler;
    const std::vector<std::pair<std::string, bool>> frames
        = {{a1, true}, {b2, true}, {broken, false}, {a3, true}, {"", false}, {a0, true},
            {a1again, true}, {b0, true}, {std::string(300, '\0'), false}};
    for (const auto& [frame, valid] : frames)
        EXPECT_EQ(assembler.Add(frame), valid);
    EXPECT_EQ(assembler.Frames(), 9u);
    EXPECT_EQ(assembler.ValidFrames(), 6u);
    ASSERT_EQ(assembler.ImageCount(), 2u);

    // In the order the images first showed up.
    EXPECT_EQ(assembler.Summary(0).imageId, 7);
    EXPECT_EQ(assembler.Summary(1).imageId, 9);
    EXPECT_EQ(assembler.Packets(0), a0 + a1 + a1again + a3);
    EXPECT_EQ(assembler.Packets(1), b0 + b2);
    EXPECT_EQ(assembler.Decode(0), DecodePacketFile(a0 + a1 + a1again + a3));
    EXPECT_EQ(assembler.Decode(1), DecodePacketFile(b0 + b2));
    // The late packets 0 are used, which decoding the frames as they came would lose.
    EXPECT_NE(assembler.Decode(0), DecodePacketFile(a1 + a3 + a0 + a1again));
}

TEST(ImageAssembler, TakesFramesAsTheBinaryExportWritesThem)
{
    ImageAssembler assembler;
    // A longer frame is cut to 218 bytes.
    EXPECT_TRUE(assembler.Add(Packet(7, 0, 10) + "trailing bytes"));
    // A shorter one is filled up with zeros: a packet whose CRC ends in zero bytes survives it.
    std::string zeroTail;
    for (int y = 0; zeroTail.empty(); ++y) {
        const std::string packet = Packet(7, 1, y);
        if (packet.back() == '\0')
            zeroTail = packet;
    }
    EXPECT_TRUE(assembler.Add(zeroTail.substr(0, kPacketSize - 1)));
    EXPECT_EQ(assembler.Packets(0), Packet(7, 0, 10) + zeroTail);
}

TEST(ImageSummary, CountsPacketsRepeatsAndWhatIsMissing)
{
    struct Case {
        std::vector<std::string> packets;
        std::size_t distinct, records, missing;
        std::uint16_t first, last;
        bool end;
    };
    const Case cases[] = {
        {{Packet(7, 0, 1), Packet(7, 1, 1), Packet(7, 2, 1, true)}, 3, 3, 0, 0, 2, true},
        {{Packet(7, 3, 1), Packet(7, 3, 1), Packet(7, 1, 1)}, 2, 3, 2, 1, 3, false},
        {{Packet(7, 2, 1, true), std::string(218, 'x'), Packet(7, 2, 1, true)}, 1, 2, 2, 2, 2,
            true},
    };
    for (const Case& c : cases) {
        std::string file;
        ImageAssembler assembler;
        for (const std::string& packet : c.packets) {
            file += packet;
            assembler.Add(packet);
        }
        for (const ImageSummary& summary : {*SummarisePackets(file), assembler.Summary(0)}) {
            EXPECT_EQ(summary.imageId, 7);
            EXPECT_EQ(summary.packets, c.distinct);
            EXPECT_EQ(summary.records, c.records);
            EXPECT_EQ(summary.missing, c.missing);
            EXPECT_EQ(summary.firstPacket, c.first);
            EXPECT_EQ(summary.lastPacket, c.last);
            EXPECT_EQ(summary.endReceived, c.end);
        }
    }
    EXPECT_FALSE(SummarisePackets(std::string(436, '\0')));
    EXPECT_FALSE(SummarisePackets(""));
}

} // namespace
} // namespace quillmoor::ssdv
