// SPDX-License-Identifier: ISC
#include "ingest/log_follow.h"
#include "present/headless_window.h"
#include "support/log_text.h"
#include "support/model_checks.h"
#include "support/temp_folder.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <random>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace quillmoor {
namespace {

namespace fs = std::filesystem;
using testing_support::ModelDifference;
using testing_support::Session;
using testing_support::WindowDifference;

// Every line class the receiver writes during a pass, in its usual LF-only form: a tracking
// time stamp, a WOD block, a transceiver block, an Eb/N0 reading, a frame dump.
constexpr std::string_view kPass = "2018-10-10 12:00:01\n**** DSLWP WOD\nv_bus = 2048\n"
                                   "i_bus = 12\n**** DSLWP transceiver\nrx_freq = 100\n"
                                   "pdu_length = 3\n0000: 0a 0b ff\n"
                                   "*********************************\n"
                                   "Estimated Eb/N0 = 4,25\n**** DSLWP WOD\nv_bus = 7";

// One read of the finished file, as the command-line tool reads a log it never rewrites.
void ParseFinished(const fs::path& path, Session& session)
{
    ingest::LogRun run(session.model, session.window, ingest::LfOnlyLogs::kReadAsLines, true);
    std::string failure;
    ASSERT_EQ(run.Run({path.string()}, {}, &failure), ingest::LogRunResult::kCompleted) << failure;
}

void Append(const fs::path& path, std::string_view bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(base::WriteAll(fd, bytes));
    ::close(fd);
}

class LogFollowTest : public testing_support::TempFolderTest { };

// A log read in two pieces cut at every byte, CR LF pairs included, gives what one read of
// the finished file gives: in the receiver's LF-only form and with CR LF line ends.
TEST_F(LogFollowTest, TwoPiecesCutAnywhereReadAsTheFinishedFile)
{
    for (const std::string& log : {std::string(kPass), WithCrLf(kPass)}) {
        const fs::path path = dir / "pass.txt";
        Session whole;
        Write("pass.txt", log);
        ParseFinished(path, whole);
        for (std::size_t cut = 0; cut <= log.size(); ++cut) {
            fs::remove(path);
            Append(path, std::string_view(log).substr(0, cut));
            Session followed;
            ingest::LogFollower follower(followed.model, followed.window, path.string());
            EXPECT_EQ(follower.Read().bytes, cut);
            Append(path, std::string_view(log).substr(cut));
            EXPECT_EQ(follower.Read().bytes, log.size() - cut);
            follower.Finish();
            ASSERT_EQ(ModelDifference(whole.model, followed.model), "") << "cut at " << cut;
            ASSERT_EQ(WindowDifference(whole.window, followed.window), "") << "cut at " << cut;
        }
    }
}

// A writer that holds the log open appends the sample pass in pieces of random sizes while
// the follower reads; afterwards the follow equals one read of the file and the file holds
// exactly the bytes written.
TEST_F(LogFollowTest, AWriterAppendingInPiecesIsFollowedExactly)
{
    // Both forms are made from the sample, whatever line ends the checkout gave it.
    const std::string sample = WithLf(Read(fs::path(QUILLMOOR_SAMPLES_DIR) / "dslwp_sample.txt"));
    ASSERT_FALSE(sample.empty());
    for (const std::string& log : {sample, WithCrLf(sample)}) {
        const fs::path path = dir / (ingest::HasCrLf(log) ? "crlf.txt" : "lf.txt");
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        std::atomic<bool> done = false;
        std::atomic<bool> following = false;
        std::thread writer([&] {
            while (!following)
                std::this_thread::yield();
            std::mt19937 random(7);
            for (std::size_t at = 0; at < log.size();) {
                const std::size_t piece
                    = std::min<std::size_t>(log.size() - at, 1 + random() % 700);
                ASSERT_TRUE(base::WriteAll(fd, std::string_view(log).substr(at, piece)));
                at += piece;
                std::this_thread::sleep_for(std::chrono::microseconds(random() % 200));
            }
            done = true;
        });
        Session followed;
        ingest::LogFollower follower(followed.model, followed.window, path.string());
        std::uint64_t reads = 0;
        while (!done) {
            reads += follower.Read().bytes > 0;
            following = true;
            std::this_thread::yield();
        }
        writer.join();
        ::close(fd);
        follower.Read();
        follower.Finish();
        EXPECT_GT(reads, 1U);

        EXPECT_EQ(Read(path), log);
        Session whole;
        ParseFinished(path, whole);
        EXPECT_GT(whole.model.wodCount(), 0U);
        EXPECT_GT(whole.model.transceiverCount(), 0U);
        EXPECT_GT(whole.model.ebn0Count(), 0U);
        EXPECT_FALSE(whole.window.Hexdump().empty());
        EXPECT_EQ(ModelDifference(whole.model, followed.model), "") << path;
        EXPECT_EQ(WindowDifference(whole.window, followed.window), "") << path;
    }
}

// A log whose lone LFs come before its first CR LF pair cannot be read as the finished file
// is: the lines before the pair stay cut at every LF, the LFs after it stay inside lines.
TEST_F(LogFollowTest, AMixedLogSwitchesAtItsFirstPair)
{
    const fs::path path = Write("mixed.txt",
        "Estimated Eb/N0 = 1\nEstimated Eb/N0 = 2\r\n"
        "Estimated Eb/N0 = 3\nEstimated Eb/N0 = 4\r\n");
    Session followed;
    ingest::LogFollower follower(followed.model, followed.window, path.string());
    follower.Read();
    follower.Finish();
    EXPECT_EQ(followed.model.ebn0Count(), 3U);
    Session whole;
    ParseFinished(path, whole);
    EXPECT_EQ(whole.model.ebn0Count(), 2U);
}

// Truncated: what was read stays, the file is read again from its start, and a line the old
// content left unfinished is dropped. Replaced: the old file's last bytes are read first, its
// partial line ends as a log's last line does, then the new file is read from its start.
TEST_F(LogFollowTest, TruncatedOrReplacedLogsAreReadFromTheirStart)
{
    const std::string first = "Estimated Eb/N0 = 1\nEstimated Eb/N0 = 2\nEstimated Eb/N0 = 9";
    const std::string second = "Estimated Eb/N0 = 3\n";
    struct Case {
        const char* name;
        ingest::FollowRestart restart;
        std::vector<double> readings;
    };
    for (const Case& c : {Case {"truncated", ingest::FollowRestart::kTruncated, {1, 2, 3}},
             Case {"replaced", ingest::FollowRestart::kReplaced, {1, 2, 95, 3}}}) {
        const fs::path path = Write("pass.txt", first);
        Session followed;
        ingest::LogFollower follower(followed.model, followed.window, path.string());
        follower.Read();
        if (c.restart == ingest::FollowRestart::kTruncated) {
            fs::resize_file(path, 0);
            Append(path, second);
        } else {
            Append(path, "5\n"); // written just before the new file took its name
            Write("new.txt", second);
            fs::rename(dir / "new.txt", path);
        }
        const ingest::TailStep step = follower.Read();
        EXPECT_EQ(step.restart, c.restart) << c.name;
        follower.Finish();
        ASSERT_EQ(followed.model.ebn0Count(), c.readings.size()) << c.name;
        for (std::size_t i = 0; i < c.readings.size(); ++i)
            EXPECT_EQ(followed.model.ebn0Store.Read(static_cast<std::int64_t>(i + 1))->value,
                c.readings[i])
                << c.name << " reading " << i + 1;
    }
}

// A log is known by its content, not its size: new content with more bytes than were read,
// written over the old in place or after a truncation between two reads, is read from its
// start; a copy of the old content plus new lines renamed over it (rsync, an editor) is read
// on from where the old file was, so no record is stored twice.
TEST_F(LogFollowTest, ARewrittenLogIsKnownByItsContent)
{
    const std::string first = "Estimated Eb/N0 = 1\nEstimated Eb/N0 = 2\nEstimated Eb/N0 = 9";
    const std::string longer = "Estimated Eb/N0 = 7\nEstimated Eb/N0 = 8\nEstimated Eb/N0 = 6\n"
                               "Estimated Eb/N0 = 4\n";
    enum class Change { kOverwriteInPlace, kTruncateAndRefill, kRenameCopyOver };
    struct Case {
        const char* name;
        Change change;
        ingest::FollowRestart restart;
        std::vector<double> readings;
    };
    for (const Case& c : {
             Case {"overwritten in place", Change::kOverwriteInPlace,
                 ingest::FollowRestart::kOverwritten, {1, 2, 7, 8, 6, 4}},
             Case {"truncated and refilled", Change::kTruncateAndRefill,
                 ingest::FollowRestart::kOverwritten, {1, 2, 7, 8, 6, 4}},
             Case {"copy renamed over", Change::kRenameCopyOver, ingest::FollowRestart::kNone,
                 {1, 2, 95, 3}},
         }) {
        const fs::path path = Write("pass.txt", first);
        Session followed;
        ingest::LogFollower follower(followed.model, followed.window, path.string());
        follower.Read();
        switch (c.change) {
        case Change::kOverwriteInPlace: {
            const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            ASSERT_TRUE(base::WriteAll(fd, longer));
            ::close(fd);
            break;
        }
        case Change::kTruncateAndRefill:
            fs::resize_file(path, 0);
            Append(path, longer);
            break;
        case Change::kRenameCopyOver:
            Write("copy.txt", first + "5\nEstimated Eb/N0 = 3\n");
            fs::rename(dir / "copy.txt", path);
            break;
        }
        const ingest::TailStep step = follower.Read();
        EXPECT_EQ(step.restart, c.restart) << c.name;
        EXPECT_EQ(step.continued, c.change == Change::kRenameCopyOver) << c.name;
        follower.Finish();
        std::vector<double> readings;
        for (std::uint64_t i = 1; i <= followed.model.ebn0Count(); ++i)
            readings.push_back(followed.model.ebn0Store.Read(static_cast<std::int64_t>(i))->value);
        EXPECT_EQ(readings, c.readings) << c.name;
    }
}

// Only the kept bytes are compared: a log that grows by appends alone, read at every append,
// is never taken for a rewritten one, however long it grows past what is kept.
TEST_F(LogFollowTest, AGrowingLogIsNeverTakenForARewrittenOne)
{
    const fs::path path = Write("pass.txt", "");
    Session followed;
    ingest::LogFollower follower(followed.model, followed.window, path.string());
    for (int line = 0; line < 600; ++line) {
        Append(path, "Estimated Eb/N0 = " + std::to_string(line) + "\n");
        ASSERT_EQ(follower.Read().restart, ingest::FollowRestart::kNone) << line;
    }
    follower.Finish();
    EXPECT_EQ(followed.model.ebn0Count(), 600U);
}

// A log that is not there yet is waited for, and read from its start once it appears.
TEST_F(LogFollowTest, ALogThatDoesNotExistYetIsFollowedOnceItAppears)
{
    const fs::path path = dir / "later.txt";
    EXPECT_TRUE(ingest::CheckFollowable(path.string(), nullptr));
    Session followed;
    ingest::LogFollower follower(followed.model, followed.window, path.string());
    ingest::TailStep step = follower.Read();
    EXPECT_TRUE(step.missing);
    EXPECT_EQ(step.error, "");
    Append(path, "Estimated Eb/N0 = 4\n");
    step = follower.Read();
    EXPECT_TRUE(step.appeared);
    EXPECT_FALSE(step.missing);
    EXPECT_EQ(step.restart, ingest::FollowRestart::kNone);
    EXPECT_EQ(followed.model.ebn0Count(), 1U);
}

// A folder or a device is refused with its reason, before and after following starts.
TEST_F(LogFollowTest, FoldersAndDevicesAreRefused)
{
    for (const std::string& path : {dir.string(), std::string("/dev/null")}) {
        std::string error;
        EXPECT_FALSE(ingest::CheckFollowable(path, &error)) << path;
        EXPECT_FALSE(error.empty()) << path;
        ingest::FileTail tail(path);
        const ingest::TailStep step = tail.Read([](std::string_view) { FAIL(); }, {});
        EXPECT_EQ(step.error, error) << path;
    }
    std::string error;
    ingest::CheckFollowable("/dev/null", &error);
    EXPECT_EQ(error, base::kNotARegularFile);
}

// Standard input is read as it comes, without waiting on a quiet pipe, until it ends.
TEST_F(LogFollowTest, StandardInputIsReadUntilItEnds)
{
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    const std::string log = WithCrLf(kPass);
    Session followed;
    ingest::LogFollower follower(followed.model, followed.window, "-", pipeEnds[0]);
    EXPECT_EQ(follower.Read().bytes, 0U); // nothing written yet: no wait
    for (std::size_t at = 0; at < log.size(); at += 5) {
        ASSERT_TRUE(base::WriteAll(pipeEnds[1], std::string_view(log).substr(at, 5)));
        EXPECT_FALSE(follower.Read().ended);
    }
    ::close(pipeEnds[1]);
    EXPECT_TRUE(follower.Read().ended);
    follower.Finish();
    ::close(pipeEnds[0]);

    Session whole;
    ingest::ParseReceiverText(log, whole.model, whole.window);
    EXPECT_EQ(ModelDifference(whole.model, followed.model), "");
    EXPECT_EQ(WindowDifference(whole.window, followed.window), "");
}

// Beacon lines arrive whole whatever their line ends and however they are cut; a partial
// line waits, and a truncation drops it.
TEST_F(LogFollowTest, LineFollowerGivesCompleteLines)
{
    const fs::path path = Write("beacons.txt", "");
    ingest::LineFollower lines(path.string());
    std::vector<std::string> got;
    for (const std::string_view piece : {"one\r", "\ntwo\nthr", "ee\rfour"}) {
        Append(path, piece);
        lines.Read(got);
    }
    EXPECT_EQ(got, (std::vector<std::string> {"one", "two", "three"}));
    fs::resize_file(path, 0);
    Append(path, "five\n");
    got.clear();
    EXPECT_EQ(lines.Read(got).restart, ingest::FollowRestart::kTruncated);
    EXPECT_EQ(got, (std::vector<std::string> {"five"}));
    Append(path, "six");
    lines.Read(got);
    EXPECT_EQ(lines.TakePartialLine(), "six");
}

} // namespace
} // namespace quillmoor
