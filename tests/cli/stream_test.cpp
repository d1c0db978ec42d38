// SPDX-License-Identifier: ISC
#include "base/files.h"
#include "cli/cli.h"
#include "support/temp_folder.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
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
    const int status = RunCli(args, out, err);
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

std::string WithCrLf(const std::string& lf)
{
    std::string text;
    for (const char c : lf) {
        if (c == '\n')
            text += '\r';
        text += c;
    }
    return text;
}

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
            if (!WriteAll(fd, std::string_view(bytes).substr(at, size)))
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
    const std::string lf = LfLog(kLogBlockSize + 400000);
    std::string lateCrLf = lf; // a pair beyond the first block: the guess is undone
    lateCrLf.insert(lateCrLf.find('\n', kLogBlockSize + 200000), "\r");
    std::string crLfAcrossBlocks = lf; // CR last in the first block, its LF first in the next
    crLfAcrossBlocks.insert(kLogBlockSize - 1, "\r");
    crLfAcrossBlocks[kLogBlockSize] = '\n';
    std::string lfBesideCrLf = WithCrLf(LfLog(3000)); // lone LFs stay inside lines
    lfBesideCrLf.insert(100, "\n");
    return {
        {"short LF", LfLog(5000)},
        {"long LF", lf},
        {"long CR LF", WithCrLf(lf)},
        {"late CR LF", lateCrLf},
        {"CR LF across blocks", crLfAcrossBlocks},
        {"lone LF beside CR LF", lfBesideCrLf},
        {"no line end", std::string(kLogBlockSize + 5, 'x')},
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
    const std::string input = WithCrLf(LfLog(kLogBlockSize + 1000));
    const std::string other = "**** DSLWP WOD\nv_bus = 7\n*********************************\n";
    const std::string later = Write("b.txt", other).string();
    const Dump expected = RunDumpOf({Write("a.txt", input).string(), later});
    ASSERT_EQ(expected.status, 0);

    for (const std::string name : {"-", "/dev/stdin"}) {
        int readEnd = -1;
        Writer writer(input, readEnd);
        ASSERT_TRUE(writer.started());
        const int savedInput = ::dup(STDIN_FILENO);
        ASSERT_GE(savedInput, 0);
        ASSERT_EQ(::dup2(readEnd, STDIN_FILENO), STDIN_FILENO);
        ::close(readEnd);
        const Dump got = name == "-" ? RunDumpOf({later, name}) : RunDumpOf({name, later});
        ::dup2(savedInput, STDIN_FILENO);
        ::close(savedInput);
        EXPECT_EQ(writer.Wait(), 0) << name;
        EXPECT_EQ(got.status, 0) << name << ": " << got.err;
        EXPECT_TRUE(got.out == expected.out) << name;
    }
}

TEST_F(StreamTest, FifoIsReadOnceItsWriterComes)
{
    const std::string fifo = (dir / "pass.fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string bytes = LfLog(kLogBlockSize + 50000);
    bytes.insert(bytes.find('\n', kLogBlockSize + 10000), "\r");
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
// one that ends within its first block needs none.
TEST_F(StreamTest, NoRoomForTheCopy)
{
    const char* old = std::getenv("TMPDIR");
    const std::string saved = old ? old : "";
    ::setenv("TMPDIR", (dir / "missing").c_str(), 1);
    struct Case {
        std::string bytes;
        bool fits;
    };
    std::string late = LfLog(kLogBlockSize + 20000);
    late.insert(late.find('\n', kLogBlockSize + 100), "\r");
    const Case kCases[] = {{LfLog(20000), true}, {late, false}};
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

} // namespace
} // namespace quillmoor
