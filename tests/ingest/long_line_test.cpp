// SPDX-License-Identifier: ISC
// A line longer than the limit is skipped past its end and told, never held: memory stays
// bounded whatever a log holds (a file of NULs, a device, a stream without line ends).
#include "ingest/line_splitter.h"
#include "ingest/log_follow.h"
#include "ingest/log_run.h"
#include "present/headless_window.h"
#include "support/temp_folder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace quillmoor {
namespace {

namespace fs = std::filesystem;

struct Split {
    std::vector<std::string> lines;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> skipped; // line number, first byte
};

// Splits `text` with a limit of 10 bytes, fed in the given pieces.
Split SplitInPieces(std::string_view text, bool lfEndsLine, const std::vector<std::size_t>& cuts)
{
    Split split;
    ingest::LineSplitter splitter(lfEndsLine);
    splitter.SetMaxLine(10,
        [&](const ingest::LongLine& line) { split.skipped.emplace_back(line.number, line.start); });
    const auto onLine = [&](std::string_view line) { split.lines.emplace_back(line); };
    std::size_t at = 0;
    for (const std::size_t cut : cuts) {
        splitter.Feed(text.substr(at, cut - at), onLine);
        at = cut;
    }
    splitter.Feed(text.substr(at), onLine);
    splitter.Finish(onLine);
    return split;
}

// Whether the line lies in one block or is gathered from many, a line of more than 10 bytes is
// skipped and reported with its number and first byte; one of 10 is kept.
TEST(LongLineTest, ALineOverTheLimitIsSkippedToItsEndWhereverTheBlocksAreCut)
{
    struct Case {
        const char* name;
        std::string text;
        bool lfEndsLine;
        Split expected;
    };
    const std::vector<Case> cases = {
        {"CR", "ab\r0123456789X\rcd\r", false, {{"ab", "cd"}, {{2, 3}}}},
        {"CR LF", "ab\r\n0123456789XY\r\ncd\r\n", false, {{"ab", "cd"}, {{2, 4}}}},
        {"LF ends lines", "ab\n0123456789XY\ncd", true, {{"ab", "cd"}, {{2, 3}}}},
        {"two long lines", "0123456789AB\r\r0123456789CD\rx", false,
            {{"", "x"}, {{1, 0}, {3, 14}}}},
        {"exactly the limit", "0123456789\rab", false, {{"0123456789", "ab"}, {}}},
        {"no line end at all", std::string(100, '\0'), false, {{}, {{1, 0}}}},
    };
    for (const Case& c : cases) {
        for (std::size_t cut = 0; cut <= c.text.size(); ++cut) {
            const Split split = SplitInPieces(c.text, c.lfEndsLine, {cut});
            EXPECT_EQ(split.lines, c.expected.lines) << c.name << ", cut at " << cut;
            EXPECT_EQ(split.skipped, c.expected.skipped) << c.name << ", cut at " << cut;
        }
        std::vector<std::size_t> everyByte;
        for (std::size_t at = 1; at < c.text.size(); ++at)
            everyByte.push_back(at);
        const Split split = SplitInPieces(c.text, c.lfEndsLine, everyByte);
        EXPECT_EQ(split.lines, c.expected.lines) << c.name << ", byte by byte";
        EXPECT_EQ(split.skipped, c.expected.skipped) << c.name << ", byte by byte";
    }
}

class LongLineLogTest : public testing_support::TempFolderTest { };

constexpr std::string_view kBefore = "Estimated Eb/N0 = 1\n"; // 20 bytes
constexpr std::string_view kAfter = "Estimated Eb/N0 = 2\n";

// A run tells the log, the line and its first byte once, and reads the lines around it.
TEST_F(LongLineLogTest, ARunSaysWhichLineItSkipped)
{
    const fs::path log = Write(
        "pass.txt", std::string(kBefore) + std::string(100, 'x') + "\n" + std::string(kAfter));
    for (const bool guess : {false, true}) {
        model::Model model;
        present::HeadlessWindow window(model);
        ingest::LogRun run(model, window, ingest::LfOnlyLogs::kReadAsLines, guess);
        run.SetMaxLine(40);
        std::vector<std::string> notices;
        ingest::LogRunHooks hooks;
        hooks.notice
            = [&](const std::string&, const std::string& text) { notices.push_back(text); };
        std::string failure;
        ASSERT_EQ(run.Run({log.string()}, hooks, &failure), ingest::LogRunResult::kCompleted)
            << failure;
        EXPECT_EQ(model.ebn0Count(), 2U);
        EXPECT_EQ(notices,
            std::vector<std::string> {log.string()
                + ": line 2 (from byte 20) is longer than 40 bytes and was skipped to its end"});
    }
}

// A followed line that grows past the limit over several reads is told once and dropped; the
// lines after it are read as ever.
TEST_F(LongLineLogTest, AFollowedLineOverTheLimitIsToldOnceAndDropped)
{
    const fs::path log = Write("pass.txt", kBefore);
    model::Model model;
    present::HeadlessWindow window(model);
    ingest::LogFollower follower(model, window, log.string());
    follower.SetMaxLine(40);
    EXPECT_TRUE(follower.Read().notices.empty());
    std::vector<std::string> notices;
    for (int piece = 0; piece < 10; ++piece) {
        std::ofstream(log, std::ios::binary | std::ios::app) << std::string(30, 'x');
        for (std::string& notice : follower.Read().notices)
            notices.push_back(std::move(notice));
    }
    std::ofstream(log, std::ios::binary | std::ios::app) << "\n" << kAfter;
    EXPECT_TRUE(follower.Read().notices.empty());
    follower.Finish();
    EXPECT_EQ(notices,
        std::vector<std::string> {log.string()
            + ": line 2 (from byte 20) is longer than 40 bytes and was skipped to its end"});
    EXPECT_EQ(model.ebn0Count(), 2U);

    // Beacon lines alike.
    const fs::path beacons = Write("beacons.txt", "one\n" + std::string(100, 'x') + "\ntwo\n");
    ingest::LineFollower lines(beacons.string());
    lines.SetMaxLine(40);
    std::vector<std::string> got;
    const ingest::TailStep step = lines.Read(got);
    EXPECT_EQ(got, (std::vector<std::string> {"one", "two"}));
    EXPECT_EQ(step.notices,
        std::vector<std::string> {
            beacons.string() + ": line 2 is longer than 40 bytes and was skipped to its end"});
}

} // namespace
} // namespace quillmoor
