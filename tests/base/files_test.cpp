// SPDX-License-Identifier: ISC
#include "base/files.h"
#include "support/temp_folder.h"

#include <csignal>
#include <gtest/gtest.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quillmoor {
namespace {

namespace fs = std::filesystem;

using FileWriteTest = testing_support::TempFolderTest;

TEST_F(FileWriteTest, ALinkUnderTheNameIsReplacedAndWhatItNamesIsLeftAlone)
{
    // A link planted in an output folder must not lead the write outside it; a dangling one is
    // just a name to replace, not a missing file.
    fs::create_directory(dir / "outside");
    const fs::path victim = Write("outside/victim.txt", "keep me");
    struct Case {
        const char* name;
        fs::path linkTo;
    };
    for (const Case& c : {Case {"to-file.csv", victim}, Case {"dangling.csv", dir / "nowhere"},
             Case {"to-missing-outside.csv", dir / "outside" / "new.txt"}}) {
        SCOPED_TRACE(c.name);
        const fs::path path = dir / c.name;
        fs::create_symlink(c.linkTo, path);
        std::string error;
        ASSERT_TRUE(base::WriteFileReplacing(path.string(), "new content", &error)) << error;
        EXPECT_FALSE(fs::is_symlink(path));
        EXPECT_EQ(Read(path), "new content");
        EXPECT_EQ(Read(victim), "keep me");
        EXPECT_FALSE(fs::exists(dir / "nowhere"));
        EXPECT_FALSE(fs::exists(dir / "outside" / "new.txt"));
    }
}

TEST_F(FileWriteTest, ASettingsFileLinkIsFollowedWhenAsked)
{
    const fs::path real = Write("real.ini", "old");
    const fs::path link = dir / "conf.ini";
    fs::create_symlink(real, link);
    std::string error;
    ASSERT_TRUE(base::WriteFileReplacing(link.string(), "new", &error, base::AtTarget::kFollowLink))
        << error;
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(Read(real), "new");
}

TEST_F(FileWriteTest, ANewFileGetsTheUsualPermissionsAndAnOldOneKeepsItsOwn)
{
    const mode_t mask = ::umask(022);
    std::string error;
    ASSERT_TRUE(base::WriteFileReplacing((dir / "new.csv").string(), "x", &error)) << error;
    const fs::path old = Write("old.csv", "y");
    fs::permissions(old, fs::perms(0600));
    ASSERT_TRUE(base::WriteFileReplacing(old.string(), "z", &error)) << error;
    ::umask(mask);
    EXPECT_EQ(fs::status(dir / "new.csv").permissions(), fs::perms(0644));
    EXPECT_EQ(fs::status(old).permissions(), fs::perms(0600));
    EXPECT_EQ(Read(old), "z");
}

TEST_F(FileWriteTest, AWriterKilledMidwayLeavesNoPartOfTheFileUnderItsName)
{
    // A child writes a megabyte under a file-size limit of a kilobyte, which kills it in the
    // middle of the write, as a user's kill or a crash would.
    const fs::path existing = Write("existing.jpg", "the earlier picture");
    for (const fs::path& path : {dir / "fresh.jpg", existing}) {
        SCOPED_TRACE(path.filename().string());
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const rlimit size {1024, 1024}, core {0, 0};
            ::setrlimit(RLIMIT_CORE, &core);
            ::setrlimit(RLIMIT_FSIZE, &size);
            ::signal(SIGXFSZ, SIG_DFL);
            std::string ignored;
            base::WriteFileReplacing(path.string(), std::string(1 << 20, 'x'), &ignored);
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer was not stopped by the size limit";
        if (path == existing)
            EXPECT_EQ(Read(path), "the earlier picture");
        else
            EXPECT_FALSE(fs::exists(path));
    }
}

// A large file is read ahead on a second thread: the blocks still come whole and in order,
// a stop or an exception out of the consumer ends the reading at once, and a stop leaves
// nothing running.
TEST_F(FileWriteTest, ALargeFileReadAheadComesWholeAndInOrderAndStopsWhenAsked)
{
    std::string content(5 << 20, '\0');
    for (std::size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>(i * 7 + i / 4096);
    const fs::path path = Write("large.log", content);

    base::BlockReadOptions options;
    options.readAheadFrom = 1;
    std::string read;
    std::string error;
    ASSERT_TRUE(base::ReadLogBlocks(
        path.string(),
        [&](std::string_view block) {
            read.append(block);
            return true;
        },
        &error, options))
        << error;
    EXPECT_TRUE(read == content);

    for (const std::size_t blocks : {std::size_t {1}, std::size_t {2}, std::size_t {3}}) {
        std::size_t seen = 0;
        EXPECT_TRUE(base::ReadLogBlocks(
            path.string(), [&](std::string_view) { return ++seen < blocks; }, &error, options));
        EXPECT_EQ(seen, blocks);
    }

    std::size_t seen = 0;
    EXPECT_THROW(base::ReadLogBlocks(
                     path.string(),
                     [&](std::string_view) -> bool {
                         if (++seen == 2)
                             throw std::bad_alloc();
                         return true;
                     },
                     &error, options),
        std::bad_alloc);
    EXPECT_EQ(seen, 2u);
}

} // namespace
} // namespace quillmoor
