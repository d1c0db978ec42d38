// SPDX-License-Identifier: ISC
#include "base/numbers.h"
#include "cli/cli.h"
#include "export/frame_export.h"
#include "present/display.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <sstream>
#include <unistd.h>

namespace quillmoor {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kRealLog = "gr-dslwp/result_replay_harbin_20191207.txt";
constexpr std::string_view kRealFrames = "derived/harbin_20191207_vc1_pdus_29x218.bin";

std::string ReadFile(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Splits only on '\n', so a CR before it stays in the line. A last line without a newline is still
// kept.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

// Reads CSV as a spreadsheet would (RFC 4180): quoted fields may hold commas, quotes
// (doubled) and line breaks; records end with CR LF.
std::vector<std::vector<std::string>> ParseCsv(const std::string& text)
{
    // The parse starts with one record holding one empty field; every character adds to the last
    // field of the last record.
    std::vector<std::vector<std::string>> rows(1, std::vector<std::string>(1));
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // The reference is taken again for each character, because emplace_back on a row or on
        // rows may reallocate and leave an older reference dangling.
        std::string& field = rows.back().back();
        if (quoted) {
            // Inside quotes, a doubled quote gives one quote and its second character is skipped,
            // so "a""b" reads as a"b. A lone quote only ends the quoting: any text after it is
            // still added to the same field.
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"')
                field += text[++i];
            else if (c == '"')
                quoted = false;
            else
                field += c;
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            rows.back().emplace_back();
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            ++i;
            rows.emplace_back(1);
        } else {
            field += c;
        }
    }
    // Drops the empty record left by a final CR LF, so an empty text gives no rows at all.
    if (rows.back() == std::vector<std::string>(1))
        rows.pop_back();
    return rows;
}

// A scratch folder holding a beacon file; the C locale, so the separator is ".".
class CliCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::setenv("LC_ALL", "C", 1);
        std::string pattern = (fs::temp_directory_path() / "quillmoor-cli-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in the buffer it is given, so pattern then holds the created
        // folder's name. The ASSERT stops the test if no folder could be made.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        beaconFile_ = (folder_ / "beacons.txt").string();
        // LF line ends, as a pasted file may have; a comma and a quote in the time field,
        // and bytes outside ASCII.
        std::ofstream(beaconFile_, std::ios::binary) << "1203 12 -15 0.4 250 1 BJ1SNA0K7C3M2\n"
                                                        "noise\n"
                                                        "1\"2, 1 BJ1SN\n"
                                                        "\xE4\xE4\xE4\xE4 1 BJ1SN\r\n";
    }
    void TearDown() override
    {
        std::error_code ignored;
        // The error_code overload keeps a failed removal from throwing out of TearDown.
        fs::remove_all(folder_, ignored);
    }

    int Run(const std::vector<std::string>& args)
    {
        // The streams are emptied before each run, because several tests call Run more than once
        // and check only the latest output.
        out_.str({});
        err_.str({});
        return cli::RunCli(args, out_, err_);
    }

    static std::optional<fs::path> RealData()
    {
        const fs::path dir = QUILLMOOR_REALDATA_DIR;
        // Gives the folder only when both reference files are present; the test that uses it skips
        // otherwise.
        if (!fs::exists(dir / kRealLog) || !fs::exists(dir / kRealFrames))
            return std::nullopt;
        return dir;
    }

    fs::path folder_;
    std::string beaconFile_;
    std::ostringstream out_;
    std::ostringstream err_;
};

TEST_F(CliCommandsTest, ShowPrintsEveryValueBoxAndTheTimestampLabel)
{
    ASSERT_EQ(Run({"show", "1", "--beacon", beaconFile_}), 0) << err_.str();
    const std::vector<std::string> lines = Lines(out_.str());
    // 163 channel lines, 0 through 162 in order, each starting "channel<TAB>", then the time stamp
    // label. Channels print differently: a plain integer, two decimals, hex, or up to 15
    // significant digits.
    ASSERT_EQ(lines.size(), 164u);
    for (int channel = 0; channel < 163; ++channel)
        EXPECT_EQ(lines[channel].rfind(std::to_string(channel) + "\t", 0), 0u) << channel;
    EXPECT_EQ(lines[0], "0\t0");
    EXPECT_EQ(lines[11], "11\t0.00");
    EXPECT_EQ(lines[17], "17\t0x00");
    EXPECT_EQ(lines[146], "146\t10");
    EXPECT_EQ(lines[148], "148\t3.33333333333333");
    // 0.4 is the fourth field of the first beacon line.
    EXPECT_EQ(lines[160], "160\t0.4");
    // The label shows the Eb/N0 record's time stamp, and there is none.
    EXPECT_EQ(lines[163], "timestamp\t");

    // Record 3 is the fourth line of the file, since the noise line makes no record, as beacon.csv
    // below shows. Its CR LF end does not keep its fields from being read.
    ASSERT_EQ(Run({"show", "3", "--beacon", beaconFile_}), 0);
    EXPECT_EQ(Lines(out_.str())[158], "158\t1");

    // A position past the last record is not an error: all 164 lines still print, and every
    // channel shows kNoValueText.
    ASSERT_EQ(Run({"show", "1001", "--beacon", beaconFile_}), 0);
    const std::vector<std::string> beyond = Lines(out_.str());
    ASSERT_EQ(beyond.size(), 164u);
    EXPECT_EQ(beyond[0], "0\t" + std::string(present::kNoValueText));
    EXPECT_EQ(beyond[162], "162\t" + std::string(present::kNoValueText));
}

TEST_F(CliCommandsTest, ShowWithAnUnreadableBeaconFileStillPrints)
{
    const std::string missing = (folder_ / "missing.txt").string();
    // The missing file gives status 1 and a message naming it, yet the whole listing is still
    // printed.
    EXPECT_EQ(Run({"show", "1", "--beacon", missing}), 1);
    EXPECT_EQ(
        err_.str(), "quillmoor-cli: cannot read " + missing + ": No such file or directory\n");
    EXPECT_EQ(Lines(out_.str()).size(), 164u);
}

TEST_F(CliCommandsTest, UsageErrorsExitWith2AndPrintNothing)
{
    // Each case is a usage error: no POSITION, a POSITION that is not a whole number or overflows
    // 64 bits, --out where it is not accepted, --beacon given to export, and csv without --out or
    // without a value for it.
    const std::vector<std::vector<std::string>> cases = {
        {"show"},
        {"show", "x"},
        {"show", "1.5"},
        {"show", "1x"},
        {"show", "99999999999999999999999"},
        {"show", "1", "--out", "dir"},
        {"export"},
        {"export", "--out", "dir", "--beacon", "file"},
        {"csv"},
        {"csv", "--out"},
    };
    for (const std::vector<std::string>& args : cases) {
        SCOPED_TRACE(::testing::PrintToString(args));
        EXPECT_EQ(Run(args), 2);
        EXPECT_EQ(out_.str(), "");
        EXPECT_EQ(err_.str().rfind("quillmoor-cli: ", 0), 0u);
    }
}

// A position may carry a leading "+" and blanks around it, as a person types it; anything else
// is refused, and the error names what was given.
TEST_F(CliCommandsTest, PositionsAcceptAPlusAndBlanks)
{
    // nullopt marks text that is refused. Tabs and blanks around the number are accepted but a
    // leading newline is not, the sign must touch the digits, and 9223372036854775808 is one past
    // INT64_MAX.
    const struct {
        std::string_view text;
        std::optional<std::int64_t> position;
    } kCases[] = {
        {"5", 5},
        {"+5", 5},
        {" 5", 5},
        {"5 ", 5},
        {"\t+7\t", 7},
        {"0", 0},
        {"+0", 0},
        {"-3", -3},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"", std::nullopt},
        {"  ", std::nullopt},
        {"+", std::nullopt},
        {"++5", std::nullopt},
        {"+-5", std::nullopt},
        {"+ 5", std::nullopt},
        {"- 5", std::nullopt},
        {"5 5", std::nullopt},
        {"\n5", std::nullopt},
        {"0x10", std::nullopt},
        {"1e3", std::nullopt},
        {"9223372036854775808", std::nullopt},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(cli::ParseRecordPosition(c.text), c.position) << '"' << c.text << '"';

    ASSERT_EQ(Run({"show", "3", "--beacon", beaconFile_}), 0);
    const std::string three = out_.str();
    // Each accepted spelling gives output identical, byte for byte, to plain "3".
    for (const std::string given : {"+3", " 3", "\t+3 "}) {
        ASSERT_EQ(Run({"show", given, "--beacon", beaconFile_}), 0) << given;
        EXPECT_EQ(out_.str(), three) << given;
    }
    // No --beacon is given, so only the position is at fault. The message quotes the text exactly,
    // even when it is empty.
    for (const std::string given : {" 1x ", "+-1", ""}) {
        EXPECT_EQ(Run({"show", given}), 2) << given;
        EXPECT_EQ(Lines(err_.str()).at(0),
            "quillmoor-cli: POSITION must be a whole number, not '" + given
                + "' (try 'quillmoor-cli --help')");
    }
}

// Time stamps come straight from log lines; one that a spreadsheet would run as a formula gets
// a leading apostrophe. Values are numbers, written as numbers, negative ones included.
TEST_F(CliCommandsTest, CsvGuardsFormulasButNotNumbers)
{
    const struct {
        std::string timestamp; // the eight bytes an ASM line gives
        std::string value; // of the Eb/N0 line after it
        std::string row; // the row written
    } kCases[] = {
        {"=SUM(1)x", "-3,5", "1,'=SUM(1)x,-3.5"},
        {"-2+3    ", "-2", "2,\"'-2+3    \",-2"},
        {"+1      ", "-0.25", "3,\"'+1      \",-0.25"},
        {"@x      ", "-7", "4,\"'@x      \",-7"},
        {"\tabc    ", "4", "5,\"'\tabc    \",4"},
        {"-12", "-1", "6,'-12,-1"}, // a text that reads as a number is still text here
        {"12:00:05", "-1e3", "7,12:00:05,-1000"},
        {"a=b", "0", "8,a=b,0"},
        {std::string("\0=SUM(1)", 8), "1", std::string("9,'\0=SUM(1),1", 13)},
    };
    std::string log;
    for (const auto& c : kCases)
        log += "ASM found at 000000" + c.timestamp + "\r\nEstimated Eb/N0 = " + c.value + "\r\n";
    const std::string path = (folder_ / "log.txt").string();
    std::ofstream(path, std::ios::binary) << log;
    ASSERT_EQ(Run({"csv", "--out", folder_.string(), path}), 0) << err_.str();

    const std::string csv = ReadFile(folder_ / "ebn0.csv");
    std::vector<std::string> rows;
    // Skips the header record, then splits on CR LF; each row is expected to end with CR LF.
    for (std::size_t start = csv.find("\r\n") + 2; start < csv.size();) {
        const std::size_t end = csv.find("\r\n", start);
        rows.push_back(csv.substr(start, end - start));
        start = end + 2;
    }
    ASSERT_EQ(rows.size(), std::size(kCases));
    for (std::size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(rows[i], kCases[i].row) << i;
}

TEST_F(CliCommandsTest, ExportOfTheRealLogGivesTheRealFrames)
{
    const std::optional<fs::path> realData = RealData();
    if (!realData)
        GTEST_SKIP() << "the real receiver data is not beside the project ("
                     << QUILLMOOR_REALDATA_DIR << ")";
    ASSERT_EQ(Run({"export", "--out", folder_.string(), (*realData / kRealLog).string()}), 0)
        << err_.str();
    // 29 frames, each a line ending with CR LF: the label reads one less.
    EXPECT_EQ(out_.str(), "28\n");
    const std::string frames = ReadFile(*realData / kRealFrames);
    EXPECT_EQ(ReadFile(folder_ / "dslwp_ssdv.bin"), frames);
    // The hexdump file: each frame as upper-case pairs and blanks, then one more CR LF.
    std::string hex;
    // Expected hex: each byte as HexByte and a blank, with CR LF after every kFrameRecordSize
    // bytes, then one extra CR LF at the end.
    for (std::size_t i = 0; i < frames.size(); ++i) {
        hex += base::HexByte(static_cast<std::uint8_t>(frames[i])) + ' ';
        if (i % exports::kFrameRecordSize == exports::kFrameRecordSize - 1)
            hex += "\r\n";
    }
    EXPECT_EQ(ReadFile(folder_ / "dslwp_ssdv.hex"), hex + "\r\n");
}

TEST_F(CliCommandsTest, ExportWithoutFrames)
{
    // With no log given, export still writes both files: the hexdump holds only the closing CR LF
    // and the binary file is empty.
    ASSERT_EQ(Run({"export", "--out", folder_.string()}), 0) << err_.str();
    EXPECT_EQ(out_.str(), "-2\n");
    EXPECT_EQ(ReadFile(folder_ / "dslwp_ssdv.hex"), "\r\n");
    EXPECT_EQ(ReadFile(folder_ / "dslwp_ssdv.bin"), "");
}

TEST_F(CliCommandsTest, ExportAndCsvIntoAMissingFolderFail)
{
    const std::string missing = (folder_ / "missing").string();
    // Failing on the hexdump does not stop the attempt at the binary file. Each failure gets its
    // own line, and nothing goes to standard output.
    EXPECT_EQ(Run({"export", "--out", missing}), 1);
    EXPECT_EQ(out_.str(), "");
    EXPECT_EQ(err_.str(),
        "quillmoor-cli: cannot write " + missing
            + "/dslwp_ssdv.hex: No such file or directory\n"
              "quillmoor-cli: cannot write "
            + missing + "/dslwp_ssdv.bin: No such file or directory\n");

    // csv reports each of its four tables on its own line and does not create the missing folder.
    EXPECT_EQ(Run({"csv", "--out", missing}), 1);
    EXPECT_EQ(Lines(err_.str()).size(), 4u);
    EXPECT_FALSE(fs::exists(missing));
}

TEST_F(CliCommandsTest, CsvOpensCleanlyInASpreadsheet)
{
    ASSERT_EQ(Run({"csv", "--out", folder_.string(), "--beacon", beaconFile_}), 0) << err_.str();

    struct Table {
        const char* file;
        std::size_t channels;
        std::size_t rows;
    };
    // Each table has a record column, a time stamp column and one column per channel. Only
    // beacon.csv has rows: three, one for each beacon line apart from the noise.
    for (const Table& table : {Table {"wod.csv", 97, 0}, Table {"transceiver.csv", 48, 0},
             Table {"ebn0.csv", 1, 0}, Table {"beacon.csv", 17, 3}}) {
        SCOPED_TRACE(table.file);
        const std::vector<std::vector<std::string>> rows = ParseCsv(ReadFile(folder_ / table.file));
        ASSERT_EQ(rows.size(), 1 + table.rows);
        for (const std::vector<std::string>& row : rows)
            EXPECT_EQ(row.size(), 2 + table.channels);
        EXPECT_EQ(rows[0][0], "record");
        EXPECT_EQ(rows[0][1], "timestamp");
    }

    const std::vector<std::vector<std::string>> wod = ParseCsv(ReadFile(folder_ / "wod.csv"));
    EXPECT_EQ(wod[0][2], "sec since epoch (s)");
    EXPECT_EQ(wod[0][3], "n cmd exe");
    EXPECT_EQ(ParseCsv(ReadFile(folder_ / "ebn0.csv"))[0][2], "Estimated Eb/N0");

    const std::vector<std::vector<std::string>> beacon = ParseCsv(ReadFile(folder_ / "beacon.csv"));
    // "1203" becomes the time stamp "12:03", and the line's own fields 12, -15, 0.4, 250 and 1 end
    // the row.
    const std::vector<std::string> first = {"1", "12:03", "10", "0", "3.33333333333333", "-128",
        "12", "-75", "550", "2", "0", "1", "0", "2", "12", "-15", "0.4", "250", "1"};
    EXPECT_EQ(beacon[0][5], "RSSI Cchannel (dBm)");
    EXPECT_EQ(beacon[1], first);
    // The colon goes after the second character even here. In the raw file this field is quoted
    // with its quote doubled, as the find below checks.
    EXPECT_EQ(beacon[2][1], "1\":2,");
    // Each byte E4 is written as the UTF-8 pair C3 A4, and the colon goes after the second
    // character, not the second byte.
    EXPECT_EQ(beacon[3][1], "\xC3\xA4\xC3\xA4:\xC3\xA4\xC3\xA4");
    EXPECT_NE(ReadFile(folder_ / "beacon.csv").find("\r\n2,\"1\"\":2,\",0,"), std::string::npos);
}

} // namespace
} // namespace quillmoor
