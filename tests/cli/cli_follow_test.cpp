// SPDX-License-Identifier: ISC
#include "base/files.h"
#include "cli/cli.h"
#include "frames/container_writers.h"
#include "support/loopback.h"
#include "support/temp_folder.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <sstream>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace quillmoor {
namespace {

namespace fs = std::filesystem;
using testing_support::ConnectTo;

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

// A listening socket on a free loopback port, held open or closed at once.
class LoopbackPort {
public:
    LoopbackPort() { fd_ = testing_support::ListenOnLoopback(port, 1); }
    ~LoopbackPort() { Release(); }
    void Release()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }
    std::uint16_t port = 0;

private:
    int fd_ = -1;
};

// The frames a demod sends are decoded as they come: an image frame prints as a frame, a WOD
// packet in a telemetry frame as a record; SIGINT ends it with 0.
TEST_F(CliFollowTest, FollowsTheFramesADemodSends)
{
    LoopbackPort free;
    free.Release();
    CliProcess cli({"follow", "--listen", "127.0.0.1:" + std::to_string(free.port)});
    const int demod = ConnectTo(free.port, 200);
    ASSERT_GE(demod, 0);
    // Each whole frame KISS-encoded, as the demod sends it: its own FENDs (the packet stream's
    // inside a telemetry frame) escaped.
    const auto kiss = [](const std::string& frame) {
        std::string bytes = "\xC0";
        for (const char c : frame)
            bytes += c == '\xC0' ? std::string("\xDB\xDC")
                : c == '\xDB'    ? std::string("\xDB\xDD")
                                 : std::string(1, c);
        return bytes + "\xC0";
    };
    const std::string image
        = kiss(std::string("\x19\x32\x00\x00\xFF", 5) + std::string(218, '\x41'));
    // A WOD packet (header 00 AC C0 01 00 C1, protocol 0, 193 body bytes) in a B1 VC0 frame.
    std::string data
        = std::string("\xC0\x00\xAC\xDB\xDC\x01\x00\xC1\x00", 9) + std::string(193, '\x02');
    data += std::string(218 - data.size(), '\xC0');
    const std::string wod = kiss(std::string("\x19\x30\x00\x00\x00", 5) + data);
    ASSERT_TRUE(base::WriteAll(demod, image + wod));
    ASSERT_TRUE(cli.WaitFor("{\"frame\":\"41 41 "));
    ASSERT_TRUE(cli.WaitFor("{\"store\":\"wod\",\"index\":1,"));
    ::close(demod);
    cli.Signal(SIGINT);
    EXPECT_EQ(cli.Wait(), 0);
}

std::vector<frames::test::Received> DemodPass();

// With --history the frames a demod sends are kept as well, under the port's name; the record
// still open when SIGINT or SIGTERM ends the listening is ended and kept too.
TEST_F(CliFollowTest, ListeningWithAHistoryKeepsEveryRecordUnderThePortsName)
{
    for (const int signal : {SIGINT, SIGTERM}) {
        const std::string history
            = (dir / ("history" + std::to_string(signal) + ".sqlite")).string();
        LoopbackPort free;
        free.Release();
        const std::string address = "127.0.0.1:" + std::to_string(free.port);
        CliProcess cli(
            {"follow", "--listen", address, "--history", history, "--station", "PA3XYZ"});
        const int demod = ConnectTo(free.port, 200);
        ASSERT_GE(demod, 0);
        const std::string kiss = frames::test::PlainKiss(DemodPass());
        ASSERT_TRUE(base::WriteAll(demod, kiss));
        ASSERT_TRUE(cli.WaitFor("{\"store\":\"transceiver\",\"index\":1,"));
        ::close(demod);
        cli.Signal(signal);
        EXPECT_EQ(cli.Wait(), 0);
        std::ostringstream out, err;
        ASSERT_EQ(cli::RunCli({"history", "--history", history, "--format", "json"}, out, err), 0)
            << err.str();
        const std::string kept = out.str();
        // The WOD record, and the transceiver record the end of the listening ended.
        EXPECT_EQ(std::count(kept.begin(), kept.end(), '\n'), 2) << kept;
        EXPECT_NE(kept.find("{\"store\":\"wod\","), std::string::npos) << kept;
        EXPECT_NE(kept.find("{\"store\":\"transceiver\","), std::string::npos) << kept;
        EXPECT_EQ(kept.find("\"source\":\"\""), std::string::npos) << kept;
        EXPECT_NE(kept.find("\"source\":\"listen " + address + "\""), std::string::npos) << kept;
        // The stream names no station: the one --station names received it.
        EXPECT_EQ(kept.find("\"stations\":[]"), std::string::npos) << kept;
        EXPECT_NE(kept.find("\"stations\":[\"PA3XYZ\"]"), std::string::npos) << kept;
    }
}

TEST_F(CliFollowTest, SaysWhenThePortToListenOnIsTaken)
{
    LoopbackPort taken;
    CliProcess cli({"follow", "--listen", std::to_string(taken.port)});
    EXPECT_EQ(cli.Wait(), 1);
}

// A pass of the demod: a WOD and a transceiver packet on B1 VC0 and an image frame after each
// telemetry frame, with receive times ten seconds apart.
std::vector<frames::test::Received> DemodPass()
{
    using namespace frames::test;
    std::mt19937 random(11);
    Bytes stream;
    AppendKiss(stream, WodPacket(random));
    AppendKiss(stream, TransceiverPacket(random, 1));
    std::vector<Received> run;
    for (const Bytes& frame : CutIntoFrames(stream, kB1, 0)) {
        const std::int64_t ms = 1562328000000 + static_cast<std::int64_t>(run.size()) * 10000;
        run.push_back({frame, "", ms, "PI9CAM"});
        run.push_back({ImageFrame(random), "", ms + 10000, "PI9CAM"});
    }
    return run;
}

// A KISS capture on standard input is told by its first byte and decoded as it comes: a frame
// cut between two writes is completed by the second, and its frames take their arrival time.
TEST_F(CliFollowTest, FollowsAKissStreamOnStandardInput)
{
    const std::vector<frames::test::Received> run = DemodPass();
    const std::string kiss = frames::test::PlainKiss(run);
    CliProcess cli({"follow", "-"});
    const std::size_t firstImageEnd = kiss.find('\xC0', kiss.find("\xC0\x19\x32") + 1) + 1;
    cli.Send(kiss.substr(0, firstImageEnd - 40));
    // Time for the tool to read the frame's first part before the rest comes.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(cli.output_text.find("{\"frame\":"), std::string::npos);
    cli.Send(kiss.substr(firstImageEnd - 40, 40));
    ASSERT_TRUE(cli.WaitFor("{\"frame\":"));
    cli.Send(kiss.substr(firstImageEnd));
    ASSERT_TRUE(cli.WaitFor("{\"store\":\"transceiver\",\"index\":1,\"timestamp\":\"20"));
    cli.CloseInput();
    EXPECT_EQ(cli.Wait(), 0);
    EXPECT_NE(cli.output_text.find("{\"store\":\"wod\",\"index\":1,\"timestamp\":\"20"),
        std::string::npos)
        << cli.output_text;
}

// A proxy log followed as the proxy appends to it: each record's frame is read once its Data
// line is complete, under the record's time.
TEST_F(CliFollowTest, FollowsAGrowingProxyLog)
{
    const std::vector<frames::test::Received> run = DemodPass();
    std::vector<frames::test::Received> timed = run;
    for (std::size_t i = 0; i < timed.size(); ++i)
        timed[i].time = "2019-07-05 12:0" + std::to_string(i) + ":05";
    const std::string log = frames::test::ProxyLog(timed);
    const fs::path path = Write("Port4DownLink.log", log.substr(0, log.size() / 2));
    CliProcess cli({"follow", path.string()});
    ASSERT_TRUE(cli.WaitFor("{\"frame\":"));
    std::ofstream(path, std::ios::app | std::ios::binary) << log.substr(log.size() / 2);
    ASSERT_TRUE(cli.WaitFor("{\"store\":\"transceiver\",\"index\":1,"));
    cli.Signal(SIGTERM);
    EXPECT_EQ(cli.Wait(), 0);
    EXPECT_NE(cli.output_text.find("\"timestamp\":\"2019-07-05 12:0"), std::string::npos)
        << cli.output_text;
    EXPECT_EQ(Read(path), log);
}

// dump - of a stream of frames gives what dump of the same file gives.
TEST_F(CliFollowTest, DumpOfAStreamOfFramesIsTheDumpOfItsFile)
{
    const std::vector<frames::test::Received> run = DemodPass();
    std::vector<frames::test::Received> timed = run;
    for (std::size_t i = 0; i < timed.size(); ++i)
        timed[i].time = "2019-07-05 12:0" + std::to_string(i) + ":05";
    for (const std::string& content :
        {frames::test::CommandKiss(run), frames::test::ProxyLog(timed)}) {
        const fs::path path = Write("frames.bin", content);
        std::ostringstream out, err;
        ASSERT_EQ(cli::RunCli({"dump", path.string()}, out, err), 0) << err.str();
        CliProcess cli({"dump", "-"});
        cli.Send(content);
        cli.CloseInput();
        EXPECT_EQ(cli.Wait(), 0);
        EXPECT_EQ(cli.output_text, out.str());
        EXPECT_NE(out.str().find("\"store\":\"wod\""), std::string::npos);
    }
}

} // namespace
} // namespace quillmoor
