// SPDX-License-Identifier: ISC
#include "base/numbers.h"
#include "ingest/line_splitter.h"
#include "ingest/log_run.h"
#include "ingest/parser.h"
#include "present/chart_data.h"
#include "present/headless_window.h"
#include "support/read_log.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace quillmoor {
namespace {

// The headless window, counting what the parser asks of it.
class RecordingWindow : public present::HeadlessWindow {
public:
    using present::HeadlessWindow::HeadlessWindow;
    // Counts yields instead of passing them on.
    void Yield() override { ++yields; }
    void SelectChannel(int channel) override
    {
        selections.push_back(channel);
        present::HeadlessWindow::SelectChannel(channel);
    }
    int yields = 0;
    std::vector<int> selections;
};

class ParserTest : public ::testing::Test {
protected:
    // Joins lines with CR LF, as the parser reads them.
    void Parse(std::initializer_list<std::string_view> lines)
    {
        std::string text;
        for (std::string_view line : lines) {
            text += line;
            text += "\r\n";
        }
        ingest::ParseReceiverText(text, model, window);
    }
    const model::TelemetryRecord& Wod(int index) { return *model.wodStore.Read(index); }
    // Read returns a null pointer past the kept records, so these helpers are only used for
    // indices that exist.
    const model::TelemetryRecord& Transceiver(int index)
    {
        return *model.transceiverStore.Read(index);
    }

    model::Model model;
    // Declared after model, so the model it is bound to is constructed first.
    RecordingWindow window {model};
};

TEST_F(ParserTest, FillsAWodBlockWithConvertedValues)
{
    Parse({"2018-10-10 12:34:56 UTC", "**** DSLWP WOD", "v_bus = 2048", "t_pl = 683",
        "sw_flag_1 = 10", "error_q1 = -16384"});
    EXPECT_EQ(model.wodCount(), 1u);
    EXPECT_EQ(model.currentSection, "T1");
    EXPECT_EQ(Wod(1).timestamp, "2018-10-10 12:34:56 UTC");
    // Slot 12 is v_bus as raw * 0.00244 * 6.3894 - 0.005: 2048 gives 31.9236.
    EXPECT_DOUBLE_EQ(Wod(1).slots[12], 31.923598528);
    EXPECT_NEAR(Wod(1).slots[66], 25.00286, 1e-5);
    EXPECT_EQ(Wod(1).slots[17], 10.0);
    EXPECT_NEAR(Wod(1).slots[50], -0.2500152, 1e-7);
    // The end of the text selects channel 0 with the range of the WOD store.
    EXPECT_EQ(window.selections, std::vector<int> {0});
    EXPECT_EQ(window.counterText, "#1 / 1");
}

TEST_F(ParserTest, KeysApplyOnlyInTheirOwnSection)
{
    // The first v_bus comes before any header. WOD keys are then ignored in the transceiver block,
    // and transceiver keys in the WOD block.
    Parse({"v_bus = 2048", "**** DSLWP WOD", "rssi_asm = 500", "seconds_since_epoch = 11",
        "**** DSLWP V/U Transceiver 1 Telemetry", "v_bus = 2048", "rssi_asm = 500",
        "seconds_since_epoch = 22"});
    EXPECT_EQ(Wod(1).slots[12], 0.0);
    EXPECT_EQ(Wod(1).slots[129], 0.0);
    EXPECT_EQ(Wod(1).slots[0], 11.0);
    EXPECT_EQ(Wod(1).slots[133], 0.0);
    EXPECT_EQ(Transceiver(1).slots[12], 0.0);
    EXPECT_EQ(Transceiver(1).slots[129], 500.0);
    EXPECT_EQ(Transceiver(1).slots[133], 22.0);
    EXPECT_EQ(Transceiver(1).slots[0], 0.0);
    // The key lines before any header went nowhere, not even into index 0.
    EXPECT_EQ(model.wodStore.Read(0)->slots[12], 0.0);
}

TEST_F(ParserTest, SectionAndTimestampCarryOverToTheNextFile)
{
    // The second text's v_bus lands in the block opened by the first text. Its new header takes
    // the time stamp read at the end of the first text.
    Parse({"**** DSLWP WOD", "2018-10-10 01:02:03"});
    Parse({"v_bus = 2048", "**** DSLWP WOD"});
    EXPECT_GT(Wod(1).slots[12], 31.0);
    EXPECT_EQ(Wod(1).timestamp, "");
    EXPECT_EQ(Wod(2).timestamp, "2018-10-10 01:02:03");
}

TEST_F(ParserTest, KeysMatchAnywhereAndTextBeforeTheKeyDecides)
{
    Parse({"**** DSLWP WOD", "xv_bus = 2048", "v_bus = 1 v_battery = 2", "V_BUS = 7",
        "v_battery= 9"});
    // "v_bus = 1 v_battery = 2": v_bus reads 1; v_battery reads "v_bus = 1  2", no number.
    EXPECT_DOUBLE_EQ(Wod(1).slots[12], 1 * 0.00244 * 6.3894 - 0.005);
    EXPECT_DOUBLE_EQ(Wod(1).slots[13], 0 * 0.00244 * 6.3617 + 0.0318);
}

TEST_F(ParserTest, ReadsTheReceiversHexadecimalFields)
{
    // 0xffffffe5 reads as the 32-bit value -27, and "0x0a (10)" reads as 10.
    Parse({"**** DSLWP V/U Transceiver 1 Telemetry", "config = 0x05", "t_tx7021 = 0xffffffe5",
        "flag_agc = 0x0a (10)", "rssi_7021 = -95.000000 (109)", "cmd_rf_last_rx = 0x123456789"});
    EXPECT_EQ(Transceiver(1).slots[97], 5.0);
    EXPECT_EQ(Transceiver(1).slots[110], -27.0);
    EXPECT_EQ(Transceiver(1).slots[132], 10.0);
    EXPECT_EQ(Transceiver(1).slots[131], -95.0);
    EXPECT_EQ(Transceiver(1).slots[124], 0.0);
}

TEST_F(ParserTest, FailedReadingsKeepTheSlot)
{
    // "t_pl = 0" is refused by the conversion and "1e999" gives no finite number, so both slots
    // keep their first values.
    Parse({"**** DSLWP WOD", "t_pl = 683", "t_pl = 0", "v_bus = 2048", "v_bus = 1e999"});
    EXPECT_NEAR(Wod(1).slots[66], 25.00286, 1e-5);
    EXPECT_GT(Wod(1).slots[12], 31.0);
}

TEST_F(ParserTest, StoresEbN0ReadingsWithADecimalComma)
{
    // The second ASM line is shorter than 20 characters, so the second reading is stamped "".
    Parse({"**** ASM found at: 11:48:47", "Estimated Eb/N0 = 4,25", "**** ASM found at",
        "Estimated Eb/N0 = 0.299703"});
    ASSERT_EQ(model.ebn0Count(), 2u);
    EXPECT_EQ(model.ebn0Store.Read(1)->value, 4.25);
    EXPECT_EQ(model.ebn0Store.Read(1)->timestamp, "11:48:47");
    EXPECT_EQ(model.ebn0Store.Read(2)->timestamp, "");
    EXPECT_EQ(model.ebn0Store.Read(2)->value, 0.299703);
}

TEST_F(ParserTest, TakesTimeStampsFromTrackingAndDateLines)
{
    Parse({"2018/10/10 12:34:56, az = 1.00, el = 2.00"});
    EXPECT_EQ(model.currentTimestamp, "2018/10/10 12:34:56, az = 1.00, el = 2.00");
    Parse({"2018x, az"});
    EXPECT_EQ(model.currentTimestamp, "2018x");
    Parse({"2019-07-05 12:06:05 something"});
    EXPECT_EQ(model.currentTimestamp, "2019-07-05 12:06:05 something");
    Parse({"2017"});
    EXPECT_EQ(model.currentTimestamp, "2019-07-05 12:06:05 something");
}

TEST_F(ParserTest, CapturesFramesIntoTheHexdump)
{
    // The first frame closes with length 0 and gives only CR LF. The 35-star line holds 33 stars
    // and dumps the frame again. Bytes at 0x10 lie past length 3.
    Parse({"*********************************", "pdu_length = 3", "0000: 8a 01 ff", "0010: 41 42",
        "***********************************", "*********************************"});
    EXPECT_EQ(window.Hexdump(), "\r\n8A 01 FF \r\n8A 01 FF \r\n");
}

TEST_F(ParserTest, EachCapturedFrameKeepsItsBytesAndTheLineThatClosedIt)
{
    Parse({"pdu_length = 2", "0000: 8a 01", "*********************************", "",
        "*********************************"});
    ASSERT_EQ(model.captures.size(), 2u);
    EXPECT_EQ(
        std::vector<std::uint8_t>(model.captures.Bytes(0).begin(), model.captures.Bytes(0).end()),
        (std::vector<std::uint8_t> {0x8A, 0x01}));
    EXPECT_EQ(model.captures.Origin(0).position, 3u);
    EXPECT_EQ(model.captures.Origin(1).position, 5u);
    // A text parsed in memory has no name.
    EXPECT_EQ(model.captures.SourceName(model.captures.Origin(0).source), "");
}

TEST_F(ParserTest, HexDumpOffsetsAndLimits)
{
    // The 0100 line writes byte 256, which is inside the buffer but past length 18.
    Parse({"pdu_length = 18", "0010: 41 42", "0000: 01  03 zz 1ff", "0100: 77",
        "*********************************"});
    // Bytes 16 and 17 come from the 0010 line; "" and "zz" give 0; 1ff is skipped.
    EXPECT_EQ(window.Hexdump(), "01 00 03 00 00 00 00 00 00 00 00 00 00 00 00 00 41 42 \r\n");
}

TEST_F(ParserTest, FrameLengthLimits)
{
    // 600 is limited to 513 bytes by the dump. 99999 does not fit in int16 and is ignored. -4
    // dumps nothing.
    Parse({"pdu_length = 600", "0000: 01", "*********************************",
        "pdu_length = 99999", "*********************************", "pdu_length = 2.5",
        "*********************************", "pdu_length = -4",
        "*********************************"});
    // getline splits at LF, so each dump keeps its trailing CR.
    std::istringstream lines(window.Hexdump());
    std::vector<std::string> dumps;
    for (std::string line; std::getline(lines, line);)
        dumps.push_back(line);
    ASSERT_EQ(dumps.size(), 4u);
    EXPECT_EQ(dumps[0].size(), 513u * 3 + 1); // 513 groups and the CR
    EXPECT_EQ(dumps[1], dumps[0]); // 99999 is out of range: length kept
    EXPECT_EQ(dumps[2], "01 00 \r"); // 2.5 rounds to 2
    EXPECT_EQ(dumps[3], "\r");
}

TEST_F(ParserTest, FrameBufferIsKeptBetweenFramesOfOneFileOnly)
{
    // The "0000: cc" line overwrites byte 0 only, so the second frame is "CC BB". The new text
    // then starts from a zeroed buffer.
    Parse({"pdu_length = 2", "0000: aa bb", "*********************************", "0000: cc",
        "*********************************"});
    Parse({"pdu_length = 2", "*********************************"});
    EXPECT_EQ(window.Hexdump(), "AA BB \r\nCC BB \r\n00 00 \r\n");
}

TEST_F(ParserTest, MessageLabelTakesTheTextWithoutQuotes)
{
    Parse({"**** DSLWP WOD", "message = \"ignored\""});
    EXPECT_EQ(window.message, "");
    // The third text has no header but inherits the transceiver section from this one.
    Parse({"**** DSLWP V/U Transceiver 1 Telemetry", "message = \"HELLO 73\"  "});
    EXPECT_EQ(window.message, "HELLO 73");
    Parse({"message =\"a\"b\"message =\""});
    EXPECT_EQ(window.message, "ab");
}

TEST_F(ParserTest, AsmLineShorterThanTwentyCharactersClearsTheTimestamp)
{
    // "ASM found at: 1" is 15 characters, at most 19, so the stamp is cleared.
    Parse({"2018-10-10 12:34:56", "ASM found at: 1"});
    EXPECT_EQ(model.currentTimestamp, "");
}

TEST_F(ParserTest, AThousandBlocksAreKeptAndTheRestCounted)
{
    std::string text;
    // n_cmd_exe is slot 1, so record i holds i.
    for (int i = 1; i <= 1003; ++i)
        text += "**** DSLWP WOD\r\nn_cmd_exe = " + std::to_string(i) + "\r\n";
    ingest::ParseReceiverText(text, model, window);
    EXPECT_EQ(model.wodCount(), 1003u);
    EXPECT_EQ(Wod(1000).slots[1], 1000.0);
    // Only kStoreCapacity records are kept, while the count goes on to 1003.
    EXPECT_EQ(model.wodStore.Read(1001), nullptr);
    EXPECT_EQ(window.counterText, "#1 / 1003");
}

TEST_F(ParserTest, EmptyTextStillEndsTheFile)
{
    // Even with no lines, the end of the text yields once, selects channel 0 and sets the counter.
    ingest::ParseReceiverText("", model, window);
    EXPECT_EQ(window.yields, 1);
    EXPECT_EQ(window.selections, std::vector<int> {0});
    EXPECT_EQ(window.counterText, "#1 / 0");
}

TEST_F(ParserTest, LineFeedsAloneDoNotEndLines)
{
    // With no CR, the whole text is one line. It holds the header, so a block opens, and the v_bus
    // key in the same line reads no number.
    ingest::ParseReceiverText("**** DSLWP WOD\nv_bus = 2048\n", model, window);
    EXPECT_EQ(window.yields, 1);
    EXPECT_EQ(model.wodCount(), 1u);
    // The whole text is one line: v_bus reads "**** DSLWP WOD\n 2048\n", no number.
    EXPECT_EQ(Wod(1).slots[12], 0 * 0.00244 * 6.3894 - 0.005);
}

TEST_F(ParserTest, SurvivesBinaryAndHugeLines)
{
    // A NUL, a high byte and an '=' in a short line, then a header followed by a megabyte of
    // digits with a key at the end. These are followed by long runs of '=' and of spaces after
    // "00".
    std::string text = std::string("\0\xff\x01 =\x80", 6) + "\r\n";
    text += "**** DSLWP WOD " + std::string(1 << 20, '9') + " v_bus = 12\r";
    text += std::string(100000, '=') + "\r";
    text += "00" + std::string(300000, ' ') + "\r";
    ingest::ParseReceiverText(text, model, window);
    EXPECT_EQ(model.wodCount(), 1u);
}

// Every way of cutting a text into blocks gives the same lines.
TEST(LineSplitter, BlockBoundariesDoNotMatter)
{
    // The texts cover CR, LF and CR LF at ends and in pairs, a CR at the very end, and an empty
    // text.
    const std::string_view texts[]
        = {"a\r\nb\rc\nd\r\n\r\ne", "\r\n\r\n", "x\r", "", "\n\n", "abc", "\r\r\n\n"};
    for (bool lfEndsLine : {false, true}) {
        for (std::string_view text : texts) {
            std::vector<std::string> whole;
            ingest::LineSplitter reference(lfEndsLine);
            const auto keep = [&whole](std::string_view line) { whole.emplace_back(line); };
            reference.Feed(text, keep);
            reference.Finish(keep);
            // Blocks of 1 to 4 bytes cut every CR LF pair apart somewhere.
            for (std::size_t block = 1; block <= 4; ++block) {
                std::vector<std::string> pieces;
                ingest::LineSplitter splitter(lfEndsLine);
                const auto collect
                    = [&pieces](std::string_view line) { pieces.emplace_back(line); };
                for (std::size_t at = 0; at < text.size(); at += block)
                    splitter.Feed(text.substr(at, block), collect);
                splitter.Finish(collect);
                EXPECT_EQ(pieces, whole)
                    << "text " << testing::PrintToString(std::string(text)) << " block " << block;
            }
        }
    }
}

TEST(LineSplitter, SplitsAtCrAndCrLf)
{
    std::vector<std::string> lines;
    ingest::LineSplitter splitter(false);
    const auto collect = [&lines](std::string_view line) { lines.emplace_back(line); };
    splitter.Feed("a\r\nb\rc\nd\r\n", collect);
    splitter.Finish(collect);
    // With lfEndsLine false the lone LF stays inside "c\nd". The final CR LF adds no empty line.
    EXPECT_EQ(lines, (std::vector<std::string> {"a", "b", "c\nd"}));
}

std::filesystem::path RealData()
{
    // QUILLMOOR_REALDATA_DIR is a preprocessor macro holding the data directory.
    return QUILLMOOR_REALDATA_DIR;
}

// The real receiver's stdout: 57 Eb/N0 readings and 29 frame dumps, whose bytes must be the
// 218-byte packets extracted from the same log.
TEST(RealReceiverLog, CapturesEveryFrameAndReading)
{
    const auto log = RealData() / "gr-dslwp" / "result_replay_harbin_20191207.txt";
    const auto packets = RealData() / "derived" / "harbin_20191207_vc1_pdus_29x218.bin";
    // Skips instead of failing when the data is absent.
    if (!std::filesystem::exists(log) || !std::filesystem::exists(packets))
        GTEST_SKIP() << "real receiver data not found beside the project (" << RealData() << ")";

    model::Model model;
    present::HeadlessWindow window(model);
    std::string error;
    ASSERT_TRUE(ReadLogFile(log.string(), model, window, true, &error)) << error;
    EXPECT_EQ(model.ebn0Count(), 57u);
    EXPECT_EQ(model.ebn0Store.Read(1)->timestamp, "11:48:47");
    EXPECT_EQ(model.ebn0Store.Read(1)->value, 0.299703);
    // The log holds no WOD blocks.
    EXPECT_EQ(model.wodCount(), 0u);

    std::ifstream in(packets, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    ASSERT_EQ(bytes.size(), 29u * 218);
    std::string expected;
    // Builds the expected dump from the packets file: 29 packets of 218 bytes, each byte as
    // HexByte plus a space, each packet ending with CR LF.
    for (std::size_t p = 0; p < 29; ++p) {
        for (std::size_t k = 0; k < 218; ++k)
            expected += base::HexByte(static_cast<std::uint8_t>(bytes[p * 218 + k])) + " ";
        expected += "\r\n";
    }
    EXPECT_EQ(window.Hexdump(), expected);
}

TEST(RealReceiverLogTest, ChartsItsEbN0ReadingsByAsmTime)
{
    const std::filesystem::path log = std::filesystem::path(QUILLMOOR_REALDATA_DIR) / "gr-dslwp"
        / "result_replay_harbin_20191207.txt";
    if (!std::filesystem::exists(log))
        GTEST_SKIP() << "real receiver data not found at " << log;
    model::Model model;
    present::HeadlessWindow window(model);
    // The result is not checked here; the assertions below fail if the file did not load.
    ReadLogFile(log.string(), model, window, true);
    const present::ChartData data = present::BuildChartData(model, model::kEbN0Channel);
    ASSERT_EQ(data.values.size(), 57u);
    // 57 readings are few enough for a label on every point.
    EXPECT_EQ(data.labelStep, 1);
    // "**** ASM found at: 11:48:47" stamps the first reading with eight characters, used whole.
    EXPECT_EQ(data.labels.front(), "11:48:47");
    EXPECT_DOUBLE_EQ(data.values.front(), 0.299703);
    EXPECT_EQ(data.caption, "Estimated Eb/N0");
}

} // namespace
} // namespace quillmoor
