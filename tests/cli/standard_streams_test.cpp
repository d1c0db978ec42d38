// SPDX-License-Identifier: ISC
#include "support/temp_folder.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>

namespace quillmoor {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSample = QUILLMOOR_SAMPLES_DIR "/dslwp_sample.txt";
constexpr const char* kBeacons = QUILLMOOR_SAMPLES_DIR "/beacons.txt";

// The tool run through the shell, which sets up its standard streams as a user's would.
class StandardStreamsTest : public testing_support::TempFolderTest {
protected:
    struct Run {
        int status = -1;
        std::string out;
        std::string err;
    };

    // Runs `arguments` (shell words) with `redirections` added to the command line; the output
    // is caught only where the redirections leave standard output alone.
    Run Cli(const std::string& arguments, const std::string& redirections = {}) const
    {
        const fs::path out = dir / "out", err = dir / "err";
        const std::string command = "exec '" QUILLMOOR_CLI_PATH "' " + arguments + " >'"
            + out.string() + "' 2>'" + err.string() + "' " + redirections;
        const int status = std::system(("/bin/sh -c \"" + command + "\"").c_str());
        Run run;
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        run.out = Read(out);
        run.err = Read(err);
        return run;
    }
};

TEST_F(StandardStreamsTest, AFailedWriteOfStandardOutputIsSaidAndEndsWithOne)
{
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full on this system";
    // Each command's output, short or long, goes nowhere: none may claim success.
    const std::string log = kSample;
    for (const std::string& arguments :
        {"dump " + log, "show 1 " + log, std::string("--version"), "follow " + log + " </dev/null",
            std::string("check --limits " QUILLMOOR_SAMPLES_DIR "/limits.ini ") + log}) {
        SCOPED_TRACE(arguments);
        const Run run = Cli(arguments, ">/dev/full");
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find("quillmoor-cli: cannot write standard output: No space left on "
                               "device\n"),
            std::string::npos)
            << run.err;
    }
}

TEST_F(StandardStreamsTest, AClosedStandardInputReadsAsAnEmptyOne)
{
    // With descriptor 0 closed, the log opened next would take its place and be read as the
    // beacon lines of "-"; the run must be the one an empty standard input gives.
    for (const std::string& arguments :
        {std::string("follow -"), std::string("follow --beacon - ") + kBeacons,
            std::string("dump --beacon - ") + kSample}) {
        SCOPED_TRACE(arguments);
        const Run closed = Cli(arguments, "<&-");
        const Run empty = Cli(arguments, "</dev/null");
        EXPECT_EQ(closed.status, 0);
        EXPECT_EQ(closed.status, empty.status);
        EXPECT_EQ(closed.out, empty.out);
        EXPECT_EQ(closed.err, empty.err);
    }
}

} // namespace
} // namespace quillmoor
