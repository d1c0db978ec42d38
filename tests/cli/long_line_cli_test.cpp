// SPDX-License-Identifier: ISC
// An endless line (a device, a file or a pipe of NULs) leaves memory bounded: the tool, run
// under a memory limit, skips the line past the limit of --max-line and ends normally, and
// memory that runs out anyway ends the command with a message and status 1, never an abort.
#include "base/files.h"
#include "cli/cli.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define QUILLMOOR_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer)
#define QUILLMOOR_SANITIZED 1
#endif
#endif

namespace quillmoor {
namespace {

// The memory the tool may map: well above what it needs to start, well below the input.
constexpr rlim_t kMemoryLimit = rlim_t {384} << 20;
constexpr std::size_t kInputBytes = std::size_t {768} << 20;

struct Outcome {
    int status = -1; // the exit status, or 128 + the signal that ended it
    std::string err;
};

// Runs the tool under kMemoryLimit with `args`, standard input being kInputBytes of NULs
// written by a child of their own.
Outcome RunOnNuls(const std::vector<std::string>& args)
{
    Outcome outcome;
    int input[2], errors[2];
    if (::pipe(input) != 0 || ::pipe(errors) != 0)
        return outcome;
    const pid_t writer = ::fork();
    if (writer == 0) {
        ::close(input[0]);
        ::close(errors[0]);
        ::close(errors[1]);
        const std::string block(1 << 20, '\0');
        for (std::size_t at = 0; at < kInputBytes; at += block.size()) {
            if (!base::WriteAll(input[1], block))
                ::_exit(0); // the tool stopped reading
        }
        ::_exit(0);
    }
    const pid_t tool = ::fork();
    if (tool == 0) {
        // Only the ends it uses: a write end of its own input held open would keep the input
        // from ever ending.
        ::close(input[1]);
        ::close(errors[0]);
        ::dup2(input[0], STDIN_FILENO);
        ::dup2(errors[1], STDERR_FILENO);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        const rlimit limit {kMemoryLimit, kMemoryLimit};
        ::setrlimit(RLIMIT_AS, &limit);
        std::vector<char*> argv {const_cast<char*>(QUILLMOOR_CLI_PATH)};
        for (const std::string& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(input[0]);
    ::close(input[1]);
    ::close(errors[1]);
    char buffer[4096];
    for (ssize_t got; (got = ::read(errors[0], buffer, sizeof buffer)) != 0;) {
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            break;
        outcome.err.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(errors[0]);
    int status = 0;
    while (::waitpid(tool, &status, 0) < 0 && errno == EINTR) { }
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    while (::waitpid(writer, nullptr, 0) < 0 && errno == EINTR) { }
    return outcome;
}

TEST(LongLineCliTest, AnEndlessLineLeavesMemoryBoundedOrEndsWithAMessage)
{
#ifdef QUILLMOOR_SANITIZED
    GTEST_SKIP() << "a sanitizer maps far more memory than the limit this test sets";
#endif
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string said;
    };
    const std::vector<Case> cases = {
        {{"dump", "--max-line", "1048576", "-"}, 0,
            "-: line 1 (from byte 0) is longer than 1048576 bytes and was skipped to its end"},
        {{"follow", "--max-line", "1048576", "-"}, 0,
            "-: line 1 (from byte 0) is longer than 1048576 bytes and was skipped to its end"},
        // The default limit is more than the memory there is here.
        {{"dump", "-"}, 1, "quillmoor-cli: dump: Cannot allocate memory\n"},
        {{"follow", "-"}, 1, "quillmoor-cli: follow: Cannot allocate memory\n"},
    };
    for (const Case& c : cases) {
        const Outcome outcome = RunOnNuls(c.args);
        EXPECT_EQ(outcome.status, c.status) << c.args[0] << ' ' << c.args.size() << '\n'
                                            << outcome.err;
        EXPECT_NE(outcome.err.find(c.said), std::string::npos) << outcome.err;
    }
}

TEST(LongLineCliTest, MaxLineTakesAWholeNumberOfBytes)
{
    std::string error;
    const auto parsed = cli::ParseCliArguments({"dump", "--max-line", "4096", "-"}, error);
    ASSERT_TRUE(parsed) << error;
    EXPECT_EQ(parsed->maxLine, 4096U);
    EXPECT_EQ(cli::ParseCliArguments({"dump", "-"}, error)->maxLine, ingest::kDefaultMaxLine);
    for (const char* value : {"0", "-1", "1k", "", "18446744073709551616"}) {
        EXPECT_FALSE(cli::ParseCliArguments({"dump", "--max-line", value}, error)) << value;
        EXPECT_NE(error.find("--max-line takes a number of bytes"), std::string::npos) << error;
    }
    EXPECT_FALSE(cli::ParseCliArguments({"history", "--max-line", "10"}, error));
}

} // namespace
} // namespace quillmoor
