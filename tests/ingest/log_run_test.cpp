// SPDX-License-Identifier: ISC
#include "base/files.h"
#include "ingest/log_run.h"
#include "present/headless_window.h"
#include "support/log_text.h"
#include "support/model_checks.h"
#include "support/temp_folder.h"

#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>

namespace quillmoor {
namespace {

namespace fs = std::filesystem;
using testing_support::ModelDifference;
using testing_support::Session;
using testing_support::WindowDifference;

constexpr std::string_view kLog = "2018-10-10 12:00:01\r\n**** DSLWP WOD\r\nv_bus = 2048\r\n"
                                  "pdu_length = 3\r\n0000: 0a 0b ff\r\n"
                                  "*********************************\r\n"
                                  "Estimated Eb/N0 = 4,25\r\n**** DSLWP WOD\r\nv_bus = 7";

class LogRunTest : public testing_support::TempFolderTest { };

// A log read in pieces as it grows, each read going on from where the last stopped, ends as
// one read of the whole file; a line cut by the end of a piece waits for the rest of it.
TEST_F(LogRunTest, AReaderGoesOnFromWhereItStopped)
{
    Session whole;
    ingest::ParseReceiverText(kLog, whole.model, whole.window);

    for (std::size_t cut = 0; cut <= kLog.size(); ++cut) {
        const fs::path path = Write("growing.txt", kLog.substr(0, cut));
        Session session;
        ingest::LogReader reader(session.model, session.window, false);
        std::string error;
        ASSERT_EQ(reader.Read(path.string(), {}, &error), ingest::LogReader::Status::kRead)
            << error;
        EXPECT_EQ(reader.position().offset, cut);
        const char last = cut > 0 ? kLog[cut - 1] : '\n';
        EXPECT_EQ(reader.position().partialLine, last != '\n' && last != '\r') << cut;

        std::ofstream(path, std::ios::binary | std::ios::app) << kLog.substr(cut);
        ASSERT_EQ(reader.Read(path.string(), {}, &error), ingest::LogReader::Status::kRead)
            << error;
        EXPECT_EQ(reader.position().offset, kLog.size());
        EXPECT_TRUE(reader.position().file.SameFile(reader.position().file));
        reader.Finish();
        ASSERT_EQ(ModelDifference(whole.model, session.model), "") << "cut at " << cut;
        ASSERT_EQ(WindowDifference(whole.window, session.window), "") << "cut at " << cut;
    }
}

// The command-line run reads an LF-only log as lines and never writes it; the window's run
// rewrites it with CR LF first. Both give the same records.
TEST_F(LogRunTest, LfOnlyLogsAreReadAsLinesOrRewritten)
{
    std::string lf(kLog);
    for (std::size_t at; (at = lf.find("\r\n")) != std::string::npos;)
        lf.erase(at, 1);
    const fs::path kept = Write("kept.txt", lf);
    const fs::path rewritten = Write("rewritten.txt", lf);

    Session reading, rewriting, expected;
    ingest::ParseReceiverText(kLog, expected.model, expected.window);
    std::string failure;
    ASSERT_EQ(ingest::LogRun(reading.model, reading.window, ingest::LfOnlyLogs::kReadAsLines)
                  .Run({kept.string()}, {}, &failure),
        ingest::LogRunResult::kCompleted)
        << failure;
    // The run says which log it rewrote and that each was read to its end.
    ingest::LogRunHooks hooks;
    std::vector<std::string> said;
    hooks.rewritten = [&](const std::string& path) { said.push_back("rewritten " + path); };
    hooks.finished = [&](const std::string& path) { said.push_back("finished " + path); };
    ASSERT_EQ(ingest::LogRun(rewriting.model, rewriting.window, ingest::LfOnlyLogs::kRewrite)
                  .Run({rewritten.string()}, hooks, &failure),
        ingest::LogRunResult::kCompleted)
        << failure;
    EXPECT_EQ(said,
        (std::vector<std::string> {
            "rewritten " + rewritten.string(), "finished " + rewritten.string()}));
    EXPECT_EQ(Read(kept), lf);
    EXPECT_EQ(Read(rewritten), kLog);
    EXPECT_EQ(ModelDifference(expected.model, reading.model), "");
    EXPECT_EQ(ModelDifference(expected.model, rewriting.model), "");
    EXPECT_EQ(WindowDifference(expected.window, reading.window), "");
}

// A log that cannot be read ends the run there: the logs before it stay parsed, and the
// failure names it.
TEST_F(LogRunTest, AnUnreadableLogEndsTheRun)
{
    const fs::path first = Write("a.txt", kLog);
    const fs::path missing = dir / "b.txt";
    const fs::path last = Write("c.txt", kLog);
    Session session;
    std::string failure;
    EXPECT_EQ(ingest::LogRun(session.model, session.window, ingest::LfOnlyLogs::kReadAsLines)
                  .Run({first.string(), missing.string(), last.string()}, {}, &failure),
        ingest::LogRunResult::kFailed);
    EXPECT_EQ(failure, "cannot read " + missing.string() + ": No such file or directory");
    EXPECT_EQ(session.model.wodCount(), 2u);
    // Only the log read to its end is said to be finished.
    ingest::LogRunHooks hooks;
    std::vector<std::string> finished;
    hooks.finished = [&](const std::string& path) { finished.push_back(path); };
    Session again;
    ingest::LogRun(again.model, again.window, ingest::LfOnlyLogs::kReadAsLines)
        .Run({first.string(), missing.string(), last.string()}, hooks, &failure);
    EXPECT_EQ(finished, std::vector<std::string> {first.string()});
}

// The headless window, counting the chances it was given inside long lines.
struct PausingWindow : present::HeadlessWindow {
    using present::HeadlessWindow::HeadlessWindow;
    void YieldIfDue() override { ++pauses; }
    int pauses = 0;
};

// A line of megabytes (a log whose line ends are not taken as such) is read in pieces: the
// window gets its chance between them, and a stop asked for meanwhile drops that line whole,
// as if it had not been read; the lines before it stay read.
TEST_F(LogRunTest, ALongLineGivesTheWindowItsChanceAndCanBeStopped)
{
    const std::string_view start = "**** DSLWP WOD\r\nv_bus = 7\r\n";
    std::string giant;
    while (giant.size() < (std::size_t {3} << 20))
        giant += "Estimated Eb/N0 = 4,25 **** DSLWP V/U Transceiver 1 Telemetry message = \"hi\" "
                 "v_bus = 9 ";
    const fs::path path = Write("giant.txt", std::string(start) + giant);

    for (const int stopAfter : {-1, 0, 5}) {
        SCOPED_TRACE("stop after " + std::to_string(stopAfter) + " pauses");
        model::Model model;
        PausingWindow window(model);
        ingest::LogRunHooks hooks;
        hooks.stopRequested = [&] { return stopAfter >= 0 && window.pauses > stopAfter; };
        std::string failure;
        const ingest::LogRunResult result
            = ingest::LogRun(model, window, ingest::LfOnlyLogs::kReadAsLines)
                  .Run({path.string()}, hooks, &failure);
        // A piece is a quarter of a megabyte: the line gave a dozen chances or more.
        if (stopAfter < 0) {
            EXPECT_EQ(result, ingest::LogRunResult::kCompleted) << failure;
            EXPECT_GE(window.pauses, 12);
            EXPECT_EQ(model.ebn0Count(), 1u);
            EXPECT_EQ(model.transceiverCount(), 1u);
            // The message is the whole line without its keys and quotes, commas read as points.
            const std::string_view unit
                = "Estimated Eb/N0 = 4.25 **** DSLWP V/U Transceiver 1 Telemetry  hi v_bus = 9";
            EXPECT_TRUE(window.message.starts_with(std::string(unit) + " " + std::string(unit)));
            EXPECT_TRUE(window.message.ends_with(unit));
            EXPECT_EQ(window.message.find_first_of("\",\""), std::string::npos);
        } else {
            EXPECT_EQ(result, ingest::LogRunResult::kStopped);
            EXPECT_EQ(window.pauses, stopAfter + 1);
            EXPECT_EQ(model.wodCount(), 1u);
            EXPECT_EQ(model.ebn0Count(), 0u);
            EXPECT_EQ(model.transceiverCount(), 0u);
            EXPECT_EQ(window.message, "");
        }
    }
}

// A receiver log under the later GNU Radio banner is read by the frame route, which passes its
// own lines through to the parser: they end where the log's lines end. A log that holds a CR LF
// pair anywhere keeps its lone LFs inside its lines, whether the first pair stands in its first
// line or after its first 64 kB, and whether it is read as a file or from a pipe; an LF-only
// one is read with every LF ending a line.
constexpr std::string_view kBanner = "***** VERBOSE PDU DEBUG PRINT ******";
constexpr std::string_view kBody = "**** DSLWP WOD\r\n    uvb_tx_gain = 6926\n9\r\n"
                                   "pdu_length = 4\r\n0000: 0a 0b \n00 01 02\r\n"
                                   "*********************************\r\n"
                                   "2018-10-10 12:00:01\nrest\r\n";

std::string LfOnly(std::string text)
{
    std::erase(text, '\r');
    return text;
}

struct DumpsRead {
    std::string name;
    std::string text;
    std::string expectedAs; // the text whose lines end only at CR and CR LF
};

class DumpsLineEndsTest : public LogRunTest { };

TEST_F(DumpsLineEndsTest, TheRoutesLinesEndWhereTheLogsDo)
{
    const std::string filler(70 * 1024 / 8, 'x');
    std::string lateLfPart;
    for (int line = 0; line < 8; ++line)
        lateLfPart += filler + "\n";
    std::string lfOnly = LfOnly(std::string(kBanner) + "\r\n" + std::string(kBody));
    std::string crLfLate = std::string(kBanner) + "\n" + lateLfPart + std::string(kBody);
    const std::vector<DumpsRead> reads = {
        {"pair first", std::string(kBanner) + "\r\n" + std::string(kBody), {}},
        {"pair after the head", crLfLate, {}},
        {"LF only", lfOnly, WithCrLf(lfOnly)},
    };
    for (const DumpsRead& read : reads) {
        SCOPED_TRACE(read.name);
        Session expected;
        ingest::ParseReceiverText(
            read.expectedAs.empty() ? read.text : read.expectedAs, expected.model, expected.window);

        const fs::path path = Write("dumps.txt", read.text);
        Session file;
        std::string failure;
        ASSERT_EQ(ingest::LogRun(file.model, file.window, ingest::LfOnlyLogs::kReadAsLines, true)
                      .Run({path.string()}, {}, &failure),
            ingest::LogRunResult::kCompleted)
            << failure;
        EXPECT_EQ(ModelDifference(expected.model, file.model), "");
        EXPECT_EQ(WindowDifference(expected.window, file.window), "");

        int ends[2];
        ASSERT_EQ(::pipe(ends), 0);
        ASSERT_GT(::fcntl(ends[1], F_SETPIPE_SZ, 1 << 20), static_cast<int>(read.text.size()));
        ASSERT_TRUE(base::WriteAll(ends[1], read.text));
        ::close(ends[1]);
        Session stream;
        ingest::LogRun run(stream.model, stream.window, ingest::LfOnlyLogs::kReadAsLines, true);
        run.ReadStreams(true, 4096);
        const ingest::LogRunResult result
            = run.Run({"/dev/fd/" + std::to_string(ends[0])}, {}, &failure);
        ::close(ends[0]);
        ASSERT_EQ(result, ingest::LogRunResult::kCompleted) << failure;
        EXPECT_EQ(ModelDifference(expected.model, stream.model), "");
        EXPECT_EQ(WindowDifference(expected.window, stream.window), "");
    }
}

} // namespace
} // namespace quillmoor
