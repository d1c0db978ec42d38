// SPDX-License-Identifier: ISC
#include "base/files.h"
#include "cli/cli.h"
#include "ssdv/packet_builder.h"
#include "support/log_text.h"
#include "support/temp_folder.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace quillmoor {
namespace {

namespace fs = std::filesystem;

struct Dump {
    int status;
    std::string out;
    std::string err;
};

Dump RunDumpOf(const std::vector<std::string>& logs)
{
    std::vector<std::string> args {"dump"};
    args.insert(args.end(), logs.begin(), logs.end());
    std::ostringstream out, err;
    const int status = cli::RunCli(args, out, err);
    return {status, out.str(), err.str()};
}

// A log of WOD blocks, frames and Eb/N0 lines with LF line ends, at least `size` bytes long.
std::string LfLog(std::size_t size)
{
    std::string log;
    for (int i = 0; log.size() < size; ++i) {
        log += "2018-10-10 12:00:" + std::to_string(i % 60)
            + "\n**** DSLWP WOD\nv_bus = " + std::to_string(2000 + i % 97)
            + "\nEstimated Eb/N0 = " + std::to_string(i % 13) + "\npdu_length = 3\n0000: 0a "
            + std::to_string(i % 90 + 10) + " ff\n*********************************\n";
    }
    return log;
}

// Standard input read from `fd` (which it takes over) until the end of the scope.
class StandardInputFrom {
public:
    explicit StandardInputFrom(int fd)
        : saved_(::dup(STDIN_FILENO))
    {
        redirected_ = saved_ >= 0 && ::dup2(fd, STDIN_FILENO) == STDIN_FILENO;
        ::close(fd);
    }
    ~StandardInputFrom()
    {
        if (saved_ >= 0) {
            ::dup2(saved_, STDIN_FILENO);
            ::close(saved_);
        }
    }
    StandardInputFrom(const StandardInputFrom&) = delete;
    StandardInputFrom& operator=(const StandardInputFrom&) = delete;
    bool redirected() const { return redirected_; }

private:
    int saved_;
    bool redirected_ = false;
};

// A child process that writes `bytes` into a descriptor in pieces of uneven sizes, which cut
// lines and CR LF pairs anywhere, then ends.
class Writer {
public:
    // Writes into the write end of a new pipe; `readEnd` receives the other end.
    Writer(const std::string& bytes, int& readEnd)
    {
        int ends[2];
        if (::pipe(ends) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ends[0]);
            WriteInPieces(ends[1], bytes);
        }
        ::close(ends[1]);
        readEnd = ends[0];
    }
    // Opens the FIFO at `path` for writing, which waits for its reader.
    Writer(const std::string& bytes, const std::string& fifo)
    {
        pid_ = ::fork();
        if (pid_ == 0) {
            const int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
            WriteInPieces(fd, bytes);
        }
    }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;
    ~Writer() { Wait(); }

    // The child's exit status: 0 when it wrote every byte.
    int Wait()
    {
        if (pid_ > 0) {
            int status = 0;
            while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) { }
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 100;
            pid_ = -1;
        }
        return status_;
    }
    bool started() const { return pid_ > 0; }

private:
    [[noreturn]] static void WriteInPieces(int fd, const std::string& bytes)
    {
        static constexpr std::size_t kPieces[] = {1, 7, 4093, 65537, 2, 300001, 13};
        std::size_t at = 0;
        for (std::size_t i = 0; fd >= 0 && at < bytes.size(); ++i) {
            const std::size_t size = std::min(kPieces[i % std::size(kPieces)], bytes.size() - at);
            if (!base::WriteAll(fd, std::string_view(bytes).substr(at, size)))
                ::_exit(1);
            at += size;
        }
        ::_exit(fd >= 0 ? 0 : 2);
    }

    pid_t pid_ = -1;
    int status_ = 100;
};

// The CLI reads streams as logs: the result is that of the same bytes in a regular file.
class StreamTest : public testing_support::TempFolderTest {
protected:
    void SetUp() override
    {
        TempFolderTest::SetUp();
        // A reader that stops early must not end the test by SIGPIPE in the writer's stead.
        std::signal(SIGPIPE, SIG_IGN);
    }
};

struct StreamCase {
    std::string name;
    std::string bytes;
};

std::vector<StreamCase> StreamCases()
{
    const std::string lf = LfLog(base::kLogBlockSize + 400000);
    std::string lateCrLf = lf; // a pair beyond the first block: the guess is undone
    lateCrLf.insert(lateCrLf.find('\n', base::kLogBlockSize + 200000), "\r");
    std::string crLfAcrossBlocks = lf; // CR last in the first block, its LF first in the next
    crLfAcrossBlocks.insert(base::kLogBlockSize - 1, "\r");
    crLfAcrossBlocks[base::kLogBlockSize] = '\n';
    std::string lfBesideCrLf = WithCrLf(LfLog(3000)); // lone LFs stay inside lines
    lfBesideCrLf.insert(100, "\n");
    return {
        {"short LF", LfLog(5000)},
        {"long LF", lf},
        {"long CR LF", WithCrLf(lf)},
        {"late CR LF", lateCrLf},
        {"CR LF across blocks", crLfAcrossBlocks},
        {"lone LF beside CR LF", lfBesideCrLf},
        {"no line end", std::string(base::kLogBlockSize + 5, 'x')},
        {"empty", ""},
    };
}

TEST_F(StreamTest, PipeFromAWriterInPiecesGivesWhatTheFileGives)
{
    for (const StreamCase& c : StreamCases()) {
        const std::string file = Write("log.txt", c.bytes).string();
        const Dump expected = RunDumpOf({file});
        ASSERT_EQ(expected.status, 0) << c.name;

        int readEnd = -1;
        Writer writer(c.bytes, readEnd);
        ASSERT_TRUE(writer.started()) << c.name;
        // As process substitution names it.
        const Dump got = RunDumpOf({"/dev/fd/" + std::to_string(readEnd)});
        ::close(readEnd);
        EXPECT_EQ(writer.Wait(), 0) << c.name;
        EXPECT_EQ(got.status, 0) << c.name << ": " << got.err;
        EXPECT_EQ(got.err, "") << c.name;
        EXPECT_TRUE(got.out == expected.out) << c.name; // megabytes: no diff printed
    }
}

// "-" and /dev/stdin read standard input, and "-" sorts with the other logs by the path as
// given ("-" before "/").
TEST_F(StreamTest, StandardInputSortsWithTheOtherLogs)
{
    const std::string input = WithCrLf(LfLog(base::kLogBlockSize + 1000));
    const std::string other = "**** DSLWP WOD\nv_bus = 7\n*********************************\n";
    const std::string later = Write("b.txt", other).string();
    const Dump expected = RunDumpOf({Write("a.txt", input).string(), later});
    ASSERT_EQ(expected.status, 0);

    for (const std::string name : {"-", "/dev/stdin"}) {
        int readEnd = -1;
        Writer writer(input, readEnd);
        ASSERT_TRUE(writer.started());
        Dump got;
        {
            const StandardInputFrom input(readEnd);
            ASSERT_TRUE(input.redirected());
            got = name == "-" ? RunDumpOf({later, name}) : RunDumpOf({name, later});
        }
        EXPECT_EQ(writer.Wait(), 0) << name;
        EXPECT_EQ(got.status, 0) << name << ": " << got.err;
        EXPECT_TRUE(got.out == expected.out) << name;
    }
}

TEST_F(StreamTest, FifoIsReadOnceItsWriterComes)
{
    const std::string fifo = (dir / "pass.fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string bytes = LfLog(base::kLogBlockSize + 50000);
    bytes.insert(bytes.find('\n', base::kLogBlockSize + 10000), "\r");
    const Dump expected = RunDumpOf({Write("log.txt", bytes).string()});

    Writer writer(bytes, fifo);
    ASSERT_TRUE(writer.started());
    const Dump got = RunDumpOf({fifo});
    EXPECT_EQ(writer.Wait(), 0);
    EXPECT_EQ(got.status, 0) << got.err;
    EXPECT_TRUE(got.out == expected.out);
}

TEST_F(StreamTest, DevNullIsAnEmptyLog)
{
    const Dump expected = RunDumpOf({Write("empty.txt", "").string()});
    const Dump got = RunDumpOf({"/dev/null"});
    EXPECT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(got.out, expected.out);
}

// A stream without a CR LF pair in its first block is copied while it is read, in case a pair
// shows later; where no copy can be made, a stream that needs one fails with the reason, and
// one that ends within its first block or holds no pair needs none.
TEST_F(StreamTest, NoRoomForTheCopy)
{
    const char* old = std::getenv("TMPDIR");
    const std::string saved = old ? old : "";
    ::setenv("TMPDIR", (dir / "missing").c_str(), 1);
    struct Case {
        std::string bytes;
        bool fits;
    };
    std::string late = LfLog(base::kLogBlockSize + 20000);
    late.insert(late.find('\n', base::kLogBlockSize + 100), "\r");
    // A stream with no pair at all never needs its copy, however long it is.
    const Case kCases[]
        = {{LfLog(20000), true}, {LfLog(base::kLogBlockSize + 20000), true}, {late, false}};
    for (const Case& c : kCases) {
        int readEnd = -1;
        Writer writer(c.bytes, readEnd);
        ASSERT_TRUE(writer.started());
        const std::string path = "/dev/fd/" + std::to_string(readEnd);
        const Dump got = RunDumpOf({path});
        ::close(readEnd);
        writer.Wait();
        if (c.fits) {
            EXPECT_EQ(got.status, 0) << got.err;
        } else {
            EXPECT_EQ(got.status, 1);
            EXPECT_EQ(got.err,
                "quillmoor-cli: cannot read " + path
                    + ": cannot keep a copy to read it again (No such file or directory)\n");
        }
    }
    if (old)
        ::setenv("TMPDIR", saved.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
}

// Folders and missing paths are still refused, with the reason.
TEST_F(StreamTest, FoldersAndMissingPathsAreRefused)
{
    const std::pair<std::string, std::string> kCases[] = {
        {dir.string(), "Is a directory"},
        {(dir / "missing.txt").string(), "No such file or directory"},
    };
    for (const auto& [path, why] : kCases) {
        const Dump got = RunDumpOf({path});
        EXPECT_EQ(got.status, 1) << path;
        EXPECT_EQ(got.err, "quillmoor-cli: cannot read " + path + ": " + why + "\n");
    }
}

// The files --beacon and --ssdv name are read from streams too, with the result of the same
// bytes in a regular file: "-" and /dev/stdin (standard input), a pipe as process
// substitution names it, a FIFO, and /dev/null for an empty file. "@" in a case's arguments
// stands for the path of its input.
TEST_F(StreamTest, BeaconAndPacketFilesFromStreamsGiveWhatTheFileGives)
{
    std::string beacons;
    {
        std::ifstream sample(QUILLMOOR_SAMPLES_DIR "/beacons.txt", std::ios::binary);
        beacons.assign(std::istreambuf_iterator<char>(sample), std::istreambuf_iterator<char>());
    }
    ASSERT_FALSE(beacons.empty());
    std::string manyBeacons; // several blocks long
    while (manyBeacons.size() <= base::kLogBlockSize + 1000)
        manyBeacons += beacons;
    // Packets of two pictures, noise of whole records across the first block's end, and a
    // record cut short.
    using ssdv::testing_support::Bits;
    using ssdv::testing_support::MakePacket;
    const auto packet = [](std::uint8_t image, std::uint16_t id) {
        return MakePacket(image, id, 1, 1, 0x0B, 0, id, Bits().Mcu(id, 1, 2).Bytes());
    };
    const std::string packets = packet(5, 0) + packet(5, 1)
        + std::string((base::kLogBlockSize / 218 + 3) * 218, 'x') + packet(6, 0) + packet(6, 2)
        + packet(6, 3).substr(0, 100);

    const fs::path out = dir / "out";
    fs::create_directory(out);
    const std::string log = Write("log.txt", WithCrLf(LfLog(4000))).string();
    const std::string other = Write("other.ssdv", packet(7, 0)).string();
    struct Case {
        std::string name;
        std::vector<std::string> args;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {"beacon lines", {"dump", "--beacon", "@"}, manyBeacons},
        {"beacon lines after a log", {"show", "2", log, "--beacon", "@"}, beacons},
        {"packet file", {"images", "--out", out.string(), "--ssdv", "@"}, packets},
        {"packet files", {"images", "--out", out.string(), "--ssdv", other, "--ssdv", "@", log},
            packets},
    };
    // The pictures written into `out`, by name, which are then removed.
    const auto takePictures = [&out] {
        std::map<std::string, std::string> pictures;
        for (const auto& entry : fs::directory_iterator(out))
            pictures[entry.path().filename().string()] = Read(entry.path());
        fs::remove_all(out);
        fs::create_directory(out);
        return pictures;
    };
    const auto run = [](std::vector<std::string> args, const std::string& path) {
        for (std::string& arg : args) {
            if (arg == "@")
                arg = path;
        }
        std::ostringstream output, errors;
        const int status = cli::RunCli(args, output, errors);
        return Dump {status, output.str(), errors.str()};
    };
    enum class Kind { kPipe, kDash, kDevStdin, kFifo, kDevNull };
    const std::pair<Kind, std::string> kinds[] = {{Kind::kPipe, "pipe"}, {Kind::kDash, "-"},
        {Kind::kDevStdin, "/dev/stdin"}, {Kind::kFifo, "FIFO"}, {Kind::kDevNull, "/dev/null"}};

    for (const Case& c : cases) {
        for (const auto& [kind, kindName] : kinds) {
            SCOPED_TRACE(c.name + " from " + kindName);
            const std::vector<std::string>& args = c.args;
            const std::string bytes = kind == Kind::kDevNull ? "" : c.bytes;
            const std::string file = Write("file", bytes).string();
            const Dump expected = run(args, file);
            const auto expectedPictures = takePictures();
            ASSERT_EQ(expected.status, 0) << expected.err;

            std::string path;
            Dump got;
            if (kind == Kind::kPipe) {
                int readEnd = -1;
                Writer writer(bytes, readEnd);
                ASSERT_TRUE(writer.started());
                path = "/dev/fd/" + std::to_string(readEnd);
                got = run(args, path);
                ::close(readEnd);
                EXPECT_EQ(writer.Wait(), 0);
            } else if (kind == Kind::kDash || kind == Kind::kDevStdin) {
                int readEnd = -1;
                Writer writer(bytes, readEnd);
                ASSERT_TRUE(writer.started());
                {
                    const StandardInputFrom input(readEnd);
                    ASSERT_TRUE(input.redirected());
                    path = kindName;
                    got = run(args, path);
                }
                EXPECT_EQ(writer.Wait(), 0);
            } else if (kind == Kind::kFifo) {
                path = (dir / "input.fifo").string();
                ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
                Writer writer(bytes, path);
                ASSERT_TRUE(writer.started());
                got = run(args, path);
                // A reader that comes and goes lets a writer still waiting for one end.
                ::close(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
                EXPECT_EQ(writer.Wait(), 0);
                fs::remove(path);
            } else {
                path = kindName;
                got = run(args, path);
            }
            EXPECT_EQ(got.status, expected.status) << got.err;
            EXPECT_TRUE(got.out == expected.out); // megabytes: no diff printed
            // A message names the path as given.
            std::string expectedErr = expected.err;
            for (std::size_t at = 0; (at = expectedErr.find(file, at)) != std::string::npos;
                 at += path.size())
                expectedErr.replace(at, file.size(), path);
            EXPECT_EQ(got.err, expectedErr);
            EXPECT_EQ(takePictures(), expectedPictures);
        }
    }
}

// Standard input is read once, so naming it for two inputs is a usage error that reads
// nothing; a stream that cannot be read is reported like a file.
TEST_F(StreamTest, StandardInputForTwoInputsIsRefused)
{
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;
    };
    const std::string out = dir.string();
    const std::string usage = " cannot both be standard input (-) (try 'quillmoor-cli --help')\n";
    const std::vector<Case> cases = {
        {{"dump", "-", "-"}, 2, "two logs" + usage},
        {{"dump", "--beacon", "-", "--", "-"}, 2, "a log and the beacon file" + usage},
        {{"csv", "--out", out, "-", "--beacon", "-"}, 2, "a log and the beacon file" + usage},
        {{"images", "--out", out, "--ssdv", "-", "--ssdv", "-"}, 2, "two packet files" + usage},
        {{"images", "--out", out, "--ssdv", "-", "-"}, 2, "a log and a packet file" + usage},
        {{"follow", "--beacon", "-", "-"}, 2, "a log and the beacon file" + usage},
        {{"dump", "--beacon", out}, 1, "cannot read " + out + ": Is a directory\n"},
        {{"images", "--out", out, "--ssdv", out}, 1, "cannot read " + out + ": Is a directory\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        std::ostringstream output, errors;
        EXPECT_EQ(cli::RunCli(c.args, output, errors), c.status);
        EXPECT_EQ(errors.str(), "quillmoor-cli: " + c.err);
        if (c.status == 2) {
            EXPECT_EQ(output.str(), "");
        }
    }
}

} // namespace
} // namespace quillmoor
