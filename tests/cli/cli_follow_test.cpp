// SPDX-License-Identifier: ISC
#include "base/files.h"
#include "cli/cli.h"
#include "support/temp_folder.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace quillmoor {
namespace {

namespace fs = std::filesystem;

// quillmoor-cli run as a process of its own, its standard input and output on pipes.
class CliProcess {
public:
    explicit CliProcess(const std::vector<std::string>& args)
    {
        int in[2], out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            ::close(in[1]);
            ::close(out[0]);
            std::vector<char*> argv {const_cast<char*>(QUILLMOOR_CLI_PATH)};
            for (const std::string& arg : args)
                argv.push_back(const_cast<char*>(arg.c_str()));
            argv.push_back(nullptr);
            ::execv(QUILLMOOR_CLI_PATH, argv.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        input_ = in[1];
        output_ = out[0];
    }
    ~CliProcess()
    {
        if (input_ >= 0)
            ::close(input_);
        if (output_ >= 0)
            ::close(output_);
        if (pid_ > 0 && !waited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    void Send(std::string_view bytes) { ASSERT_TRUE(base::WriteAll(input_, bytes)); }
    void CloseInput()
    {
        ::close(input_);
        input_ = -1;
    }
    void Signal(int signal) { ::kill(pid_, signal); }

    // Reads what was printed until it holds `text` or a few seconds have passed.
    bool WaitFor(std::string_view text)
    {
        for (int round = 0; round < 100 && output_text.find(text) == std::string::npos; ++round)
            ReadSome(50);
        return output_text.find(text) != std::string::npos;
    }

    // Reads everything up to the end of the output, then the exit status.
    int Wait()
    {
        while (ReadSome(5000)) { }
        int status = 0;
        ::waitpid(pid_, &status, 0);
        waited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string output_text;

private:
    bool ReadSome(int timeoutMs)
    {
        pollfd ready {output_, POLLIN, 0};
        if (::poll(&ready, 1, timeoutMs) <= 0)
            return false;
        char buffer[4096];
        const ssize_t got = ::read(output_, buffer, sizeof buffer);
        if (got <= 0)
            return false;
        output_text.append(buffer, static_cast<std::size_t>(got));
        return true;
    }

    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    bool waited_ = false;
};

constexpr std::string_view kFrame = "pdu_length = 3\n0000: 0a 0b ff\n"
                                    "*********************************\n";

class CliFollowTest : public testing_support::TempFolderTest { };

// Standard input: a record is printed as a read changes it, again once it has more fields,
// frames as they complete; the end of the input ends the follow with status 0.
TEST_F(CliFollowTest, FollowsStandardInputUntilItEnds)
{
    CliProcess cli({"follow", "-"});
    cli.Send("**** DSLWP WOD\nv_bus = 2048\n");
    ASSERT_TRUE(cli.WaitFor("{\"store\":\"wod\",\"index\":1,"));
    const std::size_t first = cli.output_text.size();
    cli.Send("seconds_since_epoch = 5\n");
    cli.Send(kFrame);
    cli.Send("Estimated Eb/N0 = 3,5");
    ASSERT_TRUE(cli.WaitFor("{\"frame\":\"0A 0B FF \"}\n"));
    cli.CloseInput();
    EXPECT_EQ(cli.Wait(), 0);
    const std::string later = cli.output_text.substr(first);
    EXPECT_NE(later.find("{\"store\":\"wod\",\"index\":1,\"timestamp\":\"\",\"values\":[5,"),
        std::string::npos)
        << later;
    // The unfinished last line counts once the input ends.
    EXPECT_NE(later.find("{\"store\":\"ebn0\",\"index\":1,\"timestamp\":\"\",\"values\":[3.5]}"),
        std::string::npos)
        << later;
}

// A log file and a beacon file are followed until SIGINT or SIGTERM, which end it with 0; the
// log file is left exactly as written.
TEST_F(CliFollowTest, FollowsFilesUntilASignal)
{
    for (const int signal : {SIGINT, SIGTERM}) {
        const fs::path log = Write("pass.txt", "Estimated Eb/N0 = 1\n");
        const fs::path beacons = Write("beacons.txt", "");
        CliProcess cli({"follow", "--beacon", beacons.string(), log.string()});
        ASSERT_TRUE(cli.WaitFor("\"values\":[1]}"));
        {
            std::ofstream(log, std::ios::app | std::ios::binary) << "Estimated Eb/N0 = 2\n";
            std::ofstream(beacons, std::ios::app | std::ios::binary)
                << "1203 12 -15 0.4 250 1 BJ1SNA0K7C3M2\n";
        }
        ASSERT_TRUE(cli.WaitFor("{\"store\":\"beacon\",\"index\":1,\"timestamp\":\"12:03\""));
        ASSERT_TRUE(cli.WaitFor("{\"store\":\"ebn0\",\"index\":2,"));
        cli.Signal(signal);
        EXPECT_EQ(cli.Wait(), 0) << signal;
        EXPECT_EQ(Read(log), "Estimated Eb/N0 = 1\nEstimated Eb/N0 = 2\n");
    }
}

TEST_F(CliFollowTest, RefusesWhatCannotBeFollowed)
{
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{"follow"}, 2, "'follow' needs one LOG"},
        {{"follow", "a.txt", "b.txt"}, 2, "'follow' needs one LOG"},
        {{"follow", dir.string()}, 1, "cannot follow " + dir.string() + ": "},
        {{"follow", "/dev/null"}, 1, "cannot follow /dev/null: not a regular file"},
        {{"follow", "--beacon", "-", "-"}, 2, "cannot both be standard input"},
    };
    for (const Case& c : cases) {
        std::ostringstream out, err;
        EXPECT_EQ(cli::RunCli(c.args, out, err), c.status) << c.message;
        EXPECT_NE(err.str().find(c.message), std::string::npos) << err.str();
        EXPECT_EQ(out.str(), "");
    }
}

} // namespace
} // namespace quillmoor
