// SPDX-License-Identifier: ISC
#include "frames/frame_builder.h"
#include "frames/frame_decoder.h"
#include "frames/parse_support.h"
#include "frames/receiver_model.h"
#include "frames/receiver_text.h"

#include <bit>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace quillmoor::frames::test {
namespace {

std::string Decode(const std::vector<Bytes>& frames)
{
    FrameDecoder decoder;
    std::string text;
    for (const Bytes& frame : frames)
        decoder.Decode(frame, text);
    return text;
}

std::string ModelText(const std::vector<Bytes>& frames)
{
    plain::Receiver receiver;
    std::string text;
    for (const Bytes& frame : frames)
        receiver.Frame(frame, text);
    return text;
}

// A VC0 frame of B0 whose data field is `data` filled up with FEND.
Bytes Vc0(Bytes data)
{
    data.resize(kDataField, 0xC0);
    return MakeFrame(Header(kB0, 0), data);
}

// A transceiver packet whose body has the given bytes at the given offsets, the rest zero and
// AGC flag 10 (gain 0), so that each check sees its own bytes.
Bytes TransceiverWith(std::initializer_list<std::pair<std::size_t, std::uint8_t>> bytes)
{
    Bytes body(72, 0);
    body[41] = 10;
    for (const auto& [at, value] : bytes)
        body[at] = value;
    return MakePacket(0x0F, 0, body);
}

Bytes InOneFrame(const Bytes& packet)
{
    Bytes stream;
    AppendKiss(stream, packet);
    return Vc0(stream);
}

struct SelfCheck {
    const char* name;
    std::vector<Bytes> frames;
    std::vector<std::string> lines; // each must appear, LF included
    std::vector<std::string> absent = {};
};

std::vector<SelfCheck> SelfChecks()
{
    Bytes wod(193, 0);
    wod[0] = 0x01;
    wod[1] = 0x54;
    wod[2] = 0x6B;
    wod[3] = 0x95;
    wod[15] = 0x08;
    wod[25] = 0x0A;
    wod[29] = 0x80;
    wod[89] = 0xFF;
    wod[90] = 0xFF;
    Bytes sixteen(216, 0x41);
    sixteen.insert(sixteen.begin(), 0xC0);
    sixteen.push_back(0xDB);
    return {
        {"header B1 VC1", {MakeFrame({0x19, 0x32, 0x37, 0x30, 0xFF}, Bytes(218, 0))},
            {"spacecraft_id = 0x193\n", "virtual_channel_id = 0x1\n", "master_frame_count = 55\n",
                "virtual_channel_frame_count = 48\n", "first_header_pointer = 255\n",
                "version_number = 0x0\n", "spare = 0x0\n", "pdu_length = 218\n"}},
        {"header B0 VC2", {{0x09, 0x34, 0xFF, 0x00, 0x42}},
            {"spacecraft_id = 0x93\n", "virtual_channel_id = 0x2\n", "master_frame_count = 255\n",
                "virtual_channel_frame_count = 0\n", "first_header_pointer = 66\n"}},
        {"garbage header", {{0xC0, 0xFF, 0xEE, 0x12, 0x34}},
            {"version_number = 0x3\n", "spacecraft_id = 0xf\n", "virtual_channel_id = 0x7\n",
                "spare = 0x1\n", "master_frame_count = 238\n"}},
        {"too short frame", {{0x19, 0x32, 0x37, 0x30}}, {"\n**** TM Frame Error: Too short PDU\n"},
            {"**** TM Frame Header"}},
        {"header only packet", {Vc0({0xC0, 0x00, 0x0F, 0xDB, 0xDC, 0x05, 0x00, 0x48, 0xC0})},
            {"nid = 0x0f\n", "group_flag = 0x03\n", "source_sequence_count = 5\n",
                "packet_data_len = 72\n\n**** Packet Length Do Not Match!!!\n"}},
        {"five-byte packet", {Vc0({0xC0, 0x00, 0x0F, 0xDB, 0xDC, 0x05, 0x00, 0xC0})},
            {"\n\n**** TM Packet Too Short!\n"}, {"**** TM Packet Header"}},
        {"escape across frames", {Vc0(sixteen), Vc0({0xDC, 0x42, 0xC0})},
            {"version_number = 0x02\nflag_type = 0x00\nslave_header_flag = 0x00\n"
             "application_type = 0x01\nnid = 0x41\n",
                "packet_data_len = 16705\n\n**** Packet Length Do Not Match!!!\n"}},
        {"bad escape",
            {Vc0({0xC0, 0x01, 0x02, 0xDB, 0x41, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0xC0})},
            {"version_number = 0x00\nflag_type = 0x00\nslave_header_flag = 0x00\n"
             "application_type = 0x03\nnid = 0x04\ngroup_flag = 0x00\n"
             "source_sequence_count = 1286\npacket_data_len = 1800\n"}},
        {"escaped FEND", {Vc0({0xC0, 0x01, 0x02, 0xDB, 0xC0, 0x03, 0xC0})},
            {"\n**** TM Packet Too Short!\n"}, {"**** TM Packet Header"}},
        {"bus readings",
            {InOneFrame(TransceiverWith({{8, 0x03}, {9, 0x2F}, {10, 0x1C}, {11, 0xFF}}))},
            {"i_bus_rx = 9.600000\n", "u_bus_rx = 7.520000\n", "i_bus_tx = 89.599998\n",
                "u_bus_tx = 40.799999\n", "\n**** DSLWP V/U Transceiver 1 Telemetry\n"}},
        {"signed bytes",
            {InOneFrame(TransceiverWith({{12, 0xF6}, {13, 0xED}, {30, 0x80}})),
                InOneFrame(TransceiverWith({{13, 0x17}}))},
            {"t_pa = -10\n", "t_tx7021 = 0xffffffed\n", "byte_corr = -128\n", "t_tx7021 = 0x17\n"}},
        {"asm readings",
            {InOneFrame(TransceiverWith({{32, 0x80}, {33, 0x00}, {34, 0x0E}, {35, 0x61}})),
                InOneFrame(TransceiverWith({{32, 0x7F}, {33, 0xFF}, {34, 0xFF}, {35, 0xFF}}))},
            {"fc_asm = -3.141600\n", "fc_asm = 3.141504\n", "snr_asm = 14.378906\n",
                "snr_asm = 255.996094\n"}},
        {"rssi with gain",
            {InOneFrame(TransceiverWith(
                {{41, 0x05}, {36, 0x01}, {37, 0xC2}, {38, 0x01}, {39, 0xC5}, {40, 0x1B}}))},
            {"rssi_asm = -110.000000\n", "rssi_channel = -109.699997\n",
                "rssi_7021 = -107.500000 (27)\n", "flag_agc = 0x05 (19)\n"}},
        {"rssi without gain",
            {InOneFrame(TransceiverWith({{41, 0x0A}, {36, 0xFF}, {37, 0xFF}, {40, 0xFF}}))},
            {"rssi_asm = 6379.500000\n", "rssi_channel = -174.000000\n",
                "rssi_7021 = -12.500000 (255)\n", "flag_agc = 0x0a (0)\n"}},
        {"long fields",
            {InOneFrame(TransceiverWith({{44, 0xFF}, {45, 0xFF}, {46, 0xFF}, {47, 0xFF}, {51, 0x01},
                 {52, 0x23}, {53, 0x45}, {60, 0x12}, {61, 0x34}, {62, 0x56}, {63, 0x78}})),
                InOneFrame(TransceiverWith({{60, 0xFF}, {61, 0xFF}, {62, 0xFF}, {63, 0xFF}}))},
            {"seconds_since_epoch = -1\n", "cam_pic_len = 74565\n", "runtime = 1221679.625000\n",
                "runtime = 17179870.000000\n"}},
        {"raw message",
            {InOneFrame(TransceiverWith({{64, 0x41}, {65, 0x42}, {66, 0x00}, {67, 0xFF}, {68, 0x22},
                {69, 0x43}, {70, 0x20}, {71, 0x20}}))},
            {std::string("message = \"AB\0\xFF\"C  \"\n", 21)}},
        {"wod", {InOneFrame(MakePacket(0xAC, 0, wod))},
            {"\n**** DSLWP WOD\nseconds_since_epoch = 22309781\n", "v_bus = 2048\n",
                "sw_flag_1 = 0a\n", "sta_q0 = -2147483648\n", "fwx_rate = 65535\n",
                "uvb_rssi_7021 = 0\n"},
            {"fws_rate", "uva_flag_tx"}},
    };
}

TEST(FrameDecoderTest, PrintsWhatTheSelfChecksSay)
{
    for (const SelfCheck& check : SelfChecks()) {
        SCOPED_TRACE(check.name);
        const std::string text = Decode(check.frames);
        for (const std::string& line : check.lines)
            EXPECT_NE(text.find(line), std::string::npos) << "missing: " << line << "\n" << text;
        for (const std::string& line : check.absent)
            EXPECT_EQ(text.find(line), std::string::npos) << "present: " << line;
        EXPECT_EQ(text, ModelText(check.frames));
    }
}

TEST(FrameDecoderTest, WodBlockHasItsNinetySevenLines)
{
    std::mt19937 random(3);
    const std::string text = Decode({InOneFrame(WodPacket(random))});
    const std::size_t title = text.find("**** DSLWP WOD\n");
    ASSERT_NE(title, std::string::npos);
    const std::string block = text.substr(title);
    EXPECT_EQ(std::count(block.begin(), block.end(), '\n'), 98);
}

TEST(FrameDecoderTest, DumpsAShortPduAsTheDebugBlockDoes)
{
    Bytes pdu(18);
    for (std::size_t i = 0; i < pdu.size(); ++i)
        pdu[i] = static_cast<std::uint8_t>(i);
    std::string text;
    WritePduDump(pdu, text);
    EXPECT_EQ(text,
        "* MESSAGE DEBUG PRINT PDU VERBOSE *\n()\npdu_length = 18\ncontents = \n"
        "0000: 00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f \n0010: 10 11 \n"
        "***********************************\n");
}

TEST(FrameDecoderTest, ConfigBlocksPrintEveryField)
{
    Bytes config(40, 0);
    const float threshold = 2.5f;
    std::uint32_t bits;
    std::memcpy(&bits, &threshold, 4);
    config[8] = static_cast<std::uint8_t>(bits >> 24);
    config[9] = static_cast<std::uint8_t>(bits >> 16);
    config[2] = 200;
    std::copy_n("BJ1SN", 5, config.begin() + 24);
    config[36] = 0xDE;
    const std::string text = Decode({InOneFrame(MakePacket(0x0E, 4, config)),
        InOneFrame(MakePacket(0x0F, 1, Bytes {1, 2, 3, 4, 5, 6, 7, 8, 9}))});
    for (const char* line : {"\n**** DSLWP V/U Transceiver 0 Config\n", "tx_gain = 200\n",
             "snr_threshold = 2.500000\n", "callsign = \"BJ1SN\"\n", "crc = 0xde000000\n",
             "\n**** DSLWP V/U Transceiver 1 Camera Config\nsize = 0x01\n", "id = 0x09\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
}

// The six decimals of a float as printf gives them, through a config block's snr_threshold:
// every exponent, ties at half a millionth, the smallest and largest floats, infinities, NaN.
TEST(FrameDecoderTest, SixDecimalsOfAFloatAreThoseOfPrintf)
{
    std::vector<std::uint32_t> patterns = {0x00000000, 0x80000000, 0x00000001, 0x807FFFFF,
        0x7F7FFFFF, 0xFF7FFFFF, 0x7F800000, 0xFF800000, 0x7FC00000, 0xFFC00001};
    std::mt19937 random(31);
    for (std::uint32_t exponent = 0; exponent < 255; ++exponent) {
        for (int i = 0; i < 40; ++i)
            patterns.push_back((random() & 0x807FFFFF) | exponent << 23);
    }
    // Exact ties of half a millionth: k/2 millionths for odd k, where the float holds them.
    for (std::uint32_t k = 1; k < 4000; k += 2)
        patterns.push_back(std::bit_cast<std::uint32_t>(static_cast<float>(k) / 2e6f));
    for (const float tie : {0.5e-6f, 1.5e-6f, 2.5e-6f, 0.0000005f, 3.0000005f, 1048576.5f})
        patterns.push_back(std::bit_cast<std::uint32_t>(tie));
    for (const std::uint32_t bits : patterns) {
        Bytes config(40, 0);
        for (int i = 0; i < 4; ++i)
            config[8 + i] = static_cast<std::uint8_t>(bits >> (24 - 8 * i));
        std::string text;
        WritePacket(MakePacket(0x0E, 4, config), text, false);
        char expected[80];
        std::snprintf(expected, sizeof expected, "snr_threshold = %f\n",
            static_cast<double>(std::bit_cast<float>(bits)));
        EXPECT_NE(text.find(expected), std::string::npos) << std::hex << bits << " " << expected;
    }
}

// Random runs of every kind of frame: real packets cut across frames of four channels and two
// spacecraft, image frames, garbage, short and long frames. The decoder's text is the plain
// reading's, byte for byte.
TEST(FrameDecoderTest, TextEqualsThePlainReadingOnRandomRuns)
{
    std::mt19937 random(20);
    for (int run = 0; run < 40; ++run) {
        std::vector<Bytes> frames;
        for (const std::uint32_t spacecraft : {kB0, kB1}) {
            for (const std::uint32_t channel : {0u, 2u}) {
                Bytes stream;
                for (int i = 0; i < 6; ++i) {
                    switch (random() % 6) {
                    case 0:
                        AppendKiss(stream, WodPacket(random));
                        break;
                    case 1:
                        AppendKiss(stream, TransceiverPacket(random, random() % 2));
                        break;
                    case 2:
                        AppendKiss(stream, MakePacket(0x0E, 4, RandomBytes(random, 40)));
                        break;
                    case 3:
                        AppendKiss(stream, MakePacket(0x0F, 1, RandomBytes(random, 9)));
                        break;
                    case 4:
                        AppendKiss(stream, RandomBytes(random, random() % 300));
                        break;
                    default: {
                        Bytes raw = RandomBytes(random, random() % 1500);
                        stream.insert(stream.end(), raw.begin(), raw.end());
                    }
                    }
                }
                for (Bytes& frame : CutIntoFrames(stream, spacecraft, channel))
                    frames.push_back(std::move(frame));
            }
        }
        for (int i = 0; i < 10; ++i) {
            frames.push_back(ImageFrame(random));
            frames.push_back(RandomBytes(random, random() % 300));
        }
        std::shuffle(frames.begin(), frames.end(), random);
        ASSERT_EQ(Decode(frames), ModelText(frames)) << "run " << run;
    }
}

// The route from frames to records leaves out the lines that change nothing and hands the
// image frames' bytes to the hexdump directly: the records, message and hexdump are those of
// the whole text.
TEST(FrameDecoderTest, RouteToRecordsMakesWhatTheWholeTextMakes)
{
    std::mt19937 random(21);
    for (int run = 0; run < 20; ++run) {
        std::vector<Bytes> frames;
        for (const std::uint32_t channel : {0u, 2u}) {
            Bytes stream;
            for (int i = 0; i < 8; ++i) {
                switch (random() % 5) {
                case 0:
                    AppendKiss(stream, WodPacket(random));
                    break;
                case 1:
                    AppendKiss(stream, TransceiverPacket(random, random() % 2));
                    break;
                case 2:
                    AppendKiss(stream, MakePacket(0x0E + random() % 2, 4, RandomBytes(random, 40)));
                    break;
                case 3:
                    AppendKiss(stream, MakePacket(0x0F, 1, RandomBytes(random, 9)));
                    break;
                default:
                    AppendKiss(stream, RandomBytes(random, random() % 100));
                }
            }
            for (Bytes& frame : CutIntoFrames(stream, kB1, channel))
                frames.push_back(std::move(frame));
        }
        for (int i = 0; i < 6; ++i) {
            frames.push_back(ImageFrame(random));
            frames.push_back(RandomBytes(random, random() % 240));
        }
        std::shuffle(frames.begin(), frames.end(), random);

        Outcome whole;
        ParseReceiverLf(Decode(frames), whole.model, whole.window);
        Outcome route;
        FrameDecoder decoder({.dumpImages = false, .headerBlocks = false});
        std::string text;
        for (const Bytes& frame : frames) {
            bool isImage = false;
            const auto data = decoder.Decode(frame, text, &isImage);
            if (isImage) {
                // Through the parser as a line of its own would not do: a captured frame is
                // added where the frame stands among the text's lines.
                ParseReceiverLf(text, route.model, route.window);
                text.clear();
                const auto captured = data.first(std::min(data.size(), kHexdumpBytes));
                route.model.captures.Add(captured, {});
                route.window.AppendFrame(captured);
            }
        }
        ParseReceiverLf(text, route.model, route.window);
        ExpectSameOutcome(route, whole);
    }
}

// The records a text makes, and those of the receiver's text for the packets sent whole.
Outcome Parsed(const std::string& text)
{
    Outcome outcome;
    ParseReceiverLf(text, outcome.model, outcome.window);
    return outcome;
}

TEST(FrameDecoderTest, PacketSplitAcrossFramesAtAnEscapeMakesTheWholeRecord)
{
    std::mt19937 random(7);
    Bytes wod = WodPacket(random);
    for (std::uint8_t& byte : wod) {
        if (byte == 0xC0 || byte == 0xDB)
            byte = 0x11;
    }
    // A junk packet of 114 bytes first (116 on the wire), then the WOD packet, whose byte k
    // stands at stream index 117 + k: byte 100, a C0, is escaped across the frames' boundary.
    wod[100] = 0xC0;
    Bytes stream;
    AppendKiss(stream, Bytes(114, 0x55));
    AppendKiss(stream, wod);
    ASSERT_EQ(stream[217], 0xDB);
    ASSERT_EQ(stream[218], 0xDC);
    const std::vector<Bytes> split = CutIntoFrames(stream, kB0, 0);
    ASSERT_EQ(split.size(), 2u);

    // The reference: the same stream read by a receiver in one piece.
    std::string reference;
    plain::Kiss kiss;
    kiss.Feed(stream.data(), stream.size(), reference);

    const std::string text = Decode(split);
    EXPECT_NE(text.find("**** DSLWP WOD"), std::string::npos);
    const Outcome decoded = Parsed(text);
    EXPECT_EQ(decoded.model.wodCount(), 1u);
    ExpectSameOutcome(decoded, Parsed(reference));
}

TEST(FrameDecoderTest, LostFrameGarblesOnlyThePacketItCut)
{
    std::mt19937 random(11);
    Bytes stream;
    std::vector<Bytes> packets;
    for (int i = 0; i < 8; ++i) {
        packets.push_back(i % 2 ? TransceiverPacket(random, 1) : WodPacket(random));
        AppendKiss(stream, packets.back());
    }
    std::vector<Bytes> frames = CutIntoFrames(stream, kB1, 0);
    ASSERT_GE(frames.size(), 6u);
    const std::size_t lost = 3;
    // Which packet spans the lost frame's start, and which is the first to start after it ends.
    std::vector<Bytes> received = frames;
    received.erase(received.begin() + lost);
    const Outcome all = Parsed(Decode(frames));
    const Outcome gap = Parsed(Decode(received));
    EXPECT_EQ(all.model.wodCount(), 4u);
    EXPECT_EQ(all.model.transceiverCount(), 4u);
    const std::string text = Decode(received);
    EXPECT_NE(text.find("**** Packet Length Do Not Match!!!"), std::string::npos);
    // The stream after the next FEND is read as ever: the last packets are all there.
    const std::size_t lostEnd = (lost + 1) * kDataField;
    std::size_t firstWhole = 0, packetStart = 0;
    for (std::size_t i = 0; i < packets.size(); ++i) {
        Bytes one;
        AppendKiss(one, packets[i]);
        if (packetStart >= lostEnd) {
            firstWhole = i;
            break;
        }
        packetStart += one.size();
    }
    ASSERT_GT(firstWhole, 0u);
    std::string tail;
    plain::Kiss kiss;
    for (std::size_t i = firstWhole; i < packets.size(); ++i) {
        Bytes one;
        AppendKiss(one, packets[i]);
        kiss.Feed(one.data(), one.size(), tail);
    }
    EXPECT_NE(text.find(tail), std::string::npos);
    EXPECT_LT(gap.model.wodCount() + gap.model.transceiverCount(), 8u);
    EXPECT_EQ(text, ModelText(received));
}

// A frame and the demod that received it.
struct Tagged {
    std::string demod;
    Bytes frame;
};

// The decoder's text for frames of several demods, and the plain reading's: one receiver per
// demod, each printing into the one text in the order the frames come.
std::string DecodeTagged(const std::vector<Tagged>& frames)
{
    FrameDecoder decoder;
    std::string text;
    for (const Tagged& tagged : frames)
        decoder.Decode(tagged.frame, text, nullptr, tagged.demod);
    return text;
}
std::string ModelTextTagged(const std::vector<Tagged>& frames)
{
    std::map<std::string, plain::Receiver> receivers;
    std::string text;
    for (const Tagged& tagged : frames)
        receivers[tagged.demod].Frame(tagged.frame, text);
    return text;
}

// Two streams whose frames alternate: each channel's packets come out whole and in order, as
// when each channel's frames come alone.
void ExpectInterleavedStreamsDecodeApart(std::uint32_t spacecraftA, std::uint32_t channelA,
    const std::string& demodA, std::uint32_t spacecraftB, std::uint32_t channelB,
    const std::string& demodB)
{
    std::mt19937 random(spacecraftA + channelB);
    Bytes streamA, streamB;
    for (int i = 0; i < 5; ++i) {
        AppendKiss(streamA, WodPacket(random));
        AppendKiss(streamB, TransceiverPacket(random, 1));
        AppendKiss(streamB, WodPacket(random));
    }
    const std::vector<Bytes> a = CutIntoFrames(streamA, spacecraftA, channelA);
    const std::vector<Bytes> b = CutIntoFrames(streamB, spacecraftB, channelB);
    std::vector<Tagged> mixed;
    for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        if (i < a.size())
            mixed.push_back({demodA, a[i]});
        if (i < b.size())
            mixed.push_back({demodB, b[i]});
    }
    const std::string text = DecodeTagged(mixed);
    EXPECT_EQ(text.find("Do Not Match"), std::string::npos);
    EXPECT_EQ(text.find("Too Short"), std::string::npos);
    const Outcome outcome = Parsed(text);
    EXPECT_EQ(outcome.model.wodCount(), 10u);
    EXPECT_EQ(outcome.model.transceiverCount(), 5u);
    // The packets come out in the order their last bytes arrive; the records of each kind keep
    // their channel's order, so the WOD records are those of the two streams merged.
    EXPECT_EQ(text, ModelTextTagged(mixed));
    const Outcome onlyA = Parsed(Decode(a));
    const Outcome onlyB = Parsed(Decode(b));
    EXPECT_EQ(onlyA.model.wodCount() + onlyB.model.wodCount(), 10u);
    ExpectSameStore(onlyB.model.transceiverStore, outcome.model.transceiverStore, "transceiver");
}

TEST(FrameDecoderTest, InterleavedVirtualChannelsDecodeApart)
{
    ExpectInterleavedStreamsDecodeApart(kB1, 0, "", kB1, 2, "");
}

// Two demods (B0 and B1 of one archive) on the same virtual channel.
TEST(FrameDecoderTest, InterleavedDemodsDecodeApart)
{
    ExpectInterleavedStreamsDecodeApart(kB0, 0, "DSLWP-B/0", kB1, 0, "DSLWP-B/1");
}

// The receiver feeds a frame to its virtual channel's decoder whatever spacecraft id the
// header claims: a garbage frame claiming spacecraft 0x313 on VC0 between the two halves of a
// WOD packet cuts it, and the transceiver packet it carries comes out between the halves.
TEST(FrameDecoderTest, ForeignSpacecraftIdOnVc0JoinsTheDemodsStream)
{
    std::mt19937 random(13);
    Bytes stream;
    AppendKiss(stream, TransceiverPacket(random, 1));
    AppendKiss(stream, WodPacket(random));
    const std::vector<Bytes> frames = CutIntoFrames(stream, kB1, 0);
    ASSERT_EQ(frames.size(), 2u);
    Bytes carried;
    AppendKiss(carried, TransceiverPacket(random, 1));
    carried.resize(kDataField, 0xC0);
    for (const std::uint32_t foreign : {0x313u, kB0, 0x001u}) {
        SCOPED_TRACE(foreign);
        const std::vector<Bytes> received
            = {frames[0], MakeFrame(Header(foreign, 0, 0x73, 0x55, 0x8C), carried), frames[1]};
        const std::string text = Decode(received);
        EXPECT_EQ(text, ModelText(received));
        // The records, as if the header had claimed the demod's own spacecraft.
        const std::vector<Bytes> relabelled
            = {frames[0], MakeFrame(Header(kB1, 0, 0x73, 0x55, 0x8C), carried), frames[1]};
        const Outcome outcome = Parsed(text);
        ExpectSameOutcome(outcome, Parsed(Decode(relabelled)));
        EXPECT_EQ(outcome.model.wodCount(), 0u);
        EXPECT_EQ(outcome.model.transceiverCount(), 2u);
        EXPECT_EQ(std::count(text.begin(), text.end(), '!'), 6); // two cut packets
    }
}

// A demod whose stream ended is forgotten: its unfinished packet is not continued by the
// frames a later stream of the same name brings, while other demods keep theirs.
TEST(FrameDecoderTest, ForgottenDemodStartsAfresh)
{
    std::mt19937 random(17);
    Bytes stream;
    AppendKiss(stream, TransceiverPacket(random, 1));
    AppendKiss(stream, WodPacket(random));
    const std::vector<Bytes> frames = CutIntoFrames(stream, kB1, 0);
    ASSERT_EQ(frames.size(), 2u);
    FrameDecoder decoder;
    std::string text;
    decoder.Decode(frames[0], text, nullptr, "one");
    decoder.Decode(frames[0], text, nullptr, "two");
    EXPECT_GT(decoder.Pending(), 0u);
    decoder.Forget("one");
    const std::size_t held = decoder.Pending();
    EXPECT_GT(held, 0u);
    decoder.Decode(frames[1], text, nullptr, "one");
    EXPECT_EQ(text.find("**** DSLWP WOD"), std::string::npos);
    decoder.Decode(frames[1], text, nullptr, "two");
    EXPECT_NE(text.find("**** DSLWP WOD"), std::string::npos);
    EXPECT_EQ(Parsed(text).model.wodCount(), 1u);
}

TEST(FrameDecoderTest, ImageFramesAreReturnedForCaptureAndDumpedOnlyWhenAsked)
{
    std::mt19937 random(5);
    const Bytes image = ImageFrame(random);
    FrameDecoder dumping;
    std::string text;
    bool isImage = false;
    const auto data = dumping.Decode(image, text, &isImage);
    EXPECT_TRUE(isImage);
    ASSERT_EQ(data.size(), 218u);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), image.begin() + 5));
    const Outcome parsed = Parsed(text);
    std::string expected;
    for (std::size_t i = 5; i < image.size(); ++i) {
        static const char digits[] = "0123456789ABCDEF";
        expected += digits[image[i] >> 4];
        expected += digits[image[i] & 15];
        expected += ' ';
    }
    EXPECT_EQ(parsed.window.Hexdump(), expected + "\r\n");

    FrameDecoder capturing({.dumpImages = false});
    std::string header;
    capturing.Decode(image, header, &isImage);
    EXPECT_TRUE(isImage);
    EXPECT_EQ(header.find("MESSAGE DEBUG"), std::string::npos);
    EXPECT_NE(header.find("virtual_channel_id = 0x1"), std::string::npos);
}

TEST(FrameDecoderTest, OverlongPacketIsDroppedUpToTheNextFend)
{
    std::mt19937 random(9);
    Bytes stream = {0xC0};
    Bytes junk(1500, 0x41);
    stream.insert(stream.end(), junk.begin(), junk.end());
    AppendKiss(stream, TransceiverPacket(random, 1));
    FrameDecoder decoder;
    std::string text;
    for (const Bytes& frame : CutIntoFrames(stream, kB1, 0))
        decoder.Decode(frame, text);
    EXPECT_EQ(decoder.Pending(), 0u);
    EXPECT_EQ(text.find("**** TM Packet Header\nversion_number = 0x02"), std::string::npos);
    EXPECT_EQ(Parsed(text).model.transceiverCount(), 1u);
}

} // namespace
} // namespace quillmoor::frames::test

namespace quillmoor::frames::test {
namespace {

// The image frames of a real receiver log, rebuilt from their header block and dump, give back
// the log's own text for them, byte for byte.
TEST(FrameDecoderTest, RebuiltImageFramesOfARealLogPrintAsTheLogDoes)
{
    const std::string path
        = std::string(QUILLMOOR_REALDATA_DIR) + "/gr-dslwp/result_replay_harbin_20191207.txt";
    std::ifstream file(path, std::ios::binary);
    if (!file)
        GTEST_SKIP() << "no real data at " << path << ": the real log test is skipped";
    const std::string log((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    constexpr std::string_view kTitle = "\n**** TM Frame Header\n";
    constexpr std::string_view kEnd = "***********************************\n";
    int rebuilt = 0;
    for (std::size_t at = log.find(kTitle); at != std::string::npos;
         at = log.find(kTitle, at + 1)) {
        unsigned version, id, channel, spare, master, count, pointer;
        if (std::sscanf(log.c_str() + at + kTitle.size(),
                "version_number = 0x%x\nspacecraft_id = 0x%x\nvirtual_channel_id = 0x%x\n"
                "spare = 0x%x\nmaster_frame_count = %u\nvirtual_channel_frame_count = %u\n"
                "first_header_pointer = %u\n",
                &version, &id, &channel, &spare, &master, &count, &pointer)
            != 7)
            continue;
        if (channel != 1)
            continue;
        const std::size_t end = log.find(kEnd, at) + kEnd.size();
        const std::string block = log.substr(at, end - at);
        Bytes frame = {static_cast<std::uint8_t>(version << 6 | id >> 4),
            static_cast<std::uint8_t>((id & 15) << 4 | channel << 1 | spare),
            static_cast<std::uint8_t>(master), static_cast<std::uint8_t>(count),
            static_cast<std::uint8_t>(pointer)};
        for (std::size_t line = block.find("\n0000: "); line != std::string::npos;
             line = block.find("\n00", line + 1)) {
            std::istringstream hex(block.substr(line + 7, block.find('\n', line + 1) - line - 7));
            unsigned byte;
            while (hex >> std::hex >> byte)
                frame.push_back(static_cast<std::uint8_t>(byte));
        }
        ASSERT_EQ(frame.size(), 223u);
        EXPECT_EQ(Decode({frame}), block);
        ++rebuilt;
    }
    EXPECT_EQ(rebuilt, 29);
}

} // namespace
} // namespace quillmoor::frames::test
