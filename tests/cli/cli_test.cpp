// SPDX-License-Identifier: ISC
#include "cli/cli.h"
#include "cli/json.h"
#include "support/temp_folder.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace quillmoor {
namespace {

namespace fs = std::filesystem;

// One in-process run of the tool: its exit status, all it wrote to standard output and standard
// error, and that output split into lines so each record can be checked on its own.
struct CliRun {
    int status;
    std::string out;
    std::string err;
    std::vector<std::string> lines;
};

// Passes string streams to cli::RunCli in place of the real standard streams, so nothing reaches
// the terminal; getline splits on '\n', so a trailing newline leaves no empty last line.
CliRun RunCommand(std::vector<std::string> args)
{
    std::ostringstream out, err;
    // The lines vector starts empty and is filled below from the copy of the output kept in the
    // run.
    CliRun run {cli::RunCli(args, out, err), out.str(), err.str(), {}};
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);)
        run.lines.push_back(line);
    return run;
}

class CliTest : public testing_support::TempFolderTest { };

TEST_F(CliTest, DumpPrintsRecordsThenTheSummary)
{
    // The log has LF line ends only; the Latin-1 byte E9 in the message and the decimal comma in
    // "4,25" check how the dump re-encodes text and reads numbers (4,25 gives 4.25 below).
    const std::string log = Write("a.txt",
        "2018-10-10 12:34:56\n**** DSLWP WOD\nv_bus = 2048\n"
        "**** DSLWP V/U Transceiver 1 Telemetry\nmessage = \"caf\xe9\"\n"
        "Estimated Eb/N0 = 4,25\npdu_length = 1\n0000: 0a\n*********************************\n");
    const CliRun run = RunCommand({"dump", log});
    EXPECT_EQ(run.status, 0) << run.err;
    // Three records, one for each store that received one, then one summary line.
    ASSERT_EQ(run.lines.size(), 4u);
    EXPECT_TRUE(run.lines[0].starts_with(
        R"({"store":"wod","index":1,"timestamp":"2018-10-10 12:34:56","values":[0,0,0,0,0,0,0,0,0,0,0,0,31.923598528,0,)"))
        << run.lines[0];
    EXPECT_TRUE(run.lines[1].starts_with(R"({"store":"transceiver","index":1,)"));
    EXPECT_EQ(run.lines[2],
        R"({"store":"ebn0","index":1,"timestamp":"2018-10-10 12:34:56","values":[4.25]})");
    // The summary counts every store, the empty beacon store included, re-encodes E9 as the UTF-8
    // pair C3 A9, and ends its hexdump in an escaped CR LF.
    EXPECT_EQ(run.lines[3],
        R"({"counts":{"wod":1,"transceiver":1,"ebn0":1,"beacon":0},)"
        R"("currentTimestamp":"2018-10-10 12:34:56","currentSection":"T2",)"
        "\"message\":\"caf\xc3\xa9\",\"hexdump\":\"0A \\r\\n\"}");
    // The log on disk keeps its LF line ends.
    std::ifstream in(log, std::ios::binary);
    // Reading the file back in binary mode shows that the dump left the log as it was written.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}).find('\r'), std::string::npos);
}

TEST_F(CliTest, DumpReadsLogsInCaseInsensitiveOrder)
{
    // Each timestamp ends in its own file's letter, so every output line can be traced back to the
    // file it came from.
    const std::string b = Write("b.txt", "2018-01-01 00:00:0b\n**** DSLWP WOD\n");
    const std::string a = Write("A.txt", "2018-01-01 00:00:0A\n**** DSLWP WOD\n");
    const std::string c = Write("c.txt", "2018-01-01 00:00:0c\n**** DSLWP WOD\n");
    // The files are given as c, b, A and must come out as A, b, c.
    const CliRun run = RunCommand({"dump", c, b, a});
    ASSERT_EQ(run.lines.size(), 4u);
    EXPECT_NE(run.lines[0].find("00:00:0A"), std::string::npos);
    EXPECT_NE(run.lines[1].find("00:00:0b"), std::string::npos);
    EXPECT_NE(run.lines[2].find("00:00:0c"), std::string::npos);
}

TEST_F(CliTest, AnUnreadableLogEndsIngestionButStillDumps)
{
    const std::string a = Write("a.txt", "**** DSLWP WOD\n");
    const std::string c = Write("c.txt", "**** DSLWP WOD\n");
    const std::string missing = (dir / "b.txt").string();
    // The logs are read in the order a, b, c, so the missing b.txt stops ingestion after a.txt:
    // the summary counts one WOD record, not two, and the status is 1.
    const CliRun run = RunCommand({"dump", c, missing, a});
    EXPECT_EQ(run.status, 1);
    // The one error line names the path and gives the system's text for the failure.
    EXPECT_EQ(run.err, "quillmoor-cli: cannot read " + missing + ": No such file or directory\n");
    ASSERT_FALSE(run.lines.empty());
    EXPECT_NE(run.lines.back().find(R"("wod":1,)"), std::string::npos);
}

TEST_F(CliTest, DumpListsAtMostAThousandRecordsPerStore)
{
    std::string text;
    // Each line makes one Eb/N0 record, so the ebn0 store receives 1002 records.
    for (int i = 0; i < 1002; ++i)
        text += "Estimated Eb/N0 = 1\n";
    const CliRun run = RunCommand({"dump", Write("many.txt", text)});
    // 1000 record lines plus the summary; the summary still counts all 1002.
    ASSERT_EQ(run.lines.size(), 1001u);
    EXPECT_NE(run.lines.back().find(R"("ebn0":1002)"), std::string::npos);
}

TEST(CliArguments, UsageErrorsExitWithTwo)
{
    // Each argument list must be refused as a usage error: no command, an unknown command,
    // --beacon with no value, an unknown option, export without --out, a bare show, export with
    // --beacon, dump with --out, and --beacon given twice.
    const std::vector<std::vector<std::string>> kBad
        = {{}, {"frobnicate"}, {"dump", "--beacon"}, {"dump", "--bogus"}, {"export", "x.txt"},
            {"show"}, {"export", "--out", "d", "--beacon", "b"}, {"dump", "--out", "d"},
            {"dump", "--beacon", "a", "--beacon", "b"}};
    for (const auto& args : kBad) {
        const CliRun run = RunCommand(args);
        EXPECT_EQ(run.status, 2) << testing::PrintToString(args);
        EXPECT_TRUE(run.err.starts_with("quillmoor-cli: ")) << run.err;
        // The first newline must be the last byte, so the whole message is one line.
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
        EXPECT_TRUE(run.out.empty());
    }
}

TEST(Json, EscapesLatin1TextsAndWritesRoundTripNumbers)
{
    std::string out;
    cli::AppendJsonString(out, std::string("a\"\\\r\n\t\x01\x7f\xe9", 9));
    EXPECT_EQ(out, "\"a\\\"\\\\\\r\\n\\t\\u0001\x7f\xc3\xa9\"");
    // Each number is written in the shortest form that reads back as the same double: 20.0 / 6
    // needs 17 significant digits, 1e300 takes exponent form, and negative zero keeps its sign.
    const std::pair<double, std::string_view> kNumbers[] = {{0, "0"}, {-128, "-128"}, {0.1, "0.1"},
        {20.0 / 6, "3.3333333333333335"}, {1e300, "1e+300"}, {-0.0, "-0"}};
    for (const auto& [value, text] : kNumbers) {
        // AppendJsonNumber appends, so the buffer is cleared before each value.
        out.clear();
        cli::AppendJsonNumber(out, value);
        EXPECT_EQ(out, text);
    }
}

} // namespace
} // namespace quillmoor
