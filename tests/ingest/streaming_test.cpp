// SPDX-License-Identifier: ISC
#include "ingest/log_file.h"
#include "ingest/log_run.h"
#include "ingest/parser.h"
#include "present/headless_window.h"
#include "support/log_text.h"
#include "support/model_checks.h"
#include "support/read_log.h"
#include "support/temp_folder.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>

namespace quillmoor {
namespace {

namespace fs = std::filesystem;
using testing_support::ModelDifference;
using testing_support::ModelViolation;
using testing_support::ReadText;
using testing_support::Session;
using testing_support::WindowDifference;

// The whole text at once, as one log file.
std::unique_ptr<Session> ParseAtOnce(std::string_view text)
{
    auto session = std::make_unique<Session>();
    ingest::ParseReceiverText(text, session->model, session->window);
    return session;
}

std::string Difference(const Session& a, const Session& b)
{
    std::string difference = ModelDifference(a.model, b.model);
    return difference.empty() ? WindowDifference(a.window, b.window) : difference;
}

class StreamingTest : public testing_support::TempFolderTest {
protected:
    // The file read in blocks of `blockSize`, with the CR LF pairs as line ends.
    std::unique_ptr<Session> ParseInBlocks(
        const fs::path& path, std::size_t blockSize, bool lfEndsLine = false)
    {
        auto session = std::make_unique<Session>();
        std::string error;
        LogReadOptions options;
        options.blockSize = blockSize;
        EXPECT_TRUE(ReadLogFile(
            path.string(), session->model, session->window, lfEndsLine, &error, nullptr, options))
            << error;
        return session;
    }
};

// Texts whose lines fall across block boundaries in every way: the sample log, a line end
// cut between a CR and its LF at every block size below, lines far longer than a block
// (a WOD header padded out, a key line whose number comes after a long run of blanks), and
// a frame dump whose hex lines straddle blocks.
std::vector<std::pair<std::string, std::string>> TextsAcrossBlocks()
{
    const std::string sample
        = WithCrLf(ReadText(fs::path(QUILLMOOR_SAMPLES_DIR) / "dslwp_sample.txt"));
    std::string cuts;
    for (const std::size_t length : {0, 1, 2, 5, 6, 62, 63, 4094, 4095}) {
        cuts += std::string(length, 'x') + "\r\n";
        cuts += "**** DSLWP WOD\r\nv_bus = " + std::to_string(2000 + length) + "\r\n";
    }
    std::string longLines = "2018-10-10 12:00:00 UTC" + std::string(9000, ' ') + "\r\n";
    longLines += "**** DSLWP WOD" + std::string(70000, '*') + "\r\n";
    longLines += "v_bus =" + std::string(70000, ' ') + "2048 \r\n";
    longLines += "Estimated Eb/N0 = " + std::string(5000, ' ') + "4,25\r";
    longLines += "**** DSLWP V/U Transceiver 1 Telemetry\r\nmessage = \"" + std::string(9000, 'm')
        + "\"\r\npdu_length = 20\r\n0000: 01 02 03" + std::string(5000, ' ') + "\r\n"
        + "0010: aa bb\r\n*********************************\r\n";
    // The CR as the last byte of the reader's first block of a megabyte, its LF the first of
    // the second.
    const std::string megabyteCut
        = std::string(base::kLogBlockSize - 1, 'x') + "\r\n**** DSLWP WOD\r\nv_bus = 2048\r\n";
    return {{"sample log", sample}, {"CR LF pairs cut between blocks", cuts},
        {"CR LF cut at the end of the first megabyte", megabyteCut},
        {"lines longer than a block", longLines}, {"no line end at all", "**** DSLWP WOD"},
        {"empty", ""}};
}

TEST_F(StreamingTest, EveryBlockSizeGivesTheResultOfTheWholeText)
{
    for (const auto& [name, text] : TextsAcrossBlocks()) {
        const fs::path log = Write("log.txt", text);
        const auto whole = ParseAtOnce(text);
        ASSERT_EQ(ModelViolation(whole->model), "") << name;
        for (const std::size_t blockSize :
            std::initializer_list<std::size_t> {1, 2, 3, 7, 64, 4096, 65536, base::kLogBlockSize}) {
            if (blockSize < 64 && text.size() > 100000)
                continue; // the sample at block size 1..7 adds time, not coverage
            const auto blocks = ParseInBlocks(log, blockSize);
            EXPECT_EQ(Difference(*whole, *blocks), "") << name << ", block size " << blockSize;
        }
    }
}

// The sample at tiny block sizes, where each of its 46 000 bytes is a block of its own.
TEST_F(StreamingTest, SampleLogByteByByte)
{
    const std::string text
        = WithCrLf(ReadText(fs::path(QUILLMOOR_SAMPLES_DIR) / "dslwp_sample.txt"));
    const fs::path log = Write("sample.txt", text);
    const auto whole = ParseAtOnce(text);
    EXPECT_GT(whole->model.wodCount(), 0u);
    for (const std::size_t blockSize : {1, 2, 3})
        EXPECT_EQ(Difference(*whole, *ParseInBlocks(log, blockSize)), "") << blockSize;
}

// A log that is not rewritten on disk is read with every LF as a line end: that must equal
// the whole text with its line ends turned into CR LF, at every block size.
TEST_F(StreamingTest, LineFeedLogsGiveTheResultOfTheirCrLfText)
{
    const std::string lf = WithLf(ReadText(fs::path(QUILLMOOR_SAMPLES_DIR) / "dslwp_sample.txt"))
        + "\r\r" + "x\n\n**** DSLWP WOD\nv_bus = 1\rv_bus = 2048";
    ASSERT_FALSE(ingest::HasCrLf(lf));
    const fs::path log = Write("lf.txt", lf);
    const auto whole = ParseAtOnce(WithCrLf(lf));
    for (const std::size_t blockSize :
        std::initializer_list<std::size_t> {1, 2, 5, 4096, base::kLogBlockSize})
        EXPECT_EQ(Difference(*whole, *ParseInBlocks(log, blockSize, true)), "") << blockSize;
}

// A receiver still writing its log: whatever is appended while the log is read, the result
// is that of the bytes actually read, and those are the whole file as it ends up.
TEST_F(StreamingTest, LogGrowingWhileReadGivesTheResultOfWhatWasRead)
{
    const std::string start = "**** DSLWP WOD\r\nv_bus = 2000\r\nv_bat";
    const std::string appended = "tery = 2006\r\n**** DSLWP WOD\r\nv_bus = 2048\r\n";
    for (const std::size_t blockSize : {1, 4, 64}) {
        const fs::path log = Write("growing.txt", start);
        std::string read;
        int blocks = 0;
        LogReadOptions options;
        options.blockSize = blockSize;
        options.onBlock = [&](std::string_view block) {
            read.append(block);
            if (blocks++ < 3) {
                std::ofstream(log, std::ios::binary | std::ios::app)
                    << appended.substr(static_cast<std::size_t>(blocks - 1) * 15, 15);
            }
        };
        Session session;
        std::string error;
        ASSERT_TRUE(ReadLogFile(
            log.string(), session.model, session.window, false, &error, nullptr, options));
        EXPECT_EQ(read, start + appended.substr(0, 45)) << blockSize;
        EXPECT_EQ(Difference(*ParseAtOnce(read), session), "") << blockSize;
        EXPECT_EQ(session.model.wodCount(), 2u);
    }
}

// A log cut short while it is read (rotated, or truncated by its writer) ends the read early;
// what was read is parsed as it stands.
TEST_F(StreamingTest, LogTruncatedWhileReadGivesTheResultOfWhatWasRead)
{
    std::string text;
    for (int i = 0; i < 50; ++i)
        text += "**** DSLWP WOD\r\nv_bus = " + std::to_string(2000 + i) + "\r\n";
    const fs::path log = Write("shrinking.txt", text);
    std::string read;
    LogReadOptions options;
    options.blockSize = 100;
    options.onBlock = [&](std::string_view block) {
        if (read.empty())
            fs::resize_file(log, 150);
        read.append(block);
    };
    Session session;
    ASSERT_TRUE(
        ReadLogFile(log.string(), session.model, session.window, false, nullptr, nullptr, options));
    EXPECT_EQ(read, text.substr(0, 150));
    EXPECT_EQ(Difference(*ParseAtOnce(read), session), "");
}

// One line of many megabytes crosses several of the reader's 1 MiB blocks; its key still
// finds its number at the far end. (A 100 MB line is measured by hand with quillmoor-cli.)
TEST_F(StreamingTest, LineOfManyBlocks)
{
    std::string text = "**** DSLWP WOD\r\nv_bus =";
    text.append(3 * base::kLogBlockSize + 12345, ' ');
    text += "2048\r\nv_battery = 2006\r\n";
    const fs::path log = Write("long.txt", text);
    const auto blocks = ParseInBlocks(log, base::kLogBlockSize);
    EXPECT_DOUBLE_EQ(blocks->model.wodStore.Read(1)->slots[12], 31.923598528);
    EXPECT_EQ(Difference(*ParseAtOnce(text), *blocks), "");
}

} // namespace
} // namespace quillmoor
