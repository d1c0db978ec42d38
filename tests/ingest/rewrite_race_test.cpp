// SPDX-License-Identifier: ISC
// A log that changes while the open command rewrites it with CR LF line ends: bytes appended
// meanwhile all reach the rewritten log, and a log changed any other way is left as it is.
#include "ingest/log_file.h"
#include "support/temp_folder.h"

#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace quillmoor {
namespace {

namespace fs = std::filesystem;

using RewriteRaceTest = testing_support::TempFolderTest;

// An LF-only log of `lines` lines, each naming its number.
std::string LfLog(int lines)
{
    std::string text;
    for (int i = 0; i < lines; ++i)
        text += "2018-10-10 12:00:01 v_bus = " + std::to_string(i) + "\n";
    return text;
}

TEST_F(RewriteRaceTest, LinesAppendedWhileTheLogIsRewrittenAreAllKept)
{
    // A script's "echo ... >> log": it opens, appends and closes for every line, so it holds
    // no descriptor when the rewrite checks for writers.
    const fs::path log = Write("night.txt", LfLog(400000));
    int stop[2], count[2];
    ASSERT_EQ(::pipe(stop), 0);
    ASSERT_EQ(::pipe(count), 0);
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        ::fcntl(stop[0], F_SETFL, O_NONBLOCK);
        int appended = 0;
        char byte = 0;
        while (::read(stop[0], &byte, 1) != 1) {
            const int fd = ::open(log.c_str(), O_WRONLY | O_APPEND);
            const std::string line = "appended " + std::to_string(appended) + "\n";
            if (fd >= 0 && ::write(fd, line.data(), line.size()) == ssize_t(line.size()))
                ++appended;
            if (fd >= 0)
                ::close(fd);
            ::usleep(200);
        }
        (void)!::write(count[1], &appended, sizeof appended);
        ::_exit(0);
    }
    ::usleep(20000); // let the writer start
    std::string error;
    const ingest::RewriteOutcome outcome = ingest::RewriteLogWithCrLf(log.string(), &error);
    char byte = 1;
    ASSERT_EQ(::write(stop[1], &byte, 1), 1);
    int appended = 0;
    ASSERT_EQ(::read(count[0], &appended, sizeof appended), ssize_t(sizeof appended));
    ::waitpid(writer, nullptr, 0);
    for (const int fd : {stop[0], stop[1], count[0], count[1]})
        ::close(fd);
    ASSERT_EQ(outcome, ingest::RewriteOutcome::kRewritten) << error;
    ASSERT_GT(appended, 0);
    const std::string after = Read(log);
    EXPECT_EQ(after.compare(0, 30, "2018-10-10 12:00:01 v_bus = 0\r"), 0);
    int missing = 0;
    for (int i = 0; i < appended; ++i) {
        const std::string line = "appended " + std::to_string(i) + "\n";
        const std::string crLf = "appended " + std::to_string(i) + "\r\n";
        if (after.find(line) == std::string::npos && after.find(crLf) == std::string::npos)
            ++missing;
    }
    EXPECT_EQ(missing, 0) << "of " << appended << " appended lines";
}

TEST_F(RewriteRaceTest, ALogChangedOtherwiseWhileItIsRewrittenIsLeftAsItWas)
{
    struct Case {
        const char* name;
        void (*change)(const fs::path& log);
        const char* why;
    };
    const Case cases[] = {
        {"overwritten in place",
            [](const fs::path& log) {
                const int fd = ::open(log.c_str(), O_WRONLY);
                (void)!::pwrite(fd, "XXXX", 4, 0);
                ::close(fd);
            },
            "changed"},
        {"truncated", [](const fs::path& log) { fs::resize_file(log, 100); }, "cut short"},
        {"replaced",
            [](const fs::path& log) {
                const fs::path other = log.string() + ".new";
                fs::copy_file(log, other);
                fs::rename(other, log);
            },
            "replaced"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path log = Write("night.txt", LfLog(400000));
        std::string changedTo;
        bool changed = false;
        std::string error;
        // The hook runs while the new file is written, well before it replaces the log.
        const ingest::RewriteOutcome outcome
            = ingest::RewriteLogWithCrLf(log.string(), &error, [&] {
                  if (changed)
                      return;
                  changed = true;
                  ::usleep(20000); // the modification time must move on
                  c.change(log);
                  changedTo = Read(log);
              });
        ASSERT_TRUE(changed);
        EXPECT_EQ(outcome, ingest::RewriteOutcome::kLeft);
        EXPECT_NE(error.find(c.why), std::string::npos) << error;
        EXPECT_EQ(Read(log), changedTo);
        EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
    }
}

} // namespace
} // namespace quillmoor
