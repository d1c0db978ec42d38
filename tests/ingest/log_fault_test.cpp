// SPDX-License-Identifier: ISC
#include "ingest/log_file.h"
#include "ingest/log_run.h"
#include "ingest/parser.h"
#include "present/headless_window.h"
#include "support/fault_support.h"
#include "support/log_text.h"
#include "support/read_log.h"
#include "support/temp_folder.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>

namespace quillmoor {
namespace {

namespace fs = std::filesystem;
using testing_support::Names;
using testing_support::ReadText;
using testing_support::ScratchMount;
using testing_support::UnprivilegedScope;

// An LF-only log of about `bytes` bytes, which PrepareLog rewrites with CR LF line ends.
std::string LfLog(std::size_t bytes)
{
    std::string text;
    for (int i = 0; text.size() < bytes; ++i)
        text += "**** DSLWP WOD\nv_bus = " + std::to_string(2000 + i % 48) + "\n";
    return text;
}

// The two ways a log with LF line ends only is rewritten with CR LF: PrepareLog holds the
// text in memory, RewriteWithCrLf (the window's open command) converts it block by block.
struct Rewriter {
    const char* name;
    bool (*rewrite)(const std::string& path, std::string* error);
};
const Rewriter kRewriters[] = {
    {"PrepareLog",
        [](const std::string& path, std::string* error) {
            std::string content;
            return PrepareLog(path, content, error);
        }},
    {"RewriteWithCrLf", &ingest::RewriteWithCrLf},
};

class LogFaultTest : public testing_support::TempFolderTest {
protected:
    void TearDown() override
    {
        mount.Unmount();
        TempFolderTest::TearDown();
    }

    static fs::path Write(const fs::path& path, std::string_view content)
    {
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    // Runs each rewriter on a log that cannot be rewritten and checks that it says why, and
    // that the log is byte for byte what it was, alone in its folder.
    void ExpectRewriteRefused(const fs::path& log, const std::string& original, const char* why)
    {
        for (const Rewriter& rewriter : kRewriters) {
            SCOPED_TRACE(rewriter.name);
            std::string error;
            EXPECT_FALSE(rewriter.rewrite(log.string(), &error));
            EXPECT_EQ(error, why);
            EXPECT_EQ(ReadText(log), original);
            EXPECT_EQ(Names(log.parent_path()), std::vector<std::string> {log.filename().string()});
        }
    }

    ScratchMount mount;
};

TEST_F(LogFaultTest, FullDiskLeavesTheLogIntactAndNoTemporaryFile)
{
    const fs::path small = dir / "small";
    std::string reason;
    if (!mount.Mount(small, 64 * 1024, reason))
        GTEST_SKIP() << reason;
    // 40 kB fit; the rewritten copy beside it does not.
    const std::string original = LfLog(40 * 1024);
    const fs::path log = Write(small / "night.txt", original);
    ASSERT_EQ(ReadText(log), original) << "the scratch file system is too small for the log";
    ExpectRewriteRefused(log, original, "No space left on device");

    // The same log on a file system with room for both is rewritten.
    mount.Unmount();
    ASSERT_TRUE(mount.Mount(small, 256 * 1024, reason)) << reason;
    for (const Rewriter& rewriter : kRewriters) {
        Write(log, original);
        std::string error;
        EXPECT_TRUE(rewriter.rewrite(log.string(), &error)) << rewriter.name << ": " << error;
        std::string expected = original;
        NormaliseLineEnds(expected);
        EXPECT_EQ(ReadText(log), expected) << rewriter.name;
        EXPECT_EQ(Names(small), std::vector<std::string> {"night.txt"}) << rewriter.name;
    }
}

TEST_F(LogFaultTest, ReadOnlyFileSystemLeavesTheLogIntact)
{
    const fs::path frozen = dir / "frozen";
    std::string reason;
    if (!mount.Mount(frozen, 256 * 1024, reason))
        GTEST_SKIP() << reason;
    const std::string original = LfLog(1000);
    const fs::path log = Write(frozen / "night.txt", original);
    ASSERT_TRUE(mount.MakeReadOnly(reason)) << reason;
    ExpectRewriteRefused(log, original, "Read-only file system");
}

// A folder the user may not create files in: the log itself may even be writable, but
// there is no place for the new copy, so the log is left as it is.
TEST_F(LogFaultTest, FolderWithoutWritePermissionLeavesTheLogIntact)
{
    const fs::path locked = dir / "locked";
    fs::create_directories(locked);
    const std::string original = LfLog(1000);
    const fs::path log = Write(locked / "night.txt", original);
    fs::permissions(log, fs::perms(0666));
    fs::permissions(locked, fs::perms(0555));
    {
        UnprivilegedScope unprivileged;
        if (!unprivileged.ok())
            GTEST_SKIP() << "cannot give up root's rights, which ignore permission bits";
        ExpectRewriteRefused(log, original, "Permission denied");
    }
    fs::permissions(locked, fs::perms(0755));
}

TEST_F(LogFaultTest, SuccessfulRewriteKeepsModeAndOwner)
{
    for (const Rewriter& rewriter : kRewriters) {
        SCOPED_TRACE(rewriter.name);
        const fs::path log = Write(dir / "night.txt", LfLog(100));
        ::chmod(log.c_str(), 0604);
        if (::geteuid() == 0) {
            ASSERT_EQ(
                ::chown(log.c_str(), UnprivilegedScope::kNobody, UnprivilegedScope::kNobody), 0);
        }
        struct stat before { };
        ASSERT_EQ(::stat(log.c_str(), &before), 0);

        std::string error;
        ASSERT_TRUE(rewriter.rewrite(log.string(), &error)) << error;
        struct stat after { };
        ASSERT_EQ(::stat(log.c_str(), &after), 0);
        EXPECT_NE(after.st_ino, before.st_ino); // really a new file, renamed over the log
        EXPECT_EQ(after.st_mode & 07777, 0604u);
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(after.st_gid, before.st_gid);
        fs::remove(log);
    }
}

// Links, relative ones and chains of them, stay links; the file they lead to is rewritten
// in its own folder, and no temporary file is left anywhere.
TEST_F(LogFaultTest, LinksStayLinksAndTheirTargetIsRewritten)
{
    fs::create_directories(dir / "logs");
    fs::create_directories(dir / "links");
    const fs::path target = dir / "logs" / "real.txt";
    const fs::path first = dir / "links" / "first.txt";
    const fs::path second = dir / "links" / "second.txt";
    fs::create_symlink("../logs/real.txt", first);
    fs::create_symlink("first.txt", second);

    for (const Rewriter& rewriter : kRewriters) {
        SCOPED_TRACE(rewriter.name);
        Write(target, "a\nb\n");
        std::string error;
        ASSERT_TRUE(rewriter.rewrite(second.string(), &error)) << error;
        EXPECT_TRUE(fs::is_symlink(first));
        EXPECT_TRUE(fs::is_symlink(second));
        EXPECT_EQ(fs::read_symlink(first), "../logs/real.txt");
        EXPECT_EQ(ReadText(target), "a\r\nb\r\n");
        EXPECT_EQ(Names(dir / "logs"), std::vector<std::string> {"real.txt"});
        EXPECT_EQ(Names(dir / "links"), (std::vector<std::string> {"first.txt", "second.txt"}));
    }

    // A link whose file is gone is a log that cannot be read; the link is left alone.
    fs::remove(target);
    for (const Rewriter& rewriter : kRewriters) {
        std::string error;
        EXPECT_FALSE(rewriter.rewrite(second.string(), &error)) << rewriter.name;
        EXPECT_EQ(error, "No such file or directory") << rewriter.name;
        EXPECT_TRUE(fs::is_symlink(second));
    }
}

// A name so long that a suffix would make it too long for the file system.
TEST_F(LogFaultTest, LogWithTheLongestNameIsRewritten)
{
    const fs::path log = dir / (std::string(NAME_MAX - 4, 'n') + ".txt");
    for (const Rewriter& rewriter : kRewriters) {
        Write(log, "a\nb\n");
        std::string error;
        ASSERT_TRUE(rewriter.rewrite(log.string(), &error)) << rewriter.name << ": " << error;
        EXPECT_EQ(ReadText(log), "a\r\nb\r\n") << rewriter.name;
        EXPECT_EQ(Names(dir).size(), 1u) << rewriter.name;
    }
}

// Paths that are no regular file are refused at once with a reason, never read: a device
// such as /dev/zero never ends and a pipe without a writer never answers. The parser still
// ends its file as it does for a log that cannot be opened. Only the command-line tool opts
// in to reading streams.
TEST_F(LogFaultTest, DevicesPipesAndFoldersAreRefused)
{
    const fs::path pipe = dir / "pipe.txt";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
    const std::pair<std::string, std::string> kCases[] = {
        {"/dev/zero", "not a regular file"},
        {"/dev/null", "not a regular file"},
        {"/dev/urandom", "not a regular file"},
        {pipe.string(), "not a regular file"},
        {dir.string(), "Is a directory"},
        {(dir / "missing.txt").string(), "No such file or directory"},
    };
    for (const auto& [path, why] : kCases) {
        std::string content = "old", error;
        EXPECT_FALSE(PrepareLog(path, content, &error)) << path;
        EXPECT_EQ(error, why) << path;
        EXPECT_EQ(content, "") << path;

        model::Model model;
        present::HeadlessWindow window(model);
        error.clear();
        EXPECT_FALSE(ReadLogFile(path, model, window, false, &error)) << path;
        EXPECT_EQ(error, why) << path;
        EXPECT_EQ(window.counterText, "#1 / 0") << path;

        // A run that reads streams takes devices and pipes as such (stream_test.cpp); the
        // others end it with the log and the reason named.
        if (why == base::kNotARegularFile)
            continue;
        model::Model runModel;
        present::HeadlessWindow runWindow(runModel);
        ingest::LogRun run(runModel, runWindow, ingest::LfOnlyLogs::kReadAsLines, true);
        run.ReadStreams(true);
        std::string failure;
        EXPECT_EQ(run.Run({path}, {}, &failure), ingest::LogRunResult::kFailed) << path;
        EXPECT_EQ(failure, "cannot read " + path + ": " + why);
    }
    EXPECT_FALSE(fs::exists(dir / "missing.txt"));
}

TEST_F(LogFaultTest, UnreadableLogIsRefused)
{
    const fs::path log = Write(dir / "secret.txt", "a\nb\n");
    fs::permissions(log, fs::perms::none);
    UnprivilegedScope unprivileged;
    if (!unprivileged.ok())
        GTEST_SKIP() << "cannot give up root's rights, which ignore permission bits";
    std::string content, error;
    EXPECT_FALSE(PrepareLog(log.string(), content, &error));
    EXPECT_EQ(error, "Permission denied");
}

} // namespace
} // namespace quillmoor
