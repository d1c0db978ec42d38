// SPDX-License-Identifier: ISC
#include "cli/cli.h"
#include "ingest/log_file.h"
#include "ingest/log_run.h"
#include "ingest/parser.h"
#include "support/read_log.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>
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

        auto session = std::make_unique<cli::CliSession>();
        ingest::ParseReceiverText(earlier, session->model, session->window);
        session->window.message = "earlier";
        cli::CliOptions options;
        options.command = "dump";
        options.logs = {path.string()};
        std::ostringstream err;
        ASSERT_TRUE(cli::Ingest(options, *session, err)) << err.str();

        EXPECT_EQ(session->model.wodCount(), expected->model.wodCount()) << hasCrLf;
        EXPECT_EQ(session->window.Hexdump(), expected->window.Hexdump());
        EXPECT_EQ(session->window.message, expected->window.message);
        EXPECT_EQ(session->window.counterText, expected->window.counterText);
        EXPECT_EQ(session->model.currentTimestamp, expected->model.currentTimestamp);
        for (std::int64_t i = 1; i <= 1000; ++i) {
            ASSERT_EQ(
                session->model.wodStore.Read(i)->slots, expected->model.wodStore.Read(i)->slots);
            ASSERT_EQ(session->model.wodStore.Read(i)->timestamp,
                expected->model.wodStore.Read(i)->timestamp);
        }
    }
    fs::remove(path);
}

} // namespace
} // namespace quillmoor
