// SPDX-License-Identifier: ISC
// The receiver log parser over any text in memory. The first byte chooses how the text is cut
// into blocks and whether a lone LF ends a line; the rest is the log.
#include "cli/headless_window.h"
#include "fuzz/fresh_model.h"
#include "fuzz/fuzz_check.h"
#include "ingest/line_splitter.h"
#include "ingest/parser.h"
#include "support/model_checks.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

using namespace quillmoor;
using namespace quillmoor::testing_support;

namespace {

// The headless window, checking everything the parser hands it.
class CheckingWindow : public HeadlessWindow {
public:
    using HeadlessWindow::HeadlessWindow;

    // A dump line is hex pairs, each followed by a blank, at most a frame buffer's worth,
    // and a CR LF; the hexdump only ever grows by such lines.
    void AppendHexdump(std::string_view text) override
    {
        FUZZ_CHECK(text.size() >= 2 && text.ends_with("\r\n"), "dump line without CR LF");
        const std::size_t groups = (text.size() - 2) / 3;
        FUZZ_CHECK(groups * 3 + 2 == text.size() && groups <= ReceiverLogParser::kFrameBufferSize,
            "dump line of " + std::to_string(text.size()) + " characters");
        for (std::size_t i = 0; i < groups; ++i) {
            const std::string_view group = text.substr(3 * i, 3);
            FUZZ_CHECK(group.find_first_not_of("0123456789ABCDEF") == 2 && group[2] == ' ',
                "dump group '" + std::string(group) + "'");
        }
        HeadlessWindow::AppendHexdump(text);
    }
    void Yield() override { ++yields; }
    void SelectChannel(int channel) override
    {
        FUZZ_CHECK(channel == 0, "the parser selected channel " + std::to_string(channel));
        HeadlessWindow::SelectChannel(channel);
    }

    std::uint64_t yields = 0;
};

constexpr std::array<std::size_t, 8> kBlockSizes = {1, 2, 3, 5, 16, 64, 511, 1 << 20};

// The lines a splitter cuts a text into, handed over in blocks of `blockSize`.
std::vector<std::string> Lines(std::string_view text, std::size_t blockSize, bool lfEndsLine)
{
    std::vector<std::string> lines;
    LineSplitter splitter(lfEndsLine);
    const auto keep = [&lines](std::string_view line) { lines.emplace_back(line); };
    for (std::size_t at = 0; at < text.size(); at += blockSize)
        splitter.Feed(text.substr(at, blockSize), keep);
    splitter.Finish(keep);
    return lines;
}

void Parse(const std::vector<std::string>& lines, Model& model, WindowPort& window)
{
    ReceiverLogParser parser(model, window);
    for (const std::string& line : lines)
        parser.ParseLine(line);
    parser.Finish();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::uint8_t mode = data[0];
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    const bool lfEndsLine = (mode & 1) != 0;
    const std::size_t blockSize = kBlockSizes[(mode >> 1) % kBlockSizes.size()];

    // The text in blocks gives the very lines of the whole text; the parser sees nothing
    // but those lines, so its result cannot depend on how the file was read.
    const std::vector<std::string> lines = Lines(text, text.size() + 1, lfEndsLine);
    FUZZ_CHECK(Lines(text, blockSize, lfEndsLine) == lines,
        "block size " + std::to_string(blockSize) + " changed the lines");
    if (!lfEndsLine) {
        FUZZ_CHECK(Lines(text, 1, false) == lines, "single bytes changed the lines");
    }

    Model& model = FreshModel();
    CheckingWindow window(model);
    if (lfEndsLine)
        Parse(lines, model, window);
    else
        ParseReceiverText(text, model, window);
    FUZZ_CHECK_EMPTY(ModelViolation(model));
    FUZZ_CHECK(model.currentTimestamp.size() <= ReceiverLogParser::kMaxTimestampLength,
        "a time stamp of " + std::to_string(model.currentTimestamp.size()) + " characters");
    FUZZ_CHECK(window.yields == lines.size(), "not one yield per line");
    FUZZ_CHECK(window.counterText.starts_with("#"), "no counter text");

    // Opening the same log again appends: no counter goes down and the hexdump only grows.
    const std::array<std::uint64_t, 4> counts
        = {model.wodCount(), model.transceiverCount(), model.ebn0Count(), model.beaconCount()};
    const std::string hexdump = window.hexdump;
    Parse(lines, model, window);
    const std::array<std::uint64_t, 4> now
        = {model.wodCount(), model.transceiverCount(), model.ebn0Count(), model.beaconCount()};
    for (std::size_t i = 0; i < now.size(); ++i)
        FUZZ_CHECK(now[i] >= counts[i], "a counter went down");
    FUZZ_CHECK(window.hexdump.starts_with(hexdump), "the hexdump lost text");
    FUZZ_CHECK_EMPTY(ModelViolation(model));
    return 0;
}
