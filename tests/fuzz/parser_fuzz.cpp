// SPDX-License-Identifier: ISC
// The receiver log parser over any text in memory. The first byte chooses how the text is cut
// into blocks and whether a lone LF ends a line; the rest is the log.
#include "cli/headless_window.h"
#include "fuzz/fuzz_check.h"
#include "ingest/line_splitter.h"
#include "ingest/parser.h"
#include "support/model_checks.h"

#include <array>
#include <memory>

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

struct Session {
    Model model;
    CheckingWindow window {model};
};

constexpr std::array<std::size_t, 8> kBlockSizes = {1, 2, 3, 5, 16, 64, 511, 1 << 20};

void ParseInBlocks(std::string_view text, std::size_t blockSize, bool lfEndsLine, Session& session)
{
    ReceiverLogParser parser(session.model, session.window);
    LineSplitter splitter(lfEndsLine);
    const auto onLine = [&parser](std::string_view line) { parser.ParseLine(line); };
    for (std::size_t at = 0; at < text.size(); at += blockSize)
        splitter.Feed(text.substr(at, blockSize), onLine);
    splitter.Finish(onLine);
    parser.Finish();
}

// Counters only grow; the hexdump only grows, by appending.
void CheckGrowth(
    const Session& before, const std::array<std::uint64_t, 4>& counts, const std::string& hexdump)
{
    const Model& model = before.model;
    const std::array<std::uint64_t, 4> now
        = {model.wodCount(), model.transceiverCount(), model.ebn0Count(), model.beaconCount()};
    for (std::size_t i = 0; i < now.size(); ++i)
        FUZZ_CHECK(now[i] >= counts[i], "a counter went down");
    FUZZ_CHECK(before.window.hexdump.starts_with(hexdump), "the hexdump lost text");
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

    // The whole text at once, then checked.
    auto whole = std::make_unique<Session>();
    if (lfEndsLine)
        ParseInBlocks(text, text.size() + 1, true, *whole);
    else
        ParseReceiverText(text, whole->model, whole->window);
    FUZZ_CHECK_EMPTY(ModelViolation(whole->model));
    FUZZ_CHECK(whole->window.counterText.starts_with("#"), "no counter text");

    // The same text in blocks gives the very same result.
    auto blocks = std::make_unique<Session>();
    ParseInBlocks(text, blockSize, lfEndsLine, *blocks);
    FUZZ_CHECK_EMPTY(ModelDifference(whole->model, blocks->model));
    FUZZ_CHECK_EMPTY(WindowDifference(whole->window, blocks->window));
    FUZZ_CHECK(whole->window.yields == blocks->window.yields, "the line counts differ");

    // Opening the same log again appends: no counter goes down and the hexdump only grows.
    const std::array<std::uint64_t, 4> counts = {whole->model.wodCount(),
        whole->model.transceiverCount(), whole->model.ebn0Count(), whole->model.beaconCount()};
    const std::string hexdump = whole->window.hexdump;
    ParseReceiverText(text, whole->model, whole->window);
    CheckGrowth(*whole, counts, hexdump);
    FUZZ_CHECK_EMPTY(ModelViolation(whole->model));
    return 0;
}
