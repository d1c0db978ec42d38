// SPDX-License-Identifier: ISC
// The command-line tool on files of frames: the pictures of image frames from a KISS capture and
// a SatNOGS export, and the beacon reports of a beacon archive.
#include "cli/cli.h"
#include "frames/container_writers.h"
#include "frames/frame_builder.h"
#include "support/temp_folder.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <sstream>

namespace quillmoor {
namespace {

namespace fs = std::filesystem;

// Reads the file in binary mode, so CR bytes and non-text bytes compare exactly; a file that
// cannot be opened reads as an empty string.
std::string ReadFile(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Runs the tool in-process and keeps the last run's output and errors in members, so one test can
// run several commands in turn and look at each result.
class CliFramesTest : public testing_support::TempFolderTest {
protected:
    // Both members are overwritten on every call; read them before the next Run.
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
    // Cuts the packet file into 218-byte packets and drops any shorter tail; a 436-byte file gives
    // two frames, numbered 0 and 1.
    for (std::size_t at = 0; at + 218 <= packets.size(); at += 218) {
        const char count = static_cast<char>(frames.size());
        // Each frame is a five-byte header (two fixed bytes, the frame's index twice as a char,
        // then 0xFF) followed by the packet.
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
        // KISS framing: every frame sits between C0 bytes, and inside it C0 is escaped as DB DC
        // and DB as DB DD.
        kiss += '\xC0';
        for (const char c : frames[i])
            kiss += c == '\xC0' ? std::string("\xDB\xDC")
                : c == '\xDB'   ? std::string("\xDB\xDD")
                                : std::string(1, c);
        kiss += '\xC0';
        std::string hex;
        // The export lists the frames in the reverse of their capture order, yet both files must
        // give the same picture.
        for (const char c : frames[frames.size() - 1 - i]) {
            static const char digits[] = "0123456789ABCDEF";
            // Upper-case hex, high nibble first; masking with 15 keeps the low nibble even when
            // the char is negative.
            hex += digits[static_cast<unsigned char>(c) >> 4];
            hex += digits[c & 15];
        }
        char time[32];
        // The minute is the frame's index modulo 60; each row is the time, '|', the hex of the
        // frame, then CR LF.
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
        // The output folder is made before the run, and the picture must appear in it as
        // img_230.jpg.
        ASSERT_EQ(Run({"images", "--out", out.string(), (dir / name).string()}), 0) << errors;
        EXPECT_EQ(ReadFile(out / "img_230.jpg"), expected);
        // The input file must be byte for byte unchanged after the run.
        EXPECT_EQ(ReadFile(dir / name), content); // read, never rewritten
    }
}

TEST_F(CliFramesTest, BeaconArchiveRowsBecomeBeaconRecordsWithTheirTime)
{
    // Two archive rows: only the first holds a beacon. It becomes beacon record 1, timestamped
    // from proxy_receive_time cut to whole seconds, and KO4MA is the only station listed.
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

// A file told a file of frames from which nothing could be read is said on standard error,
// naming it and what its reader found; the other files are read as ever, and the command ends
// with status 1. A file of frames after a blank line, a byte order mark or blanks reads whole.
TEST_F(CliFramesTest, FileOfFramesThatGivesNothingIsSaidAndEndsWithStatusOne)
{
    // The fixed seed makes the random packets the same on every run.
    std::mt19937 random(3);
    frames::test::Bytes stream;
    frames::test::AppendKiss(stream, frames::test::TransceiverPacket(random, 1));
    frames::test::AppendKiss(stream, frames::test::WodPacket(random));
    std::vector<frames::test::Received> run; // two frames
    for (const frames::test::Bytes& frame :
        frames::test::CutIntoFrames(stream, frames::test::kB1, 0))
        run.push_back({frame, "2019-07-05 12:00:00", 1562328000000, "PI9CAM"});
    const std::string log = (dir / "pass.txt").string();
    std::ofstream(log, std::ios::binary)
        << ReadFile(fs::path(QUILLMOOR_SAMPLES_DIR) / "dslwp_sample.txt");
    // The sample log read alone gives the baseline for the checks below.
    ASSERT_EQ(Run({"dump", log}), 0) << errors;
    // Keeps the first 60 characters of the summary from its "counts" key, to show later that the
    // same records are still written when a bad file follows the log.
    const std::string sampleCounts = output.substr(output.rfind("{\"counts\""), 60);

    // Each file gives nothing; every entry lists the error text expected, written as the bare file
    // name followed by the text that comes after it.
    const struct {
        std::string name, content;
        std::vector<std::string> said;
    } kEmpty[] = {
        {"empty.kss", "\xC0\xC0", {"empty.kss (KISS capture): nothing could be read from it.\n"}},
        {"raw_frame.csv", "\nsat_name,raw_data\n",
            {"raw_frame.csv (frame archive): nothing could be read from it.\n"}},
        {"jt4g.csv", "sat_name,raw_data\r\nDSLWP-B,TEST1\r\n",
            {"jt4g.csv (beacon archive): 1 row holds no beacon of BJ1SN",
                "jt4g.csv (beacon archive): nothing could be read from it.\n"}},
        {"Port4DownLink.log", " Timestamp: 2019-07-05 12:00:00\nNickname: X\nData: 1\n",
            {"Port4DownLink.log (downlink proxy log): 1 Data line holds no frame",
                "Port4DownLink.log (downlink proxy log): nothing could be read from it.\n"}},
    };
    for (const auto& c : kEmpty) {
        SCOPED_TRACE(c.name);
        const std::string path = (dir / c.name).string();
        std::ofstream(path, std::ios::binary) << c.content;
        // The log is read as well, so status 1 comes from the bad file alone.
        EXPECT_EQ(Run({"dump", log, path}), 1);
        for (const std::string& said : c.said)
            EXPECT_NE(errors.find("quillmoor-cli: " + path + " " + said.substr(said.find('('))),
                std::string::npos)
                << errors;
        // The records of the log are there all the same.
        EXPECT_NE(output.find(sampleCounts), std::string::npos)
            << output.substr(output.rfind('\n', output.size() - 2));
        const std::string history = (dir / "history.sqlite").string();
        // An import into a history file reports the same text, ends with status 1 and says that
        // nothing was added.
        EXPECT_EQ(Run({"import", "--history", history, path}), 1);
        EXPECT_NE(errors.find("nothing could be read from it."), std::string::npos) << errors;
        EXPECT_NE(output.find("\"added\":0"), std::string::npos) << output;
    }

    // The same two frames written as a plain KISS capture, a proxy log, a SatNOGS export and a
    // frame archive.
    const std::string kiss = frames::test::PlainKiss(run);
    const std::string proxy = frames::test::ProxyLog(run);
    const std::string satnogs = frames::test::SatnogsExport(run);
    const std::string archive = "sat_name,physical_channel,server_receive_time,raw_data\n"
                                "DSLWP-B,1,2019-07-05 12:00:00.000,"
        + frames::test::Hex(run[0].frame, false, "") + "\nDSLWP-B,1,2019-07-05 12:00:20.000,"
        + frames::test::Hex(run[1].frame, false, "") + "\n";
    // Each file starts with a blank line, a UTF-8 byte order mark or a space, and must still read
    // with status 0, no error text and a WOD record counted.
    for (const auto& [name, content] :
        {std::pair {"lead.kss", "\n" + kiss}, std::pair {"lead_raw_frame.csv", "\n" + archive},
            std::pair {"lead-export.csv", "\xEF\xBB\xBF" + satnogs},
            std::pair {"Port3DownLink.log", " " + proxy}}) {
        SCOPED_TRACE(name);
        const std::string path = (dir / name).string();
        std::ofstream(path, std::ios::binary) << content;
        EXPECT_EQ(Run({"dump", path}), 0) << errors;
        EXPECT_EQ(errors, "");
        EXPECT_NE(output.find("\"counts\":{\"wod\":1,"), std::string::npos) << output;
    }
}

// A port named twice to follow --listen is a mistake of the command line, said as one, naming
// the option; not a port "another program" holds.
TEST_F(CliFramesTest, ListenOnOnePortTwiceIsAUsageError)
{
    const struct {
        std::vector<std::string> args;
        std::string said;
    } kCases[] = {
        {{"follow", "--listen", "60184", "--listen", "60184"}, "--listen 60184 is given twice"},
        {{"follow", "--listen", "60184", "--listen", "127.0.0.1:60184"},
            "--listen 127.0.0.1:60184 takes the port of --listen 60184 again"},
        {{"follow", "--listen", "[::1]:60184", "--listen", "[::]:60184"},
            "--listen [::]:60184 takes the port of --listen [::1]:60184 again"},
    };
    for (const auto& c : kCases) {
        // Exit status 2, a message that names both --listen options, and nothing on standard
        // output.
        EXPECT_EQ(Run(c.args), 2);
        EXPECT_NE(errors.find("quillmoor-cli: " + c.said), std::string::npos) << errors;
        EXPECT_EQ(output, "");
    }
}

} // namespace
} // namespace quillmoor
