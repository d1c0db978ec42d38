// SPDX-License-Identifier: ISC
// quillmoor-cli images: pictures from the frames of receiver logs and from packet files.
#include "cli/cli.h"
#include "ssdv/decoder.h"
#include "ssdv/packet_builder.h"
#include "support/temp_folder.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <sstream>
#include <unistd.h>

namespace quillmoor {
namespace {

namespace fs = std::filesystem;
using ssdv::testing_support::Bits;
using ssdv::testing_support::MakePacket;

std::string ReadFile(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// A 16 x 16 image (8 x 8 MCUs, one per packet).
std::string Packet(std::uint8_t image, std::uint16_t id, int y)
{
    // y varies the packet's MCU data, so packets with the same image and id can differ, as
    // Packet(4, 0, 1) and Packet(4, 0, 99) do below.
    return MakePacket(image, id, 1, 1, 0x0B, 0, id, Bits().Mcu(y, 1, 2).Bytes());
}

// A receiver log that dumps `frames` as the receiver prints them: the length, lines of 16
// bytes under their offset, and the closing asterisks.
std::string ReceiverLog(const std::vector<std::string>& frames)
{
    std::string log;
    for (const std::string& frame : frames) {
        log += "pdu_length = " + std::to_string(frame.size()) + "\n";
        for (std::size_t at = 0; at < frame.size(); at += 16) {
            char field[24];
            // The offset is four lower-case hex digits and a colon; a 218-byte frame gives 14
            // lines, the last at offset 00d0 holding 10 bytes.
            std::snprintf(field, sizeof field, "%04zx:", at);
            log += field;
            for (std::size_t i = at; i < at + 16 && i < frame.size(); ++i) {
                std::snprintf(field, sizeof field, " %02x", static_cast<unsigned char>(frame[i]));
                log += field;
            }
            log += '\n';
        }
        // The row of asterisks closes each frame.
        log += "*********************************\n";
    }
    return log;
}

class CliImagesTest : public testing_support::TempFolderTest {
protected:
    // Creates the out folder inside the temporary folder; a test that removes it makes every write
    // fail.
    void SetUp() override
    {
        TempFolderTest::SetUp();
        folder_ = dir;
        out_ = folder_ / "out";
        fs::create_directory(out_);
    }
    std::string Write(const std::string& name, const std::string& content)
    {
        std::ofstream(folder_ / name, std::ios::binary) << content;
        // Returns the full path, ready to pass as an argument.
        return (folder_ / name).string();
    }
    int Run(std::vector<std::string> args)
    {
        // Every run is "images --out <out folder>" followed by the given arguments, so tests list
        // only their inputs.
        args.insert(args.begin(), {"images", "--out", out_.string()});
        std::ostringstream out, err;
        const int status = cli::RunCli(args, out, err);
        output_ = out.str();
        errors_ = err.str();
        return status;
    }
    // The exact line reported for one picture, with ": " after each key; the file is the out
    // folder joined with the name.
    std::string Line(int image, const std::string& name, int packets, int first, int last,
        int missing, std::size_t bytes) const
    {
        return "{\"image\": " + std::to_string(image) + ", \"file\": \"" + (out_ / name).string()
            + "\", \"packets\": " + std::to_string(packets) + ", \"first_packet\": "
            + std::to_string(first) + ", \"last_packet\": " + std::to_string(last)
            + ", \"missing\": " + std::to_string(missing) + ", \"bytes\": " + std::to_string(bytes)
            + "}\n";
    }

    fs::path folder_;
    fs::path out_;
    std::string output_;
    std::string errors_;
};

TEST_F(CliImagesTest, AssemblesTheLogsFramesAndDecodesEachPacketFileOnItsOwn)
{
    // Image 7 out of order with a repeat and a broken copy; image 9 after it. Frames: 5 in the
    // log, 2 in each copy of the packet file and 2 (one short) in the noise.
    std::string broken = Packet(7, 2, 5);
    // Flipping one bit at byte 40 makes the packet count as a frame but not as a valid one.
    broken[40] ^= 1;
    // The log's frames come out of order, with a duplicate of packet 0 and the broken packet.
    const std::string log = Write("night.txt",
        ReceiverLog(
            {Packet(7, 2, 30), Packet(9, 0, 1), broken, Packet(7, 0, 10), Packet(7, 0, 10)}));
    const std::string again = Write("seven.ssdv", Packet(7, 0, 3) + Packet(7, 3, 4));
    // 300 bytes give one 218-byte frame and one short 82-byte frame, neither valid.
    const std::string nothing = Write("noise.bin", std::string(300, 'x'));

    // Frames: 5 from the log, 2 from each of the two copies of seven.ssdv, 2 from the noise, 11 in
    // all; valid: 4 from the log and 4 from the copies, 8 in all.
    ASSERT_EQ(Run({"--ssdv", again, log, "--ssdv", nothing, "--ssdv", again}), 0) << errors_;
    // The log's image 7 holds ids 0, 0 and 2: 2 distinct packets, first 0, last 2, and one missing
    // (id 1).
    const std::string seven
        = ssdv::DecodePacketFile(Packet(7, 0, 10) + Packet(7, 0, 10) + Packet(7, 2, 30));
    const std::string nine = ssdv::DecodePacketFile(Packet(9, 0, 1));
    // Each copy of the packet file holds ids 0 and 3, so 2 are missing, and each is decoded into
    // its own picture, img_007_2 and img_007_3.
    const std::string file = ssdv::DecodePacketFile(Packet(7, 0, 3) + Packet(7, 3, 4));
    // The log's pictures are reported first, then one picture for each packet file in command-line
    // order.
    EXPECT_EQ(output_,
        Line(7, "img_007.jpg", 2, 0, 2, 1, seven.size())
            + Line(9, "img_009.jpg", 1, 0, 0, 0, nine.size())
            + Line(7, "img_007_2.jpg", 2, 0, 3, 2, file.size())
            + Line(7, "img_007_3.jpg", 2, 0, 3, 2, file.size())
            + "{\"frames\": 11, \"valid\": 8, \"images\": 4}\n");
    EXPECT_EQ(ReadFile(out_ / "img_007.jpg"), seven);
    EXPECT_EQ(ReadFile(out_ / "img_009.jpg"), nine);
    EXPECT_EQ(ReadFile(out_ / "img_007_2.jpg"), file);
    EXPECT_EQ(ReadFile(out_ / "img_007_3.jpg"), file);
    // The noise file draws one error line, yet the status stays 0.
    EXPECT_EQ(errors_, "quillmoor-cli: no valid packets in " + nothing + "\n");
}

TEST_F(CliImagesTest, NothingToDecode)
{
    ASSERT_EQ(Run({}), 0) << errors_;
    // With no inputs the summary is all zeros and no file is written.
    EXPECT_EQ(output_, "{\"frames\": 0, \"valid\": 0, \"images\": 0}\n");
    EXPECT_TRUE(fs::is_empty(out_));
}

TEST_F(CliImagesTest, ReportsFilesItCannotReadOrWriteAndGoesOn)
{
    const std::string good = Write("good.ssdv", Packet(4, 0, 1));
    const std::string missing = (folder_ / "missing.ssdv").string();
    // The missing file makes the status 1, but the good file is still decoded.
    ASSERT_EQ(Run({"--ssdv", missing, "--ssdv", good}), 1);
    EXPECT_EQ(errors_.rfind("quillmoor-cli: cannot read " + missing + ": ", 0), 0u) << errors_;
    EXPECT_EQ(output_,
        Line(4, "img_004.jpg", 1, 0, 0, 0, ReadFile(out_ / "img_004.jpg").size())
            + "{\"frames\": 1, \"valid\": 1, \"images\": 1}\n");

    // A picture from an earlier run is replaced whole.
    Write("other.ssdv", Packet(4, 0, 99));
    // A new run reuses the name img_004.jpg and overwrites the earlier picture.
    ASSERT_EQ(Run({"--ssdv", (folder_ / "other.ssdv").string()}), 0);
    EXPECT_EQ(ReadFile(out_ / "img_004.jpg"), ssdv::DecodePacketFile(Packet(4, 0, 99)));

    fs::remove_all(out_);
    // With the out folder gone, the write fails and the status is 1.
    ASSERT_EQ(Run({"--ssdv", good}), 1);
    EXPECT_EQ(
        errors_.rfind("quillmoor-cli: cannot write " + (out_ / "img_004.jpg").string() + ": ", 0),
        0u)
        << errors_;
    // The frame is still counted as read and valid, but no picture is counted as written.
    EXPECT_EQ(output_, "{\"frames\": 1, \"valid\": 1, \"images\": 0}\n");
}

TEST_F(CliImagesTest, UsageErrors)
{
    std::ostringstream out, err;
    // Refused: images with no --out, --out with no value, --ssdv with no value, images with
    // --beacon, and --ssdv given to dump or export.
    for (const std::vector<std::string>& args :
        std::vector<std::vector<std::string>> {{"images"}, {"images", "--out"},
            {"images", "--out", "x", "--ssdv"}, {"images", "--out", "x", "--beacon", "b"},
            {"dump", "--ssdv", "a.ssdv"}, {"export", "--out", "x", "--ssdv", "a.ssdv"}}) {
        // Each must return 2; out is shared by all the runs, so the check below covers every one.
        EXPECT_EQ(cli::RunCli(args, out, err), 2) << args.back();
    }
    EXPECT_EQ(out.str(), "");
}

TEST_F(CliImagesTest, TheRealLogGivesThePartialImage220)
{
    const fs::path realData = QUILLMOOR_REALDATA_DIR;
    const fs::path log = realData / "gr-dslwp/result_replay_harbin_20191207.txt";
    const fs::path full = realData / "dslwp-data/images/img_220.ssdv";
    // Without the real data beside the project, the test is skipped.
    if (!fs::exists(log) || !fs::exists(full))
        GTEST_SKIP() << "the real receiver data is not beside the project (" << realData << ")";
    ASSERT_EQ(Run({log.string(), "--ssdv", full.string()}), 0) << errors_;
    const std::string full220 = ReadFile(realData / "dslwp-data/images/img_220.jpg");
    // The log's two valid frames hold packets 49 and 66; ids 0 to 66 make 67, so 65 are missing.
    // Every 218-byte packet of the full file counts as both a frame and a valid frame.
    EXPECT_EQ(output_,
        Line(220, "img_220.jpg", 2, 49, 66, 65, 6861)
            + Line(220, "img_220_2.jpg", 72, 0, 71, 0, full220.size())
            + "{\"frames\": " + std::to_string(29 + ReadFile(full).size() / 218) + ", \"valid\": "
            + std::to_string(2 + ReadFile(full).size() / 218) + ", \"images\": 2}\n");
    // The partial picture must equal the decoding of the log's 29 frames saved as 218-byte
    // packets.
    EXPECT_EQ(ReadFile(out_ / "img_220.jpg"),
        ssdv::DecodePacketFile(ReadFile(realData / "derived/harbin_20191207_vc1_pdus_29x218.bin")));
    EXPECT_EQ(ReadFile(out_ / "img_220_2.jpg"), full220);
    // The log alone: its two valid frames of 29, as the example shows.
    ASSERT_EQ(Run({log.string()}), 0) << errors_;
    // The log read alone gives only its own picture and its 29 frames, 2 of them valid.
    EXPECT_EQ(output_,
        Line(220, "img_220.jpg", 2, 49, 66, 65, 6861)
            + "{\"frames\": 29, \"valid\": 2, \"images\": 1}\n");
}

} // namespace
} // namespace quillmoor
