// SPDX-License-Identifier: ISC
// The command-line tool on files of frames: the pictures of image frames from a KISS capture and
// a SatNOGS export, and the beacon reports of a beacon archive.
#include "cli/cli.h"
#include "support/temp_folder.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <sstream>

namespace quillmoor {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

class CliFramesTest : public testing_support::TempFolderTest {
protected:
    int Run(std::vector<std::string> args)
    {
        std::ostringstream out, err;
        const int status = cli::RunCli(args, out, err);
        output = out.str();
        errors = err.str();
        return status;
    }
    std::string output, errors;
};

// The packets of a real picture, each the data field of a B1 image frame.
std::vector<std::string> ImageFrames(const std::string& packets)
{
    std::vector<std::string> frames;
    for (std::size_t at = 0; at + 218 <= packets.size(); at += 218) {
        const char count = static_cast<char>(frames.size());
        frames.push_back(
            std::string("\x19\x32", 2) + count + count + '\xFF' + packets.substr(at, 218));
    }
    return frames;
}

TEST_F(CliFramesTest, ImagesOfAKissCaptureAndASatnogsExportAreTheMissionsPictures)
{
    const fs::path real = fs::path(QUILLMOOR_REALDATA_DIR) / "dslwp-data" / "images";
    if (!fs::exists(real / "img_230.ssdv"))
        GTEST_SKIP() << "no real data at " << real << ": the frame pictures test is skipped";
    const std::vector<std::string> frames = ImageFrames(ReadFile(real / "img_230.ssdv"));
    std::string kiss, satnogs;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        kiss += '\xC0';
        for (const char c : frames[i])
            kiss += c == '\xC0' ? std::string("\xDB\xDC")
                : c == '\xDB'   ? std::string("\xDB\xDD")
                                : std::string(1, c);
        kiss += '\xC0';
        std::string hex;
        for (const char c : frames[frames.size() - 1 - i]) {
            static const char digits[] = "0123456789ABCDEF";
            hex += digits[static_cast<unsigned char>(c) >> 4];
            hex += digits[c & 15];
        }
        char time[32];
        std::snprintf(time, sizeof time, "2019-07-05 12:%02zu:00", (frames.size() - 1 - i) % 60);
        satnogs += std::string(time) + "|" + hex + "\r\n";
    }
    const std::string expected = ReadFile(real / "img_230.jpg");
    for (const auto& [name, content] :
        {std::pair {"pass.kss", kiss}, std::pair {"export.csv", satnogs}}) {
        SCOPED_TRACE(name);
        std::ofstream(dir / name, std::ios::binary) << content;
        const fs::path out = dir / (std::string(name) + ".out");
        fs::create_directory(out);
        ASSERT_EQ(Run({"images", "--out", out.string(), (dir / name).string()}), 0) << errors;
        EXPECT_EQ(ReadFile(out / "img_230.jpg"), expected);
        EXPECT_EQ(ReadFile(dir / name), content); // read, never rewritten
    }
}

TEST_F(CliFramesTest, BeaconArchiveRowsBecomeBeaconRecordsWithTheirTime)
{
    std::ofstream(dir / "jt4g.csv", std::ios::binary)
        << "sat_name,physical_channel,proxy_nickname,proxy_receive_time,server_receive_time,"
           "raw_data\nDSLWP-B,13,KO4MA,2018-07-29 11:01:00.000,2018-07-29 22:16:34.649,"
           "BJ1SNI8680PDT\nDSLWP-B,13,BG2BHC,2018-07-29 16:38:00.000,2018-07-29 "
           "16:39:06.112,TEST1\n";
    ASSERT_EQ(Run({"dump", (dir / "jt4g.csv").string()}), 0) << errors;
    EXPECT_NE(
        output.find("{\"store\":\"beacon\",\"index\":1,\"timestamp\":\"2018-07-29 11:01:00\""),
        std::string::npos)
        << output;
    EXPECT_NE(output.find("\"beacon\":1}"), std::string::npos) << output;
    EXPECT_NE(output.find(",\"stations\":[\"KO4MA\"]}\n"), std::string::npos) << output;
}

} // namespace
} // namespace quillmoor
