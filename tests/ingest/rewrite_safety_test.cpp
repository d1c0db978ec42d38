// SPDX-License-Identifier: ISC
// The open command's rewrite of LF-only logs happens only where it is safe; everywhere else
// the log is read as it is (every LF ending a line, which gives the records the rewritten log
// would have given), the status line is told why, and the file keeps every byte.
#include "ingest/log_file.h"
#include "ingest/log_run.h"
#include "present/headless_window.h"
#include "support/model_checks.h"
#include "support/temp_folder.h"

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace quillmoor {
namespace {

namespace fs = std::filesystem;
using testing_support::ModelDifference;

constexpr std::string_view kLfLog = "2018-10-10 12:00:01\n**** DSLWP WOD\nv_bus = 2048\n"
                                    "**** DSLWP WOD\nv_bus = 7\n";
constexpr std::string_view kCrLfLog = "2018-10-10 12:00:01\r\n**** DSLWP WOD\r\nv_bus = 2048\r\n"
                                      "**** DSLWP WOD\r\nv_bus = 7\r\n";

std::string Bytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

struct Outcome {
    ingest::LogRunResult result;
    std::vector<std::string> notices;
    std::string failure;
};

class RewriteSafetyTest : public testing_support::TempFolderTest {
protected:
    Outcome Open(const fs::path& path)
    {
        present::HeadlessWindow window(model);
        ingest::LogRun run(model, window, ingest::LfOnlyLogs::kRewrite);
        Outcome outcome;
        ingest::LogRunHooks hooks;
        hooks.notice
            = [&](const std::string&, const std::string& text) { outcome.notices.push_back(text); };
        outcome.result = run.Run({path.string()}, hooks, &outcome.failure);
        return outcome;
    }

    // Nothing but the named files is left in the folder.
    void ExpectOnly(std::initializer_list<std::string> names)
    {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(dir))
            found.push_back(entry.path().filename().string());
        std::sort(found.begin(), found.end());
        std::vector<std::string> wanted(names);
        std::sort(wanted.begin(), wanted.end());
        EXPECT_EQ(found, wanted);
    }

    model::Model model;
};

model::Model RecordsOf(std::string_view crLfText)
{
    model::Model model;
    present::HeadlessWindow window(model);
    ingest::ParseReceiverText(crLfText, model, window);
    return model;
}

TEST_F(RewriteSafetyTest, ASafeRewriteKeepsModeAndLeavesNoOtherFile)
{
    const fs::path log = Write("pass.txt", kLfLog);
    ASSERT_EQ(::chmod(log.c_str(), 0640), 0);
    const Outcome outcome = Open(log);
    ASSERT_EQ(outcome.result, ingest::LogRunResult::kCompleted) << outcome.failure;
    EXPECT_TRUE(outcome.notices.empty());
    EXPECT_EQ(Bytes(log), kCrLfLog);
    struct stat after { };
    ASSERT_EQ(::stat(log.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_EQ(ModelDifference(RecordsOf(kCrLfLog), model), "");
    ExpectOnly({"pass.txt"});
}

// Each case leaves the file's bytes as they were and says why in one notice.
TEST_F(RewriteSafetyTest, LogsThatMustNotBeRewrittenAreReadAsTheyAre)
{
    struct Case {
        const char* name;
        std::string content;
        std::function<void(const fs::path& log)> prepare;
        const char* why;
    };
    const std::string withNul = std::string(kLfLog) + std::string("\0\x1f\x8b\n", 4);
    const std::vector<Case> cases = {
        {"nul", withNul, [](const fs::path&) {}, "does not look like a text log"},
        {"read-only", std::string(kLfLog),
            [](const fs::path& log) { ASSERT_EQ(::chmod(log.c_str(), 0444), 0); },
            "you may not write it"},
        {"hard-linked", std::string(kLfLog),
            [this](const fs::path& log) { fs::create_hard_link(log, dir / "other-name.txt"); },
            "other names"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& entry : fs::directory_iterator(dir))
            fs::remove(entry.path());
        const fs::path log = Write("pass.txt", c.content);
        c.prepare(log);
        model = model::Model();
        const Outcome outcome = Open(log);
        ASSERT_EQ(outcome.result, ingest::LogRunResult::kCompleted) << outcome.failure;
        EXPECT_EQ(Bytes(log), c.content);
        ASSERT_EQ(outcome.notices.size(), 1u);
        EXPECT_NE(outcome.notices[0].find("read without rewriting because"), std::string::npos);
        EXPECT_NE(outcome.notices[0].find(c.why), std::string::npos) << outcome.notices[0];
        EXPECT_EQ(model.wodCount(), 2u);
        ::chmod(log.c_str(), 0644);
    }
}

// A rewritten file would lose the log's ACLs and extended attributes (and could widen its
// group's access): such a log is read as it is, attribute, mode and bytes kept.
TEST_F(RewriteSafetyTest, ALogWithExtendedAttributesIsReadAsItIs)
{
    const fs::path log = Write("pass.txt", kLfLog);
    ASSERT_EQ(::chmod(log.c_str(), 0640), 0);
    constexpr char kName[] = "user.quillmoor.station";
    if (::setxattr(log.c_str(), kName, "BG2BHC", 6, 0) != 0)
        GTEST_SKIP() << "the file system refuses extended attributes here: "
                     << std::strerror(errno);
    const Outcome outcome = Open(log);
    ASSERT_EQ(outcome.result, ingest::LogRunResult::kCompleted) << outcome.failure;
    EXPECT_EQ(Bytes(log), kLfLog);
    ASSERT_EQ(outcome.notices.size(), 1u);
    EXPECT_NE(outcome.notices[0].find("extended attributes"), std::string::npos)
        << outcome.notices[0];
    char value[16] = {};
    EXPECT_EQ(::getxattr(log.c_str(), kName, value, sizeof value), 6);
    EXPECT_STREQ(value, "BG2BHC");
    struct stat after { };
    ASSERT_EQ(::stat(log.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_EQ(model.wodCount(), 2u);
}

// Root could write the folder anyway, but its missing write bits are what the user set.
TEST_F(RewriteSafetyTest, ALogInAnUnwritableFolderIsReadAsItIs)
{
    const fs::path folder = dir / "locked";
    fs::create_directory(folder);
    const fs::path log = folder / "pass.txt";
    std::ofstream(log, std::ios::binary) << kLfLog;
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
    const Outcome outcome = Open(log);
    ::chmod(folder.c_str(), 0755);
    ASSERT_EQ(outcome.result, ingest::LogRunResult::kCompleted) << outcome.failure;
    EXPECT_EQ(Bytes(log), kLfLog);
    ASSERT_EQ(outcome.notices.size(), 1u);
    EXPECT_NE(outcome.notices[0].find("folder"), std::string::npos);
}

// A receiver still writing its log keeps writing into the file the user has: the log is not
// replaced, and what the writer adds afterwards lands in it.
TEST_F(RewriteSafetyTest, ALogAnotherProgramWritesIsNotReplaced)
{
    const fs::path log = Write("pass.txt", kLfLog);
    int ready[2];
    int go[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(go), 0);
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        const int fd = ::open(log.c_str(), O_WRONLY | O_APPEND);
        char byte = 1;
        (void)!::write(ready[1], &byte, 1);
        (void)!::read(go[0], &byte, 1);
        constexpr std::string_view kMore = "**** DSLWP WOD\nv_bus = 9\n";
        (void)!::write(fd, kMore.data(), kMore.size());
        ::_exit(0);
    }
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    EXPECT_TRUE(ingest::OpenedByAnotherProgram(log.string()));
    const Outcome outcome = Open(log);
    (void)!::write(go[1], &byte, 1);
    int status = 0;
    ::waitpid(writer, &status, 0);
    for (const int fd : {ready[0], ready[1], go[0], go[1]})
        ::close(fd);

    ASSERT_EQ(outcome.result, ingest::LogRunResult::kCompleted) << outcome.failure;
    ASSERT_EQ(outcome.notices.size(), 1u);
    EXPECT_NE(outcome.notices[0].find("another program has it open"), std::string::npos);
    EXPECT_EQ(Bytes(log), std::string(kLfLog) + "**** DSLWP WOD\nv_bus = 9\n");
    EXPECT_FALSE(ingest::OpenedByAnotherProgram(log.string()));
}

TEST_F(RewriteSafetyTest, LoneLfsBesideCrLfAreReported)
{
    const std::string mixed = std::string(kCrLfLog) + "v_bus = 5\nv_bus = 6\r\n";
    const fs::path log = Write("mixed.txt", mixed);
    const Outcome outcome = Open(log);
    ASSERT_EQ(outcome.result, ingest::LogRunResult::kCompleted);
    EXPECT_EQ(Bytes(log), mixed);
    ASSERT_EQ(outcome.notices.size(), 1u);
    EXPECT_NE(outcome.notices[0].find("lone LFs were not taken as line ends"), std::string::npos);
    EXPECT_EQ(ModelDifference(RecordsOf(mixed), model), "");

    model = model::Model();
    EXPECT_TRUE(Open(Write("plain.txt", kCrLfLog)).notices.empty());
}

// An LF-only log of at least `size` bytes.
std::string LargeLfLog(std::size_t size)
{
    std::string text;
    for (int i = 0; text.size() < size; ++i)
        text += "2018-10-10 12:00:01\n**** DSLWP WOD\nv_bus = " + std::to_string(2000 + i % 97)
            + "\n";
    return text;
}

std::string WithCrLf(std::string_view lf)
{
    std::string text;
    text.reserve(lf.size() * 2);
    for (const char c : lf) {
        if (c == '\n')
            text += '\r';
        text += c;
    }
    return text;
}

// The open command's yield reaches the scan and the rewrite of a large LF-only log, not only
// the start of each log, so the window handles its events through the rewrite; the rewrite
// goes on to its end whatever the yield does and gives what a rewrite without one gives.
TEST_F(RewriteSafetyTest, TheRunYieldsThroughTheRewriteOfALargeLog)
{
    const std::string original = LargeLfLog(3 * base::kProgressBytes);
    const fs::path log = Write("pass.txt", original);
    present::HeadlessWindow window(model);
    ingest::LogRun run(model, window, ingest::LfOnlyLogs::kRewrite);
    ingest::LogRunHooks hooks;
    // The log's size at each yield: the original's until the complete new file replaces it.
    std::vector<std::uint64_t> sizes;
    hooks.yield = [&] {
        struct stat now { };
        sizes.push_back(
            ::stat(log.c_str(), &now) == 0 ? static_cast<std::uint64_t>(now.st_size) : 0);
    };
    std::string failure;
    ASSERT_EQ(run.Run({log.string()}, hooks, &failure), ingest::LogRunResult::kCompleted)
        << failure;
    // Once before the log, then for every kProgressBytes scanned (3) and written (3 and more),
    // and every 10 ms of the wait for the disk.
    const std::uint64_t rewritten = WithCrLf(original).size();
    const auto before = std::count(sizes.begin(), sizes.end(), original.size());
    EXPECT_GE(before, 1 + 3 + 3);
    EXPECT_EQ(before + std::count(sizes.begin(), sizes.end(), rewritten),
        static_cast<std::ptrdiff_t>(sizes.size()));
    EXPECT_TRUE(Bytes(log) == WithCrLf(original));
    ExpectOnly({"pass.txt"});

    // The rewrite with a hook that does nothing but count, and without one, give the same.
    int calls = 0;
    std::string error;
    const fs::path again = Write("again.txt", original);
    ASSERT_TRUE(ingest::RewriteWithCrLf(again.string(), &error, [&calls] { ++calls; })) << error;
    EXPECT_GE(calls, 3);
    EXPECT_TRUE(Bytes(again) == Bytes(log));
}

// A rewrite killed while it writes leaves the log byte for byte as it was and nothing beside
// it: the new content goes into a file with no name, linked in only once complete. The child
// stops inside the write (at its first progress call, with megabytes written), tells the
// parent through a pipe and is killed there.
TEST_F(RewriteSafetyTest, ARewriteKilledWhileWritingLeavesTheLogAsItWas)
{
    const int probe = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (probe < 0)
        GTEST_SKIP() << "the file system of " << dir << " has no unnamed files (O_TMPFILE), so "
                     << "the rewrite uses a named one there";
    ::close(probe);
    const std::string original = LargeLfLog(3 * base::kProgressBytes);
    const fs::path log = Write("pass.txt", original);
    int inside[2];
    ASSERT_EQ(::pipe(inside), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(inside[0]);
        std::string error;
        ingest::RewriteWithCrLf(log.string(), &error, [&] {
            char byte = 1;
            (void)!::write(inside[1], &byte, 1);
            for (;;)
                ::pause();
        });
        ::_exit(1); // the hook never returns: reaching this is a failure the parent sees
    }
    ::close(inside[1]);
    char byte = 0;
    const ssize_t got = ::read(inside[0], &byte, 1);
    ::close(inside[0]);

    // The child holds a file without a name in the log's folder, with what it wrote so far.
    std::uint64_t unnamedBytes = 0;
    const std::string fds = "/proc/" + std::to_string(child) + "/fd";
    for (const auto& entry :
        fs::directory_iterator(fds, std::filesystem::directory_options::skip_permission_denied)) {
        std::error_code ignored;
        const std::string target = fs::read_symlink(entry.path(), ignored).string();
        struct stat info { };
        if (target.rfind(dir.string() + "/", 0) == 0 && target.ends_with(" (deleted)")
            && ::stat(entry.path().c_str(), &info) == 0)
            unnamedBytes = static_cast<std::uint64_t>(info.st_size);
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_EQ(got, 1) << "the child ended before it was inside the write";
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_GE(unnamedBytes, base::kProgressBytes);
    EXPECT_LT(unnamedBytes, WithCrLf(original).size());

    EXPECT_TRUE(Bytes(log) == original); // megabytes: no diff printed
    ExpectOnly({"pass.txt"});

    // Nothing is in the way of the next rewrite.
    std::string error;
    ASSERT_TRUE(ingest::RewriteWithCrLf(log.string(), &error)) << error;
    EXPECT_TRUE(Bytes(log) == WithCrLf(original));
    ExpectOnly({"pass.txt"});
}

TEST(LogOrderTest, FoldsTheCaseOfUtf8Letters)
{
    std::vector<std::string> paths = {"/l/\xC3\x84"
                                      "b.txt",
        "/l/\xC3\xA4"
        "a.txt",
        "/l/B.txt", "/l/a.txt", "/l/\xD0\x91.txt", "/l/\xD0\xB0.txt", "/l/\xFF.txt"};
    ingest::SortLogPaths(paths);
    const std::vector<std::string> wanted = {"/l/a.txt", "/l/B.txt",
        "/l/\xC3\xA4"
        "a.txt",
        "/l/\xC3\x84"
        "b.txt",
        "/l/\xD0\xB0.txt", "/l/\xD0\x91.txt", "/l/\xFF.txt"};
    EXPECT_EQ(paths, wanted);
}

} // namespace
} // namespace quillmoor
