// SPDX-License-Identifier: ISC
// The parser's fast paths against the receiver log's rules read the plain way (the reference
// parser of the tests): records, counters, time stamp, section, message, hexdump (so every
// frame buffer a frame end dumped) and the counter text must be the same, bit for bit.
//
// The input is a recipe rather than the log itself: each byte picks a piece the log's rules
// care about (CR, LF, CR LF, blanks, tabs, digits, signs, "=", commas, hex pairs, asterisks,
// block titles, telemetry keys, time stamps) or, past the table, stands for itself, so short
// inputs make logs in which keys, numbers and line ends meet in every way. The first two bytes
// choose how the log is cut into the blocks the reader is handed; a byte 255 makes the byte
// after it stand for itself.
//
// The fast side is read twice: by a LogReader fed those blocks, with the line ends the
// command-line tool chooses (every LF ends a line only in a log without a CR LF pair), and by
// the command-line tool's run over a file of the same bytes, which tells the file's kind
// first. A receiver log whose later dumps the frame route translates, or whose whole frames it
// decodes, is read differently on purpose; only such a log is left out of the second reading.
#include "base/files.h"
#include "frames/container.h"
#include "fuzz/fresh_model.h"
#include "fuzz/fuzz_check.h"
#include "ingest/log_file.h"
#include "ingest/log_reader.h"
#include "ingest/log_run.h"
#include "model/catalogue.h"
#include "present/headless_window.h"
#include "support/model_checks.h"
#include "support/reference_parser.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

using namespace quillmoor;
using namespace quillmoor::testing_support;

namespace {

const std::vector<std::string>& Pieces()
{
    static const std::vector<std::string> pieces = [] {
        std::vector<std::string> table = {"\r", "\n", "\r\n", " ", "  ", "\t", "=", " = ", ",", ".",
            "-", "+", "0", "1", "5", "9", "e", "E", "d", "0x", "0xffffffe5", "&H", "ff", "0a", "C0",
            "7F", "00", "0010: ", "0000: ", "00f0: ", "0100: ", "*", "****",
            "*********************************", "**** DSLWP WOD",
            "**** DSLWP V/U Transceiver 1 Telemetry", "***** VERBOSE PDU DEBUG PRINT ******",
            "message = ", "\"", "Estimated Eb/N0 = ", "pdu_length = ", "ASM found at",
            "2018-10-10 12:00:37", "2018/10/10 12:00:37, az = ", "201", std::string(1, '\0'),
            "12345678901234567890", "1e400", "2049.0\n5"};
        // Every telemetry key, and a few in their usual lines.
        for (const model::Channel& channel : model::Catalogue().first<model::kKeyedChannelCount>())
            table.emplace_back(channel.key);
        table.emplace_back("    v_bus = 2048\r\n");
        table.emplace_back("    uvb_tx_gain = 6926\n9\r\n");
        return table;
    }();
    return pieces;
}

std::string LogFromRecipe(const std::uint8_t* data, std::size_t size)
{
    const std::vector<std::string>& pieces = Pieces();
    std::string text;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 255 && i + 1 < size)
            text += static_cast<char>(data[++i]);
        else if (data[i] < pieces.size())
            text += pieces[data[i]];
        else
            text += static_cast<char>(data[i]);
    }
    return text;
}

// Whether the frame route reads this receiver log otherwise than as plain text: a later
// GNU Radio dump it translates, a whole frame it decodes, a dump printed without its bytes.
bool RouteTranslates(std::string_view text)
{
    return text.find("pdu length") != std::string_view::npos
        || text.find("printing disabled") != std::string_view::npos
        || text.find("223") != std::string_view::npos;
}

void ExpectSame(const model::Model& reference, const present::HeadlessWindow& referenceWindow,
    const model::Model& model, const present::HeadlessWindow& window, const char* reading)
{
    const std::string models = ModelDifference(reference, model);
    FUZZ_CHECK(models.empty(), std::string(reading) + ": " + models);
    const std::string windows = WindowDifference(referenceWindow, window);
    FUZZ_CHECK(windows.empty(), std::string(reading) + ": " + windows);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const std::size_t firstBlock = 1 + data[0] % 64;
    const std::size_t otherBlocks = 1 + data[1];
    const std::string text = LogFromRecipe(data + 2, size - 2);
    const bool lfEndsLine = !ingest::HasCrLf(text);

    model::Model& reference = FreshModel(0);
    present::HeadlessWindow referenceWindow(reference);
    ReferenceParse(text, lfEndsLine, reference, referenceWindow);

    {
        model::Model& model = FreshModel(1);
        present::HeadlessWindow window(model);
        ingest::LogReader reader(model, window, lfEndsLine);
        std::size_t block = firstBlock;
        for (std::size_t at = 0; at < text.size(); at += block, block = otherBlocks)
            reader.Feed(std::string_view(text).substr(at, block));
        reader.Finish();
        ExpectSame(reference, referenceWindow, model, window, "read in blocks");
    }

    char name[] = "/tmp/quillmoor-parser-reference-XXXXXX";
    const int file = ::mkstemp(name);
    FUZZ_CHECK(file >= 0 && base::WriteAll(file, text), "no file for the tool's run");
    ::close(file);
    const frames::ContainerKind kind
        = frames::RecogniseContainer(std::string_view(text).substr(0, frames::kRecogniseHeadBytes),
            std::string_view(name).substr(std::string_view("/tmp/").size()));
    if (kind == frames::ContainerKind::kReceiverLog
        || (kind == frames::ContainerKind::kReceiverDumps && !RouteTranslates(text))) {
        model::Model& model = FreshModel(2);
        present::HeadlessWindow window(model);
        ingest::LogRun run(model, window, ingest::LfOnlyLogs::kReadAsLines, true);
        std::string failure;
        const ingest::LogRunResult result = run.Run({name}, {}, &failure);
        FUZZ_CHECK(result == ingest::LogRunResult::kCompleted, failure);
        ExpectSame(reference, referenceWindow, model, window, "the tool's run");
    }
    ::unlink(name);
    return 0;
}
