// SPDX-License-Identifier: ISC
#include "cli/cli.h"
#include "ingest/log_file.h"
#include "ingest/log_run.h"
#include "ingest/parser.h"
#include "model/record_tap.h"
#include "support/read_log.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace quillmoor {
namespace {

namespace fs = std::filesystem;

// A log of WOD blocks and frames, LF line ends, at least `size` bytes long.
std::string LfLog(std::size_t size)
{
    std::string log;
    for (int i = 0; log.size() < size; ++i) {
        log += "2018-10-10 12:00:" + std::to_string(i % 60) + "\n**** DSLWP WOD\nv_bus = "
            + std::to_string(2000 + i % 97) + "\npdu_length = 3\n0000: 0a "
            + std::to_string(i % 90 + 10) + " ff\n*********************************\n";
    }
    return log;
}

// The CLI reads a large log in one pass on the guess that it holds no CR LF; when a pair
// shows in a later block, what the guess stored is dropped and the log read again, so the
// outcome is always that of knowing the line ends beforehand.
TEST(IngestGuess, ALaterCrLfGivesWhatKnowingItWouldHaveGiven)
{
    const fs::path path
        = fs::temp_directory_path() / ("quillmoor-guess-" + std::to_string(::getpid()) + ".txt");
    const std::string lf = LfLog(base::kLogBlockSize + 300000);
    std::string pairInsideBlock = lf;
    pairInsideBlock.insert(pairInsideBlock.find('\n', base::kLogBlockSize + 1000), "\r");
    std::string pairAcrossBlocks = lf;
    pairAcrossBlocks.insert(
        base::kLogBlockSize - 1, "\r"); // CR last in the first block, LF first in the next
    pairAcrossBlocks[base::kLogBlockSize] = '\n';

    for (const std::string& text :
        std::vector<std::string> {lf, pairInsideBlock, pairAcrossBlocks}) {
        std::ofstream(path, std::ios::binary) << text;
        const bool hasCrLf = ingest::HasCrLf(text);

        // Both sessions hold a record and a frame from an earlier log.
        const std::string earlier
            = "**** DSLWP WOD\r\nv_bus = 7\r\n***********************************\r\n";
        auto expected = std::make_unique<cli::CliSession>();
        ingest::ParseReceiverText(earlier, expected->model, expected->window);
        expected->window.message = "earlier";
        ASSERT_TRUE(ReadLogFile(path.string(), expected->model, expected->window, !hasCrLf));

        // The same with a scan settling the line ends beside the parse, as an import reads.
        for (const bool settle : {false, true}) {
            auto session = std::make_unique<cli::CliSession>();
            ingest::ParseReceiverText(earlier, session->model, session->window);
            session->window.message = "earlier";
            cli::CliOptions options;
            options.command = "dump";
            options.logs = {path.string()};
            cli::IngestHooks hooks;
            hooks.settleLineEndsByScan = settle;
            std::ostringstream err;
            ASSERT_TRUE(cli::Ingest(options, *session, err, hooks)) << err.str();

            EXPECT_EQ(session->model.wodCount(), expected->model.wodCount()) << hasCrLf << settle;
            EXPECT_EQ(session->window.Hexdump(), expected->window.Hexdump());
            EXPECT_EQ(session->window.message, expected->window.message);
            EXPECT_EQ(session->window.counterText, expected->window.counterText);
            EXPECT_EQ(session->model.currentTimestamp, expected->model.currentTimestamp);
            for (std::int64_t i = 1; i <= 1000; ++i) {
                ASSERT_EQ(session->model.wodStore.Read(i)->slots,
                    expected->model.wodStore.Read(i)->slots);
                ASSERT_EQ(session->model.wodStore.Read(i)->timestamp,
                    expected->model.wodStore.Read(i)->timestamp);
            }
        }
    }
    fs::remove(path);
}

// What a record tap is told, in order: 'M' marked, 'R' restored, 'U' unmarked, and a run of
// finished records as their count.
class TapLog : public model::RecordTap {
public:
    void RecordFinished(const model::FinishedRecord&) override { ++finished_; }
    void Marked() override { Note("M"); }
    void RestoredToMark() override { Note("R"); }
    void Unmarked() override { Note("U"); }

    std::vector<std::string> Told()
    {
        Note("");
        return told_;
    }

private:
    void Note(const std::string& event)
    {
        if (finished_ > 0)
            told_.push_back(std::to_string(finished_));
        finished_ = 0;
        if (!event.empty())
            told_.push_back(event);
    }

    std::vector<std::string> told_;
    int finished_ = 0;
};

// With a scan settling the line ends, a large LF log's guess stands as soon as the scan has
// read the whole file without a pair: the records finished after that were never marked. A
// pair anywhere in the file keeps the guess open until the parse finds it and undoes it.
TEST(IngestGuess, AScanSettlesTheGuessLongBeforeTheEndOfALargeLog)
{
    const fs::path path
        = fs::temp_directory_path() / ("quillmoor-settle-" + std::to_string(::getpid()) + ".txt");
    const std::string lf = LfLog(4 * base::kLogBlockSize);
    std::string lateCrLf = lf;
    lateCrLf.insert(lateCrLf.rfind('\n', lateCrLf.size() - 2), "\r");

    for (const std::string& text : {lf, lateCrLf}) {
        std::ofstream(path, std::ios::binary) << text;
        cli::CliSession session;
        TapLog tap;
        session.model.recordTap = &tap;
        cli::CliOptions options;
        options.command = "import";
        options.logs = {path.string()};
        cli::IngestHooks hooks;
        hooks.settleLineEndsByScan = true;
        // The first slice read waits a moment, long enough for the scan to read the file.
        bool waited = false;
        hooks.run.progress = [&](std::uint64_t done, std::uint64_t) {
            if (done > 0 && !std::exchange(waited, true))
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
        };
        std::ostringstream err;
        ASSERT_TRUE(cli::Ingest(options, session, err, hooks)) << err.str();

        const std::vector<std::string> told = tap.Told();
        ASSERT_GE(told.size(), 3U);
        EXPECT_EQ(told[0], "M");
        if (text == lf) {
            // Marked, a few records of the first slices, unmarked, then the rest.
            ASSERT_EQ(told.size(), 4U);
            EXPECT_EQ(told[2], "U");
            EXPECT_GT(std::stoi(told[3]), 10 * std::stoi(told[1]));
        } else {
            // Marked, every record but a few, taken back, then all of them read again.
            ASSERT_EQ(told.size(), 5U) << told[2];
            EXPECT_EQ(told[2], "R");
            EXPECT_EQ(told[3], "U");
        }
    }
    fs::remove(path);
}

} // namespace
} // namespace quillmoor
