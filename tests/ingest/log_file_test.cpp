// SPDX-License-Identifier: ISC
#include "ingest/log_file.h"
#include "support/log_text.h"
#include "support/temp_folder.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace quillmoor {
namespace {

namespace fs = std::filesystem;

class LogFileTest : public testing_support::TempFolderTest {
protected:
    std::size_t FilesInDir() const
    {
        // Counts every entry in the folder, files and folders alike, without descending; a count
        // of one means no temporary copy was left beside the log.
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), {}));
    }
};

// Each case traces the rule: a text holding any CR LF pair is returned as it is ("a\r\nb\n"),
// otherwise every LF gains a CR, and a lone CR stays a lone CR ("a\rb\n" becomes "a\rb\r\n").
TEST(NormaliseLineEnds, ConvertsOnlyTextsWithoutCrLf)
{
    const std::pair<std::string, std::string> kCases[] = {
        {"a\nb\n", "a\r\nb\r\n"},
        {"a\r\nb\n", "a\r\nb\n"},
        {"a\rb\n", "a\rb\r\n"},
        {"", ""},
        {"\n", "\r\n"},
        {"abc", "abc"},
    };
    // The pair is copied so that NormaliseLineEnds can change the text in place without touching
    // the table.
    for (auto [text, expected] : kCases) {
        NormaliseLineEnds(text);
        EXPECT_EQ(text, expected);
    }
}

TEST_F(LogFileTest, PrepareRewritesLfOnlyLogsOnceAndKeepsPermissions)
{
    const fs::path log = Write("night.txt", "**** DSLWP WOD\nv_bus = 2048\n");
    ::chmod(log.c_str(), 0640);
    std::string content, error;
    ASSERT_TRUE(PrepareLog(log.string(), content, &error)) << error;
    EXPECT_EQ(content, "**** DSLWP WOD\r\nv_bus = 2048\r\n");
    EXPECT_EQ(Read(log), content);
    struct stat info { };
    ::stat(log.c_str(), &info);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(FilesInDir(), 1u);

    // The log now holds CR LF pairs, so a second PrepareLog must not write it again, which shows
    // as an unchanged write time.
    const auto before = fs::last_write_time(log);
    ASSERT_TRUE(PrepareLog(log.string(), content, &error));
    EXPECT_EQ(fs::last_write_time(log), before);
}

TEST_F(LogFileTest, PrepareLeavesMixedLineEndsAlone)
{
    const std::string text = "a\r\nb\nc\n";
    const fs::path log = Write("mixed.txt", text);
    std::string content, error;
    // The text already holds one CR LF pair, so the file is left untouched even though its other
    // line ends are LF only.
    ASSERT_TRUE(PrepareLog(log.string(), content, &error));
    EXPECT_EQ(Read(log), text);
}

TEST_F(LogFileTest, RewriteFollowsASymbolicLink)
{
    const fs::path target = Write("real.txt", "x\n");
    const fs::path link = dir / "link.txt";
    fs::create_symlink(target, link);
    std::string content, error;
    ASSERT_TRUE(PrepareLog(link.string(), content, &error)) << error;
    // The link must survive as a link while the file it points to is the one rewritten.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(Read(target), "x\r\n");
}

TEST_F(LogFileTest, UnreadableLogsSayWhy)
{
    std::string content, error;
    EXPECT_FALSE(PrepareLog((dir / "missing.txt").string(), content, &error));
    EXPECT_EQ(error, "No such file or directory");
    EXPECT_FALSE(PrepareLog(dir.string(), content, &error));
    EXPECT_EQ(error, "Is a directory");
    EXPECT_FALSE(fs::exists(dir / "missing.txt"));
}

TEST_F(LogFileTest, FailedRewriteLeavesTheOriginalAndNoTemporaryFile)
{
    // Renaming a file over a directory fails after the temporary file was written.
    const fs::path blocker = dir / "blocked.txt";
    // A directory with an entry inside cannot be replaced by a rename, so the write succeeds and
    // only the final step fails; the one entry counted afterwards is the blocker itself.
    fs::create_directories(blocker / "inner");
    std::string error;
    EXPECT_FALSE(base::RewriteFileSafely(blocker.string(), "new", &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(FilesInDir(), 1u);
    EXPECT_TRUE(fs::is_directory(blocker / "inner"));
}

TEST_F(LogFileTest, FileHasCrLfSeesPairsAcrossBlocks)
{
    const std::string big(1 << 20, 'x'); // the reader's block size
    // big.substr(1) has 1048575 bytes, so its CR is the last byte of the first block and the LF
    // the first of the next; big + "\n\r" has LF before CR, which is no pair.
    const std::pair<std::string, bool> kCases[]
        = {{"a\nb\n", false}, {"a\r\n", true}, {big.substr(1) + "\r\nz", true},
            {big.substr(1) + "\r" + "\n", true}, {big + "\n\r", false}, {"", false}};
    for (const auto& [text, expected] : kCases) {
        const fs::path path = Write("scan.txt", text);
        // Starts as the opposite of the answer, so a call that never sets the flag fails the
        // check.
        bool hasCrLf = !expected;
        std::string error;
        ASSERT_TRUE(FileHasCrLf(path.string(), hasCrLf, &error));
        EXPECT_EQ(hasCrLf, expected) << text.size();
    }
}

TEST_F(LogFileTest, StreamedRewriteConvertsLikeTheWholeText)
{
    const std::string big(1 << 20, 'x'); // the reader's block size
    // The last two cases put an LF on either side of the block edge, where a converter working
    // block by block could lose or double a CR.
    const std::string kCases[] = {"a\nb\n", "a\rb\n\n", "\n", big.substr(1) + "\nz\n", big + "\n"};
    for (const std::string& text : kCases) {
        const fs::path path = Write("lf.txt", text);
        ::chmod(path.c_str(), 0604);
        ingest::LineEnds found;
        std::string error;
        ASSERT_TRUE(ingest::ScanLineEnds(path.string(), found, &error));
        EXPECT_TRUE(found.hasLf && !found.hasCrLf);
        ASSERT_TRUE(ingest::RewriteWithCrLf(path.string(), &error)) << error;
        std::string expected = text;
        NormaliseLineEnds(expected);
        EXPECT_EQ(Read(path), expected) << text.size();
        struct stat info { };
        ::stat(path.c_str(), &info);
        EXPECT_EQ(info.st_mode & 07777, 0604u);
        EXPECT_EQ(FilesInDir(), 1u);
    }
}

TEST(SortLogPaths, IgnoresLetterCaseAndKeepsTies)
{
    // "/logs/A.txt" and "/Logs/a.txt" are equal once case is ignored, so they keep their input
    // order, as do "/x/Q" and "/x/q".
    std::vector<std::string> paths
        = {"/logs/c.txt", "/logs/b.txt", "/logs/A.txt", "/x/Q", "/x/q", "/Logs/a.txt"};
    ingest::SortLogPaths(paths);
    EXPECT_EQ(paths,
        (std::vector<std::string> {
            "/logs/A.txt", "/Logs/a.txt", "/logs/b.txt", "/logs/c.txt", "/x/Q", "/x/q"}));
}

} // namespace
} // namespace quillmoor
