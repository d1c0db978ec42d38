// SPDX-License-Identifier: ISC
// The receiver log parser over any text in memory. The first byte chooses how the text is cut
// into blocks and whether a lone LF ends a line; the rest is the log.
#include "fuzz/fresh_model.h"
#include "fuzz/fuzz_check.h"
#include "ingest/line_splitter.h"
#include "ingest/parser.h"
#include "present/headless_window.h"
#include "present/hexdump_text.h"
#include "support/model_checks.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

using namespace quillmoor;
using namespace quillmoor::testing_support;

namespace {

// The headless window, checking everything the parser hands it.
class CheckingWindow : public present::HeadlessWindow {
public:
    using present::HeadlessWindow::HeadlessWindow;

    // A captured frame is at most a frame buffer's worth, and its dump line is hex pairs,
    // each followed by a blank, and a CR LF; the hexdump only ever grows by such lines.
    void AppendFrame(std::span<const std::uint8_t> frame) override
    {
        std::string line;
        present::AppendHexdumpLine(line, frame);
        const std::string_view text = line;
        FUZZ_CHECK(text.size() >= 2 && text.ends_with("\r\n"), "dump line without CR LF");
        const std::size_t groups = (text.size() - 2) / 3;
        FUZZ_CHECK(
            groups * 3 + 2 == text.size() && groups <= ingest::ReceiverLogParser::kFrameBufferSize,
            "dump line of " + std::to_string(text.size()) + " characters");
        for (std::size_t i = 0; i < groups; ++i) {
            const std::string_view group = text.substr(3 * i, 3);
            FUZZ_CHECK(group.find_first_not_of("0123456789ABCDEF") == 2 && group[2] == ' ',
                "dump group '" + std::string(group) + "'");
        }
        present::HeadlessWindow::AppendFrame(frame);
    }
    void Yield() override { ++yields; }
    void SelectChannel(int channel) override
    {
        FUZZ_CHECK(channel == 0, "the parser selected channel " + std::to_string(channel));
        present::HeadlessWindow::SelectChannel(channel);
    }

    std::uint64_t yields = 0;
};

constexpr std::array<std::size_t, 9> kBlockSizes = {1, 2, 3, 5, 16, 63, 64, 511, 1 << 20};

// One line as the splitter hands it over, with the marks it found for it.
struct MarkedLine {
    std::string text;
    ingest::LineMarks marks;
};

// The lines a splitter cuts a text into, handed over in blocks of `blockSize`.
std::vector<MarkedLine> Lines(std::string_view text, std::size_t blockSize, bool lfEndsLine)
{
    std::vector<MarkedLine> lines;
    ingest::LineSplitter splitter(lfEndsLine);
    const auto keep = [&lines](std::string_view line, const ingest::LineMarks& marks) {
        lines.push_back({std::string(line), marks});
    };
    for (std::size_t at = 0; at < text.size(); at += blockSize)
        splitter.Feed(text.substr(at, blockSize), keep);
    splitter.Finish(keep);
    return lines;
}

// The marks of a line worked out byte by byte: only lines of up to 64 bytes have them.
ingest::LineMarks PlainMarks(std::string_view line)
{
    ingest::LineMarks marks;
    if (line.size() > ingest::LineMarks::kMostBytes)
        return marks;
    marks.complete = true;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const std::uint64_t bit = std::uint64_t {1} << i;
        marks.equals |= line[i] == '=' ? bit : 0;
        marks.stars |= line[i] == '*' ? bit : 0;
        marks.capitalA |= line[i] == 'A' ? bit : 0;
        marks.lowerP |= line[i] == 'p' ? bit : 0;
    }
    return marks;
}

bool SameMarks(const ingest::LineMarks& a, const ingest::LineMarks& b)
{
    return a.complete == b.complete && a.equals == b.equals && a.stars == b.stars
        && a.capitalA == b.capitalA && a.lowerP == b.lowerP;
}

// The splitter's word on a line: a quiet line holds none of the tested texts, and any other
// has the marks a plain look finds.
bool FitsTheLine(const ingest::LineMarks& marks, std::string_view line)
{
    if (marks.quiet) {
        for (const std::string_view tested : ingest::kTestedTexts) {
            if (line.find(tested) != std::string_view::npos)
                return false;
        }
        return true;
    }
    return SameMarks(marks, PlainMarks(line));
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

    // However the text falls into blocks, the splitter gives the same lines, each with the
    // marks a plain byte-by-byte look finds (and every scan of a line agrees on them).
    const std::vector<MarkedLine> lines = Lines(text, text.size() + 1, lfEndsLine);
    const std::vector<MarkedLine> inBlocks = Lines(text, blockSize, lfEndsLine);
    FUZZ_CHECK(inBlocks.size() == lines.size(),
        "block size " + std::to_string(blockSize) + " gave " + std::to_string(inBlocks.size())
            + " lines, not " + std::to_string(lines.size()));
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const ingest::LineMarks plain = PlainMarks(lines[i].text);
        FUZZ_CHECK(
            inBlocks[i].text == lines[i].text, "line " + std::to_string(i) + " differs in blocks");
        FUZZ_CHECK(
            FitsTheLine(lines[i].marks, lines[i].text), "marks of line " + std::to_string(i));
        FUZZ_CHECK(FitsTheLine(inBlocks[i].marks, lines[i].text),
            "marks of line " + std::to_string(i) + " in blocks");
        FUZZ_CHECK(SameMarks(ingest::ScanLineMarks(lines[i].text), plain),
            "scanned marks of line " + std::to_string(i));
    }

    // The reference: every line searched whole, as with no marks at all.
    model::Model& reference = FreshModel(0);
    CheckingWindow referenceWindow(reference);
    {
        ingest::ReceiverLogParser parser(reference, referenceWindow);
        for (const MarkedLine& line : lines)
            parser.ParseLine(line.text, ingest::LineMarks {});
        parser.Finish();
    }
    FUZZ_CHECK_EMPTY(ModelViolation(reference));
    FUZZ_CHECK_EMPTY(WindowViolation(referenceWindow));
    FUZZ_CHECK(reference.currentTimestamp.size() <= ingest::ReceiverLogParser::kMaxTimestampLength,
        "a time stamp of " + std::to_string(reference.currentTimestamp.size()) + " characters");
    FUZZ_CHECK(referenceWindow.yields == lines.size(), "not one yield per line");
    FUZZ_CHECK(referenceWindow.counterText.starts_with("#"), "no counter text");

    // The parse as the program runs it, with the splitter's marks, gives the very same.
    model::Model& model = FreshModel(1);
    CheckingWindow window(model);
    if (lfEndsLine) {
        ingest::ReceiverLogParser parser(model, window);
        for (const MarkedLine& line : inBlocks)
            parser.ParseLine(line.text, line.marks);
        parser.Finish();
    } else {
        ingest::ParseReceiverText(text, model, window);
    }
    FUZZ_CHECK_EMPTY(ModelDifference(reference, model));
    FUZZ_CHECK_EMPTY(WindowDifference(referenceWindow, window));

    // Lines read as lines of megabytes are: never copied, searched in pieces that cut every
    // text somewhere. The very same again.
    {
        model::Model& pieces = FreshModel(2);
        CheckingWindow piecesWindow(pieces);
        ingest::ReceiverLogParser parser(pieces, piecesWindow);
        parser.SetLongLines({static_cast<std::size_t>(mode >> 5),
            static_cast<std::size_t>(1 + (mode >> 4 & 1) * 6)});
        for (const MarkedLine& line : lines)
            parser.ParseLine(line.text, line.marks);
        parser.Finish();
        FUZZ_CHECK_EMPTY(ModelDifference(reference, pieces));
        FUZZ_CHECK_EMPTY(WindowDifference(referenceWindow, piecesWindow));
    }

    // Opening the same log again appends: no counter goes down and the hexdump only grows.
    const std::array<std::uint64_t, 4> counts
        = {model.wodCount(), model.transceiverCount(), model.ebn0Count(), model.beaconCount()};
    const std::string hexdump = window.Hexdump();
    ingest::ParseReceiverText(text, model, window);
    const std::array<std::uint64_t, 4> now
        = {model.wodCount(), model.transceiverCount(), model.ebn0Count(), model.beaconCount()};
    for (std::size_t i = 0; i < now.size(); ++i)
        FUZZ_CHECK(now[i] >= counts[i], "a counter went down");
    FUZZ_CHECK(window.Hexdump().starts_with(hexdump), "the hexdump lost text");
    FUZZ_CHECK_EMPTY(ModelViolation(model));
    FUZZ_CHECK_EMPTY(WindowViolation(window));
    return 0;
}
