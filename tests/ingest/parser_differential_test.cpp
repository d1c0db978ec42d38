// SPDX-License-Identifier: ISC
// The parser's fast paths against a literal reading of the line tests: both parse the same
// generated logs (realistic blocks, frames and time stamps mixed with malformed and long
// lines), and every store, counter, time stamp, the hexdump and the message must agree.
#include "base/numbers.h"
#include "ingest/line_splitter.h"
#include "ingest/parser.h"
#include "model/catalogue.h"
#include "present/headless_window.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <vector>

namespace quillmoor {
namespace {

// Plain substring test; every line check in the reference parser goes through it, so a key or
// header matches at any column.
bool Has(const std::string& line, std::string_view text)
{
    return line.find(text) != std::string::npos;
}

// Removes every copy of text, searching again from the start after each erase, so copies formed by
// the join are removed too: removing "ab" from "aabb" leaves "ab" and then "".
std::string WithoutAll(std::string line, std::string_view text)
{
    for (std::size_t at; (at = line.find(text)) != std::string::npos;)
        line.erase(at, text.size());
    return line;
}

// Trims spaces only, not tabs; a text of nothing but spaces gives "". Example: "  4.25 " gives
// "4.25".
std::string TrimBlanks(const std::string& text)
{
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    // The length runs from the first to the last non-space character, inclusive.
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Every line test in its order, written as plainly as it reads, with no shortcut.
struct ReferenceParser {
    explicit ReferenceParser(model::Model& model)
        : model(model)
    {
    }

    // Every test below runs on the same line in this order, and later tests see what earlier ones
    // changed. That includes the model's time stamp and section, and the commas that the Eb/N0
    // test turns into dots in this local copy.
    void Line(std::string line)
    {
        // Time stamps from lines are kept to their first 256 characters.
        if (line.substr(0, 4) == "2018")
            model.currentTimestamp = line.substr(0, line.find(',')).substr(0, 256);
        // "**** ASM found at: " is 19 characters, so the next eight are the time: "**** ASM found
        // at: 11:48:47" gives "11:48:47". A line of 19 characters or fewer clears the stamp.
        if (Has(line, "ASM found at"))
            model.currentTimestamp = line.size() > 19 ? line.substr(19, 8) : "";
        if (Has(line, "Estimated Eb/N0 =")) {
            // The record is opened, and stamped with the current time stamp, even when no number
            // follows.
            model.ebn0Store.Open(model.currentTimestamp);
            // Lets a decimal comma read as a point ("4,25" gives 4.25). The change stays in the
            // line for every later test in this call.
            std::replace(line.begin(), line.end(), ',', '.');
            const std::optional<double> value
                = base::LeadingNumber(TrimBlanks(WithoutAll(line, "Estimated Eb/N0 =")));
            // No value is stored when the store gives no current record or the text holds no
            // number.
            if (model::EbN0Record* record = model.ebn0Store.Current(); record && value)
                record->value = *value;
        }
        if (Has(line, "pdu_length")) {
            // The number is read from column 13, the length of "pdu_length = ", wherever the key
            // itself stands in the line.
            if (const std::optional<double> value
                = base::LeadingNumber(line.size() > 13 ? line.substr(13) : "")) {
                const double rounded = base::RoundHalfEven(*value);
                // Half-way values round to even (2.5 gives 2). A value outside the int16 range
                // leaves the previous frame length in place.
                if (rounded >= -32768 && rounded <= 32767)
                    frameLength = static_cast<std::int16_t>(rounded);
            }
        }
        // A line starting "201" with ':' at index 13 replaces the stamp whole, after the "2018"
        // test above. "2018/10/10 12:34:56, az = 1.00" therefore ends up with its commas.
        if (line.size() >= 14 && line.substr(0, 3) == "201" && line[13] == ':')
            model.currentTimestamp = line.substr(0, 256);
        if (line.substr(0, 2) == "00")
            HexDump(line);
        // Any line holding 33 stars, longer runs included, appends the current frame:
        // min(frameLength, 513) bytes and then CR LF. A zero or negative length appends only the
        // CR LF.
        if (Has(line, std::string(33, '*'))) {
            for (int i = 0; i < std::min<int>(frameLength, 513); ++i)
                hexdump += base::HexByte(buffer[static_cast<std::size_t>(i)]) + " ";
            hexdump += "\r\n";
        }
        if (Has(line, "**** DSLWP WOD")) {
            model.wodStore.Open(model.currentTimestamp);
            model.currentSection = "T1";
        }
        // WOD keys are the channels below kFirstTransceiverChannel. They apply only while the
        // section is "T1".
        Keys(line, "T1", 0, model::kFirstTransceiverChannel, model.wodStore);
        if (Has(line, "**** DSLWP V/U Transceiver 1 Telemetry")) {
            model.transceiverStore.Open(model.currentTimestamp);
            model.currentSection = "T2";
        }
        Keys(line, "T2", model::kFirstTransceiverChannel, model::kKeyedChannelCount,
            model.transceiverStore);
        // Only in the transceiver section. Every "message =" is removed, blanks are trimmed and
        // all quotes are dropped: "message =\"a\"b\"message =\"" gives "ab".
        if (model.currentSection == "T2" && Has(line, "message =")) {
            message = TrimBlanks(WithoutAll(line, "message ="));
            std::erase(message, '"');
            messages.push_back(message);
        }
    }

    void HexDump(const std::string& line)
    {
        // Splits at single spaces, so two spaces in a row give an empty field. The list starts
        // with one field, so an empty line still has field 0.
        std::vector<std::string> fields(1);
        for (const char c : line) {
            if (c == ' ')
                fields.emplace_back();
            else
                fields.back() += c;
        }
        // Field 0 is the offset with its colons removed, read as hexadecimal. "0010:" gives 16.
        std::string first = fields[0];
        std::erase(first, ':');
        const std::int64_t offset = base::HexTextValue(first);
        // Up to 16 byte fields follow the offset. Byte k goes to offset + k only if its value is
        // 0..255 and the index is 0..512. Example: "1ff" is 511 and is skipped.
        for (std::size_t k = 0; k < 16 && k + 1 < fields.size(); ++k) {
            const std::int32_t value = base::HexTextValue(fields[k + 1]);
            const std::int64_t index = offset + static_cast<std::int64_t>(k);
            if (value >= 0 && value <= 255 && index >= 0 && index <= 512)
                buffer[static_cast<std::size_t>(index)] = static_cast<std::uint8_t>(value);
        }
    }

    // Reads every channel in [first, end) whose key the line holds, while the model is in the
    // given section. A line can therefore set several channels.
    void Keys(const std::string& line, std::string_view section, int first, int end,
        model::RecordStore<model::TelemetryRecord>& store)
    {
        for (int channel = first; channel < end; ++channel) {
            const model::Channel& row = model::Catalogue()[static_cast<std::size_t>(channel)];
            if (model.currentSection != section || !Has(line, row.key))
                continue;
            // The reading is the line with every copy of the key removed and then trimmed. Any
            // text before the key stays in front of the number.
            const std::string rest = TrimBlanks(WithoutAll(line, row.key));
            bool failed = false;
            std::optional<double> raw = base::CHexNumber(rest, failed);
            // The plain decimal reading is tried only when the hexadecimal reading neither gave a
            // value nor reported a failure.
            if (!raw && !failed)
                raw = base::LeadingNumber(rest);
            model::TelemetryRecord* record = store.Current();
            // With no number or no open record, the slot keeps its earlier value.
            if (!raw || !record)
                continue;
            // Convert can refuse a raw value; the slot then keeps its earlier value too.
            if (const std::optional<double> value = model::Convert(row.conversion, *raw))
                record->slots[static_cast<std::size_t>(channel)] = *value;
        }
    }

    // Splits the text at CR only, and a CR LF counts as one end, so a lone LF stays inside the
    // line. Example: "a\rb" gives "a" and "b"; "x\r" gives only "x".
    void Text(std::string_view text)
    {
        std::string line;
        std::size_t lines = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] != '\r') {
                line += text[i];
                continue;
            }
            Line(line);
            ++lines;
            line.clear();
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        }
        // A tail without a CR is parsed if it is non-empty. A text with no CR at all is also
        // parsed once, so an empty text still reads one empty line.
        if (!line.empty() || lines == 0)
            Line(line);
    }

    model::Model& model;
    std::string hexdump;
    std::string message;
    std::vector<std::string> messages; // every message set, in order
    // Indices 0..512, matching the bound in HexDump.
    std::array<std::uint8_t, 513> buffer {};
    // Starts at 0, so a frame closed before any pdu_length line dumps only CR LF.
    std::int16_t frameLength = 0;
};

// Random receiver log lines: the real line classes with random values, and the ways they go
// wrong, placed at random columns so that they straddle every boundary a fast path may have.
class LogWriter {
public:
    // The generator is seeded, so a seed repeats its text with the same standard library.
    explicit LogWriter(unsigned seed)
        : random_(seed)
    {
    }

    std::string Text(int lines)
    {
        std::string text;
        for (int i = 0; i < lines; ++i) {
            text += Line();
            // About one line end in 41 is a lone CR and one is a lone LF. A lone LF joins two
            // generated lines for a reader that ends lines only at CR.
            const int end = Pick(0, 40);
            text += end == 0 ? "\r" : end == 1 ? "\n" : "\r\n";
        }
        return text;
    }

private:
    // Both bounds are inclusive.
    int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
    // Pick(0, 99) < percent, so Chance(10) is true for 10 of the 100 values.
    bool Chance(int percent) { return Pick(0, 99) < percent; }
    template <std::size_t N> std::string_view OneOf(const std::string_view (&options)[N])
    {
        return options[static_cast<std::size_t>(Pick(0, static_cast<int>(N) - 1))];
    }

    std::string Noise(int length)
    {
        // sizeof counts the terminating NUL, hence the - 2 below to reach the last real character.
        // In 2% of cases any byte from 1 to 255 is used instead, never NUL.
        static constexpr char kChars[] = " =*:,.-+0123456789abcdefxXhHApEe\t\"_";
        std::string text;
        for (int i = 0; i < length; ++i)
            text += Chance(2) ? static_cast<char>(Pick(1, 255))
                              : kChars[Pick(0, static_cast<int>(sizeof kChars) - 2)];
        return text;
    }

    std::string Number()
    {
        static constexpr std::string_view kOdd[] = {"", "-", "0x", "0x1f", "0X1F (31)",
            "0xffffffe5", "0x123456789", "0x000000001", "&H1F", "&h", "1e5", "1E-3", "1d2", "2e",
            "1e999", "4,25", "-0", "0.", ".5", "--1", "+7", "1 2", "12345678901234567890", "0.1e1",
            "3.14159265358979323846", "9007199254740993", "1.5 (3)", " 42", "7\t8", "x"};
        switch (Pick(0, 4)) {
        case 0:
            return std::to_string(Pick(-100000, 100000));
        case 1:
            return std::to_string(Pick(-1000, 1000)) + "." + std::to_string(Pick(0, 999999));
        case 2: {
            char text[16];
            std::snprintf(text, sizeof text, "0x%02x", Pick(0, 255));
            return text;
        }
        case 3:
            return std::to_string(Pick(0, 2147483647));
        default:
            return std::string(OneOf(kOdd));
        }
    }

    std::string KeyLine()
    {
        // The key is drawn from both sections' channels, so many key lines fall outside the
        // section that is open.
        const model::Channel& row
            = model::Catalogue()[static_cast<std::size_t>(Pick(0, model::kKeyedChannelCount - 1))];
        std::string line = Chance(80) ? "" : Noise(Pick(0, 6));
        // One key line in ten has no space between key and number. Another one in ten chains a
        // further key line onto the same line, possibly again and again.
        line += std::string(row.key) + (Chance(90) ? " " : "") + Number();
        if (Chance(10))
            line += " " + KeyLine();
        return line;
    }

    std::string HexDumpLine()
    {
        char offset[8];
        // Gives "00" with two hexadecimal digits and a colon, the second digit usually 0. Example:
        // "0030:". The buffer holds those five characters and the NUL.
        std::snprintf(offset, sizeof offset, "00%x%x:", Pick(0, 15), Chance(90) ? 0 : Pick(0, 15));
        // One time in twenty the offset is replaced by "00" and noise.
        std::string line = Chance(95) ? offset : "00" + Noise(Pick(0, 4));
        const int bytes = Chance(80) ? 16 : Pick(0, 20);
        for (int i = 0; i < bytes; ++i) {
            char byte[8];
            std::snprintf(byte, sizeof byte, Chance(50) ? "%02x" : "%02X", Pick(0, 255));
            // A doubled space makes an empty byte field. Noise in place of a byte tests the value
            // range check.
            line += Chance(97) ? " " : "  ";
            line += Chance(97) ? std::string(byte) : Noise(Pick(0, 4));
        }
        if (Chance(80))
            line += " ";
        return line;
    }

    std::string Line()
    {
        static constexpr std::string_view kHeaders[] = {"**** DSLWP WOD",
            "**** DSLWP V/U Transceiver 1 Telemetry", "*********************************",
            "***********************************", "********************************",
            "**** DSLWP WO", "* MESSAGE DEBUG PRINT PDU VERBOSE *", "**** TM Frame Header"};
        const std::string pad = Chance(85) ? "" : Noise(Pick(0, 300));
        // Sixteen cases; cases 0-3 give key lines, so a quarter of the lines carry keys.
        switch (Pick(0, 15)) {
        case 0:
        case 1:
        case 2:
        case 3:
            return pad + KeyLine();
        case 4:
        case 5:
            return HexDumpLine();
        case 6:
            return pad + std::string(OneOf(kHeaders)) + (Chance(20) ? Noise(Pick(0, 40)) : "");
        case 7:
            return pad + "pdu_length = " + (Chance(80) ? std::to_string(Pick(-10, 600)) : Number());
        case 8:
            // "2018-10-10 12:" has ':' at index 13, so the first form passes the date test at
            // column 13. The second form has a comma and an Eb/N0-free suffix with a number.
            return Chance(50) ? "2018-10-10 12:" + std::to_string(Pick(10, 59)) + ":00 UTC"
                              : "2018/10/10 12:00:37, az = " + Number() + ", el = 3";
        case 9:
            // The number is cut to 0-9 characters, so the line length falls around the
            // 19-character limit of the ASM test.
            return pad
                + "**** ASM found at: " + std::to_string(Pick(0, 99999)).substr(0, Pick(0, 9));
        case 10:
            return pad + "Estimated Eb/N0 = " + Number() + (Chance(10) ? " Estimated Eb/N0 =" : "");
        case 11:
            return pad + "message = \"" + Noise(Pick(0, 12)) + "\""
                + (Chance(10) ? "message =" : "")
                + (Chance(20) ? " Estimated Eb/N0 = " + Number() : "");
        case 12:
            // "201" plus noise probes the column-13 ':' test with lines that often fail it.
            return "201" + Noise(Pick(0, 30));
        case 13:
            return Noise(Pick(0, 400));
        case 14:
            // Lines run together, as in a log whose line ends were not taken as such: an
            // Eb/N0 reading's commas then meet keys, frame lengths and messages in one line.
            return Line() + (Chance(50) ? " " : "\n") + Line();
        default:
            // 200-700 noise characters put the key far past the short lines and small pieces of
            // the long-line limits.
            return Noise(Pick(200, 700)) + KeyLine();
        }
    }

    std::mt19937 random_;
};

void ExpectSameStore(const model::RecordStore<model::TelemetryRecord>& fast,
    const model::RecordStore<model::TelemetryRecord>& reference, const char* name)
{
    ASSERT_EQ(fast.Count(), reference.Count()) << name;
    // Checks every index from 0 to kStoreCapacity inclusive, so index 0 and any slot past the kept
    // records must agree too. memcmp compares the bits, so -0.0 against 0.0 or differing NaNs
    // count as a difference.
    for (std::int64_t i = 0; i <= static_cast<std::int64_t>(model::kStoreCapacity); ++i) {
        const model::TelemetryRecord& a = *fast.Read(i);
        const model::TelemetryRecord& b = *reference.Read(i);
        ASSERT_EQ(a.timestamp, b.timestamp) << name << " record " << i;
        for (std::size_t slot = 0; slot < a.slots.size(); ++slot)
            ASSERT_EQ(std::memcmp(&a.slots[slot], &b.slots[slot], sizeof(double)), 0)
                << name << " record " << i << " slot " << slot << ": " << a.slots[slot]
                << " != " << b.slots[slot];
    }
}

// The headless window, keeping every message it was given.
struct MessageKeepingWindow : present::HeadlessWindow {
    using present::HeadlessWindow::HeadlessWindow;
    // The base call runs first, so the pushed message is the one that call left in the window.
    void SetMessage(std::string_view text) override
    {
        present::HeadlessWindow::SetMessage(text);
        messages.push_back(message);
    }
    // Both ways of setting a message are recorded, so the full sequence can be compared with the
    // reference's.
    void TakeMessage(std::string&& text) override
    {
        present::HeadlessWindow::TakeMessage(std::move(text));
        messages.push_back(message);
    }
    std::vector<std::string> messages;
};

// The usual limits, and small ones that send the generated lines through the ways a line of
// megabytes is read: never copied, searched in pieces that cut every text somewhere.
class ParserAgainstLiteralTests
    : public ::testing::TestWithParam<ingest::ReceiverLogParser::LongLines> { };

INSTANTIATE_TEST_SUITE_P(LongLineLimits, ParserAgainstLiteralTests,
    ::testing::Values(ingest::ReceiverLogParser::LongLines {},
        ingest::ReceiverLogParser::LongLines {0, 1}, ingest::ReceiverLogParser::LongLines {8, 7},
        ingest::ReceiverLogParser::LongLines {16, 64},
        ingest::ReceiverLogParser::LongLines {300, 100}),
    [](const ::testing::TestParamInfo<ingest::ReceiverLogParser::LongLines>& info) {
        // Names each instance by its two limits. Example: {8, 7} gives "copy8piece7".
        return "copy" + std::to_string(info.param.copyUpTo) + "piece"
            + std::to_string(info.param.piece);
    });

TEST_P(ParserAgainstLiteralTests, FastPathsReadEveryLineAsTheLiteralTestsDo)
{
    // The last seeds start near the stores' capacity, so that blocks go on past it.
    std::string nearlyFull;
    // 990 pairs of headers fill both stores close to kStoreCapacity before the random text starts.
    for (int i = 0; i < 990; ++i)
        nearlyFull += "**** DSLWP WOD\r\n**** DSLWP V/U Transceiver 1 Telemetry\r\n";
    for (unsigned seed = 1; seed <= 8; ++seed) {
        const std::string text = (seed > 6 ? nearlyFull : "") + LogWriter(seed).Text(6000);
        auto fastModel = std::make_unique<model::Model>();
        auto referenceModel = std::make_unique<model::Model>();
        MessageKeepingWindow window(*fastModel);
        // The fast parser writes into fastModel through the window. The reference writes into its
        // own model, so the two never share state.
        ingest::ParseReceiverText(text, *fastModel, window, GetParam());
        ReferenceParser reference(*referenceModel);
        reference.Text(text);

        SCOPED_TRACE("seed " + std::to_string(seed));
        ExpectSameStore(fastModel->wodStore, referenceModel->wodStore, "WOD");
        ExpectSameStore(fastModel->transceiverStore, referenceModel->transceiverStore, "V/U");
        ASSERT_EQ(fastModel->ebn0Count(), referenceModel->ebn0Count());
        // Compared for the same inclusive range and by bits, as in ExpectSameStore.
        for (std::int64_t i = 0; i <= static_cast<std::int64_t>(model::kStoreCapacity); ++i) {
            const model::EbN0Record& a = *fastModel->ebn0Store.Read(i);
            const model::EbN0Record& b = *referenceModel->ebn0Store.Read(i);
            ASSERT_EQ(a.timestamp, b.timestamp) << "Eb/N0 record " << i;
            ASSERT_EQ(std::memcmp(&a.value, &b.value, sizeof(double)), 0) << "Eb/N0 record " << i;
        }
        EXPECT_EQ(fastModel->currentTimestamp, referenceModel->currentTimestamp);
        EXPECT_EQ(fastModel->currentSection, referenceModel->currentSection);
        EXPECT_EQ(window.message, reference.message);
        EXPECT_EQ(window.messages, reference.messages);
        EXPECT_EQ(window.Hexdump(), reference.hexdump);
        // The generator really reached the interesting cases.
        EXPECT_GT(referenceModel->wodCount(), 20u);
        EXPECT_GT(referenceModel->transceiverCount(), 20u);
        // Each dumped frame ends with one LF, so this counts frames.
        EXPECT_GT(std::count(reference.hexdump.begin(), reference.hexdump.end(), '\n'), 50);
    }
}

// The splitter tells most lines quiet from its pass over the block, and finds the marks of
// the others: a quiet line must hold none of the tested texts, and the marks must be what a
// scan of the line alone finds, whatever the block sizes and line lengths.
TEST(ParserDifferential, SplitterMarksAreThoseOfTheLineAlone)
{
    // Splits the text at each block size and then compares the splitter's marks with a scan of
    // each line alone.
    std::string text = LogWriter(3).Text(4000);
    // Tested texts at the ends of lines and windows, and probes that look past a line's end.
    for (std::size_t pad = 0; pad < 70; ++pad) {
        // Each tested text ends a line of pad 'x's for every pad from 0 to 69, so it ends at every
        // column. It is followed by a short "E" line and an '=' line, for probes that read past a
        // line's end.
        for (const std::string_view tested : ingest::kTestedTexts)
            text += std::string(pad, 'x') + std::string(tested) + "\r\nE\r\n"
                + std::string(pad, '=') + "\r\n";
    }
    for (bool lfEndsLine : {false, true}) {
        // Sizes of 7, 64 and 100 cut lines and windows at many points; text.size() gives one
        // block.
        for (std::size_t block :
            {std::size_t {7}, std::size_t {64}, std::size_t {100}, text.size()}) {
            ingest::LineSplitter splitter(lfEndsLine);
            std::size_t lines = 0;
            std::size_t quiet = 0;
            const auto check = [&](std::string_view line, const ingest::LineMarks& marks) {
                ++lines;
                // A quiet line must not hold any tested text anywhere.
                if (marks.quiet) {
                    ++quiet;
                    for (const std::string_view tested : ingest::kTestedTexts)
                        ASSERT_EQ(line.find(tested), std::string_view::npos)
                            << ::testing::PrintToString(std::string(line));
                    return;
                }
                // A line that is not quiet must carry exactly the marks a scan of that line alone
                // finds.
                const ingest::LineMarks alone = ingest::ScanLineMarks(line);
                ASSERT_EQ(marks.complete, alone.complete) << line.size();
                ASSERT_EQ(marks.equals, alone.equals)
                    << ::testing::PrintToString(std::string(line));
                ASSERT_EQ(marks.stars, alone.stars);
                ASSERT_EQ(marks.capitalA, alone.capitalA);
                ASSERT_EQ(marks.lowerP, alone.lowerP);
            };
            // substr clamps the last piece, so it may be shorter than block.
            for (std::size_t at = 0; at < text.size(); at += block)
                splitter.Feed(std::string_view(text).substr(at, block), check);
            splitter.Finish(check);
            EXPECT_GT(lines, 3000u);
            // Most lines of a log take the short way.
            if (block == text.size()) {
                EXPECT_GT(quiet, lines / 2);
            }
        }
    }
}

// The vector scans of a block agree with a byte-by-byte look, wherever the block ends.
TEST(ParserDifferential, WindowScansAgreeWithTheBytes)
{
    std::mt19937_64 random(5);
    // The alphabet has the characters the scans look for, plus CR, LF and filler, so every mask
    // bit is often set.
    const std::string alphabet = "AEpm*=tDh\r\n x";
    std::string bytes(4096, ' ');
    for (int round = 0; round < 200; ++round) {
        for (char& c : bytes)
            c = alphabet[random() % alphabet.size()];
        // Below 4096 and random, so the last window is usually partial.
        const std::size_t available = random() % bytes.size();
        const bool lfEndsLine = round % 2 == 0;
        // One mask per started 64-byte window. Example: 130 bytes give 3 windows.
        std::vector<ingest::ByteMasks> masks((available + 63) / 64);
        ingest::ScanWindows(bytes.data(), available, lfEndsLine, masks);
        for (std::size_t window = 0; window < masks.size(); ++window) {
            // The byte scan gets the bytes left from its window's start, so the last window sees
            // fewer than 64. Example: 130 bytes give 2 bytes for the third window.
            const ingest::ByteMasks plain = ingest::ScanWindowByteByByte(
                bytes.data() + 64 * window, available - 64 * window, lfEndsLine);
            ASSERT_EQ(masks[window].ends, plain.ends) << round << " " << window;
            ASSERT_EQ(masks[window].candidates, plain.candidates) << round << " " << window;
        }
    }
}

// Plain decimals are read by a shortcut; the C library's correctly rounded reading is the
// reference.
TEST(ParserDifferential, PlainDecimalsReadAsTheCLibraryReadsThem)
{
    std::mt19937_64 random(11);
    for (int i = 0; i < 200000; ++i) {
        // Up to 18 digits, more than a double holds exactly, so rounding of long inputs is tested.
        const int digits = static_cast<int>(random() % 18) + 1;
        std::string text = random() % 4 == 0 ? "-" : "";
        for (int d = 0; d < digits; ++d)
            text += static_cast<char>('0' + random() % 10);
        if (random() % 3 != 0 && digits > 1)
            text.insert(text.size() - random() % static_cast<unsigned>(digits), ".");
        const std::optional<double> value
            = base::LeadingNumber(text + (random() % 2 ? "" : " (7)"));
        ASSERT_TRUE(value) << text;
        const double expected = std::strtod(text.c_str(), nullptr);
        // strtod gives -0.0 for "-0"; it is compared as 0.0. The next check then requires a result
        // that is not negative zero.
        ASSERT_EQ(*value, expected == 0 ? 0.0 : expected) << text;
        ASSERT_FALSE(std::signbit(*value) && *value == 0) << text;
    }
}

} // namespace
} // namespace quillmoor
