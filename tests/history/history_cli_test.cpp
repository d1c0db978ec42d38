// SPDX-License-Identifier: ISC
// The history through quillmoor-cli: import, the history command's outputs, a kill in the
// middle of an import, and two writers at once.
#include "cli/cli.h"
#include "frames/container_writers.h"
#include "history/history_db.h"
#include "history/history_query.h"
#include "history/history_writer.h"
#include "history/recorder.h"
#include "ingest/log_run.h"
#include "present/headless_window.h"
#include "support/cli_process.h"
#include "support/temp_folder.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <mutex>
#include <random>
#include <regex>
#include <sqlite3.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace quillmoor::cli {
namespace {

namespace fs = std::filesystem;
using history::HistoryDb;
using testing_support::StartCli;
using testing_support::TempFolderTest;

// A small log: two Eb/N0 readings whose time stamps give only the time of day, and between
// them a transceiver block with a few keys whose time stamp names the date; CR LF line ends.
constexpr std::string_view kFixtureLog = "**** ASM found at: 12:00:40\r\n"
                                         "Estimated Eb/N0 = 0.160815\r\n"
                                         "2018-10-10 12:00:40 UTC\r\n"
                                         "**** DSLWP V/U Transceiver 1 Telemetry\r\n"
                                         "config = 0xea\r\n"
                                         "i_bus_rx = 460.800000\r\n"
                                         "u_bus_rx = 23.360\r\n"
                                         "**** ASM found at: 23:59:59\r\n"
                                         "Estimated Eb/N0 = 1,5\r\n";

// A WOD block with every line the parser reads, repeated with a time stamp line before it.
std::string WodBlocks(int count)
{
    // Builds `count` WOD blocks whose time stamps and seconds_since_epoch values differ for each
    // block, so no two blocks give the same record; the tests below expect exactly 1003, 40000 and
    // 150000 records from such logs.
    std::string log;
    for (int i = 0; i < count; ++i) {
        char stamp[64];
        // Splits i into day, hour, minute and second, with the day wrapping after 28 days so it
        // stays a valid January date; for example, i = 1002 gives 2019-01-01 00:16:42, the time
        // stamp the store test expects for its last block.
        std::snprintf(stamp, sizeof stamp, "2019-01-%02d %02d:%02d:%02d UTC\r\n",
            1 + i / 86400 % 28, i / 3600 % 24, i / 60 % 60, i % 60);
        log += stamp;
        // seconds_since_epoch steps by one per block, so the last of 1003 blocks carries 592488111
        // + 1002; v_battery cycles through 50 values so the readings are not all alike.
        log += "**** DSLWP WOD\r\nseconds_since_epoch = " + std::to_string(592488111 + i)
            + "\r\nv_bus = 2015\r\nv_battery = " + std::to_string(2000 + i % 50)
            + "\r\nt_pl = 649\r\n\r\n";
    }
    return log;
}

// Each test gets a fresh folder `dir`, with Write and Read for files in it; quillmoor-cli is
// called in-process through RunCli, so its output can be compared without starting a process.
class HistoryCliTest : public TempFolderTest {
protected:
    // Empties both streams first, so every check reads only what this one run printed; returns the
    // exit status, which the cases below show is 0 on success, 2 for a usage error and 1 when the
    // history cannot be used.
    int Run(std::vector<std::string> args)
    {
        out.str({});
        err.str({});
        return RunCli(args, out, err);
    }
    // The history file need not exist yet: an import creates it, while the history command refuses
    // a missing one and leaves it missing.
    std::string History() const { return (dir / "history.sqlite").string(); }

    std::ostringstream out;
    std::ostringstream err;
};

TEST_F(HistoryCliTest, TheSameLogImportedTwiceAddsNothing)
{
    const std::string log = Write("pass.txt", kFixtureLog).string();
    ASSERT_EQ(Run({"import", "--history", History(), log}), 0) << err.str();
    // Three records come from the fixture: the two Eb/N0 readings and the one transceiver block.
    EXPECT_EQ(out.str(), "{\"history\":\"" + History() + "\",\"added\":3,\"known\":0}\n");
    ASSERT_EQ(Run({"import", "--history", History(), log}), 0) << err.str();
    EXPECT_EQ(out.str(), "{\"history\":\"" + History() + "\",\"added\":0,\"known\":3}\n");
    // Named another way, it is still the same log.
    const fs::path cwd = fs::current_path();
    // The working directory belongs to the whole process; EXPECT rather than ASSERT on the next
    // line means the old directory is always restored before any later assertion can end the test.
    fs::current_path(dir);
    EXPECT_EQ(Run({"import", "--history", History(), "pass.txt"}), 0);
    fs::current_path(cwd);
    EXPECT_NE(out.str().find("\"added\":0,"), std::string::npos) << out.str();
    // A new pass written under the same name is new.
    Write(
        "pass.txt", std::string(kFixtureLog).replace(kFixtureLog.find("0.160815"), 8, "0.999999"));
    // Only the changed Eb/N0 reading counts as new; the other two records, unchanged in content,
    // are still known although the file was rewritten.
    ASSERT_EQ(Run({"import", "--history", History(), log}), 0);
    EXPECT_NE(out.str().find("\"added\":1,\"known\":2"), std::string::npos) << out.str();
}

// Two ingests of the same 1003-block log, one with a recorder tapped into the model and one
// without, show that the tap receives every record while the stores end up exactly as they are
// without it.
TEST_F(HistoryCliTest, RecordsPastTheStoresCapacityAreKeptWhileTheStoresStayAsTheyWere)
{
    const std::string log = Write("long.txt", WodBlocks(1003)).string();
    CliSession plain;
    CliOptions options;
    options.logs = {log};
    ASSERT_TRUE(Ingest(options, plain, err));

    CliSession tapped;
    history::Recorder recorder;
    // The recorder is only pointed to, so it must outlive the Ingest call that feeds it.
    tapped.model.recordTap = &recorder;
    ASSERT_TRUE(Ingest(options, tapped, err));
    const std::vector<history::HistoryRecord> records = recorder.Take();
    ASSERT_EQ(records.size(), 1003u);
    EXPECT_EQ(records.back().values[0], 592488111 + 1002);
    // 1002 seconds after midnight is 00:16:42, the time stamp WodBlocks gives its last block.
    EXPECT_EQ(records.back().timestamp, "2019-01-01 00:16:42 UTC");
    // The stores are those of a run without a tap.
    EXPECT_EQ(tapped.model.wodCount(), 1003u);
    // Slots and time stamps of every entry up to index 1000 must match those of the run without a
    // tap.
    for (std::int64_t i = 0; i <= 1000; ++i) {
        EXPECT_EQ(tapped.model.wodStore.Read(i)->slots, plain.model.wodStore.Read(i)->slots);
        EXPECT_EQ(
            tapped.model.wodStore.Read(i)->timestamp, plain.model.wodStore.Read(i)->timestamp);
    }
}

TEST_F(HistoryCliTest, CsvJsonAndLineProtocolOfASmallFixtureComparedWhole)
{
    // A folder name with a blank and a comma tests the escapes.
    fs::create_directory(dir / "a b,c");
    const std::string log = Write("a b,c/pass.txt", kFixtureLog).string();
    // One beacon line, so the import also reads a --beacon file; the CSV below asks only for other
    // channels.
    const std::string beacons
        = Write("beacons.txt", "1203 12 -15 0.4 250 1 BJ1SNA0K7C3M2\n").string();
    ASSERT_EQ(Run({"import", "--history", History(), "--beacon", beacons, log}), 0) << err.str();

    // The columns follow the order of the --channel options; a bare date as --to reaches to the
    // last millisecond of that day, so the 23:59:59 reading is still included.
    ASSERT_EQ(Run({"history", "--history", History(), "--channel", "145", "--channel", "105",
                  "--channel", "106", "--to", "2018-10-10"}),
        0)
        << err.str();
    // The path holds a comma, so its cells are quoted.
    const std::string source = "\"" + log + "\"";
    // The transceiver row has a source time; both Eb/N0 rows are "inferred" from a time of day
    // alone, taking the date from the transceiver block. "1,5" is read as 1.5, 460.800000 is
    // printed as 460.8, and rows end in CR LF.
    EXPECT_EQ(out.str(),
        "utc,time_source,store,timestamp,source,stations,sources,Estimated Eb/N0,RX Bus Curr "
        "(mA),RX Bus Volt (V)\r\n"
        "2018-10-10T12:00:40.000Z,source,transceiver,2018-10-10 12:00:40 UTC,"
            + source + ",," + source
            + ",,460.8,23.36\r\n2018-10-10T12:00:40.000Z,inferred,ebn0,12:00:40," + source + ",,"
            + source + ",0.160815,,\r\n2018-10-10T23:59:59.000Z,inferred,ebn0,23:59:59," + source
            + ",," + source + ",1.5,,\r\n");

    // Channel 106 is not asked for, so u_bus_rx is left out of the transceiver line.
    ASSERT_EQ(Run({"history", "--history", History(), "--format", "influx", "--channel", "145",
                  "--channel", "105"}),
        0);
    // Line protocol tags escape every blank and comma with a backslash, so each of them in the
    // path gets one.
    const std::string escaped = std::regex_replace(log, std::regex("([ ,])"), "\\$1");
    // Times are in nanoseconds: 2018-10-10 00:00 UTC is 1539129600 s, and 12:00:40 adds 43240 s,
    // giving 1539172840 followed by nine zeros; 23:59:59 gives 1539215999.
    EXPECT_EQ(out.str(),
        "transceiver,source=" + escaped
            + " i_bus_rx=460.8 1539172840000000000\n"
              "ebn0,source="
            + escaped
            + " ebn0=0.160815 1539172840000000000\n"
              "ebn0,source="
            + escaped + " ebn0=1.5 1539215999000000000\n")
        << out.str();

    // The --from and --to window keeps only the 23:59:59 reading; each source carries its own utc
    // and time source next to the record's.
    ASSERT_EQ(Run({"history", "--history", History(), "--format", "json", "--channel", "145",
                  "--from", "2018-10-10T13:00:00Z", "--to", "2018-10-10T23:59:59Z"}),
        0);
    EXPECT_EQ(out.str(),
        "{\"store\":\"ebn0\",\"utc\":\"2018-10-10T23:59:59.000Z\",\"timeSource\":\"inferred\","
        "\"timestamp\":\"23:59:59\",\"source\":\""
            + log + "\",\"stations\":[],\"sources\":[{\"name\":\"" + log
            + "\",\"utc\":\"2018-10-10T23:59:59.000Z\",\"timeSource\":\"inferred\"}],"
              "\"channels\":[145],\"values\":[1.5]}\n");
}

// Checks one line against the InfluxDB line protocol's grammar: measurement[,tag=value...]
// field=value[,field=value...] timestamp, with "\" escaping commas, blanks and (outside the
// measurement) equals signs; float fields; a timestamp in nanoseconds.
void ExpectLineProtocol(const std::string& line)
{
    // A tag key, tag value or field key: any character except comma, equals sign, blank, backslash
    // and line break, or a backslash before one of the first four.
    const std::string element = R"((?:[^,= \\\n]|\\[,= \\])+)";
    // A measurement may hold an unescaped equals sign, so only commas, blanks and backslashes need
    // the escape.
    const std::string measurement = R"((?:[^, \\\n]|\\[, \\])+)";
    // A float: optional sign, digits with an optional fraction or a fraction alone, optional
    // exponent; integers such as "1" match too.
    const std::string number = R"([-+]?(?:[0-9]+(?:\.[0-9]*)?|\.[0-9]+)(?:[eE][-+]?[0-9]+)?)";
    // At least one field is required; tags are optional, and the timestamp has at most 19 digits,
    // which is the most a signed 64-bit count of nanoseconds needs.
    const std::regex grammar("^" + measurement + "(?:," + element + "=" + element + ")*" + " "
        + element + "=" + number + "(?:," + element + "=" + number + ")*" + " -?[0-9]{1,19}$");
    // regex_match must cover the whole line, so any trailing newline has to be removed by the
    // caller.
    EXPECT_TRUE(std::regex_match(line, grammar)) << line;
}

TEST_F(HistoryCliTest, LineProtocolEscapesEveryTagAndLeavesOutTimesItCannotHold)
{
    {
        // The block scope ends db's life before the CLI opens the same file.
        std::string error;
        auto db = HistoryDb::Open(History(), HistoryDb::Access::kReadWrite, &error);
        ASSERT_TRUE(db) << error;
        std::vector<history::HistoryRecord> records(3);
        // Only the first time fits the line protocol. 253402300799000 ms is 9999-12-31T23:59:59Z,
        // and -9300000000000 ms times 10^6 is -9.3e18 ns, below the signed 64-bit minimum of about
        // -9.22e18.
        const std::int64_t times[] = {1539172840000, 253402300799000, -9300000000000};
        for (std::size_t i = 0; i < records.size(); ++i) {
            records[i].store = model::Store::kEbN0;
            records[i].utcMs = times[i];
            records[i].timestamp = "t";
            // The source holds a line break, comma, blank, equals sign and backslash, so every
            // escape is exercised at once.
            records[i].source = "/logs/a\nb,c d=e\\";
            records[i].station = "X=Y Z";
            // Distinct keys keep the three records apart although their content is the same.
            records[i].key = 10 + i;
            records[i].values = {1.5};
        }
        ASSERT_TRUE(db->WriteBatch(records, nullptr, &error)) << error;
    }
    ASSERT_EQ(Run({"history", "--history", History(), "--format", "influx"}), 0);
    // The line break became a blank, and each of blank, comma, equals sign and backslash is
    // escaped; the station appears both as station and as stations.
    EXPECT_EQ(out.str(),
        "ebn0,source=/logs/a\\ b\\,c\\ d\\=e\\\\,station=X\\=Y\\ Z,stations=X\\=Y\\ Z ebn0=1.5 "
        "1539172840000000000\n");
    // The trailing newline is cut off so that regex_match sees one line.
    ExpectLineProtocol(out.str().substr(0, out.str().size() - 1));
    // Only the one line actually written counts, although all three sources hold the line break.
    EXPECT_NE(err.str().find("1 line break in a source or station name written as a space"),
        std::string::npos)
        << err.str();
    // The two other records are reported on standard error, not dropped in silence.
    EXPECT_NE(err.str().find("2 records left out: the line protocol holds times from 1677-09-21 "
                             "to 2262-04-11 only"),
        std::string::npos)
        << err.str();
    // The other outputs keep them.
    ASSERT_EQ(Run({"history", "--history", History(), "--format", "json"}), 0);
    // JSON keeps the year-9999 record that line protocol had to leave out.
    EXPECT_NE(out.str().find("\"utc\":\"9999-12-31T23:59:59.000Z\""), std::string::npos)
        << out.str();
}

TEST(TimeOptionTest, RfcThreeThreeThreeNineTimesExactly)
{
    // Every expected value is derived from midnight of 2018-10-10 in milliseconds; 43237000 is
    // 12:00:37.
    constexpr std::int64_t oct10 = 1539129600000; // 2018-10-10T00:00:00Z
    struct Case {
        std::string_view text;
        // True when the text is an end of a range, as --to is: a bare date then means the last
        // millisecond of the day, and a fraction finer than a millisecond rounds down instead of
        // up.
        bool endOfDay;
        std::optional<std::int64_t> expected;
        std::string_view why;
    };
    // Worked cases: +08:00 subtracts 28800000 ms, -02:30 adds 9000000 ms; .0001 s gives 43237001
    // rounded up as a start and 43237000 rounded down as an end; 23:59:60 on 2016-12-31 folds into
    // 1483228800000, midnight of 2017-01-01, while second 61 is refused.
    const Case cases[] = {
        {"2018-10-10", false, oct10, ""},
        {"2018-10-10", true, oct10 + 86400000 - 1, ""},
        {"2018-10-10T12:00:37Z", false, oct10 + 43237000, ""},
        {"2018-10-10t12:00:37z", false, oct10 + 43237000, ""},
        {"2018-10-10 12:00:37", false, oct10 + 43237000, ""},
        {"2018-10-10 12:00", false, oct10 + 43200000, ""},
        // Offsets are applied.
        {"2018-10-10T12:00:37+08:00", false, oct10 + 43237000 - 8 * 3600000, ""},
        {"2018-10-10T12:00:37-02:30", false, oct10 + 43237000 + 9000000, ""},
        {"2018-10-10T00:00:00+00:00", false, oct10, ""},
        // Fractions are kept; finer than a millisecond, --from rounds up and --to down.
        {"2018-10-10T12:00:37.999Z", false, oct10 + 43237999, ""},
        {"2018-10-10T12:00:37.5Z", false, oct10 + 43237500, ""},
        {"2018-10-10T12:00:37.0001Z", false, oct10 + 43237001, ""},
        {"2018-10-10T12:00:37.0001Z", true, oct10 + 43237000, ""},
        {"2018-10-10T12:00:37.9990000Z", false, oct10 + 43237999, ""},
        {"2016-12-31T23:59:60Z", false, 1483228800000, ""}, // a leap second
        {"2016-02-29", false, 1456704000000, ""},
        // Impossible dates and times are refused, saying why.
        {"2018-02-30", false, {}, "2018-02 has no day 30"},
        {"2018-02-29", false, {}, "2018-02 has no day 29"},
        {"2018-10-32", false, {}, "2018-10 has no day 32"},
        {"2018-13-01", false, {}, "there is no month 13"},
        {"2018-04-31T00:00:00Z", false, {}, "2018-04 has no day 31"},
        {"2018-10-10T24:00:00Z", false, {}, "there is no hour 24"},
        {"2018-10-10T12:60:00Z", false, {}, "there is no minute 60"},
        {"2018-10-10T12:00:61Z", false, {}, "there is no second 61"},
        {"2018-10-10T12:00:37.Z", false, {}, "a decimal point is followed by no digit"},
        {"2018-10-10T12:00:37+8", false, {}, "an offset from UTC is +HH:MM or -HH:MM"},
        {"2018-10-10T12:00:37+24:00", false, {}, "an offset from UTC is +HH:MM or -HH:MM"},
        {"2018-10-10T12:00:37Zjunk", false, {}, "'junk' follows the time"},
        {"2018-10-10X", false, {}, "a date is followed by T and a time of day"},
        {"yesterday", false, {}, "it does not begin with a date YYYY-MM-DD"},
        {"18-10-10", false, {}, "it does not begin with a date YYYY-MM-DD"},
        {"", false, {}, "it does not begin with a date YYYY-MM-DD"},
    };
    // On success `why` stays empty; on refusal the result is empty and `why` holds the reason.
    for (const Case& c : cases) {
        std::string why;
        EXPECT_EQ(ParseTimeOption(c.text, c.endOfDay, &why), c.expected) << c.text;
        EXPECT_EQ(why, c.why) << c.text;
    }
}

TEST_F(HistoryCliTest, EveryLineProtocolLineOfTheSampleFollowsTheGrammar)
{
    // The sample log and beacon file come from the source tree, so the expected count depends on
    // them.
    ASSERT_EQ(Run({"import", "--history", History(), QUILLMOOR_SAMPLES_DIR "/dslwp_sample.txt",
                  "--beacon", QUILLMOOR_SAMPLES_DIR "/beacons.txt"}),
        0)
        << err.str();
    ASSERT_EQ(Run({"history", "--history", History(), "--format", "influx"}), 0);
    std::istringstream lines(out.str());
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count)
        ExpectLineProtocol(line);
    // 58 lines in all, each of which must follow the grammar.
    EXPECT_EQ(count, 12 + 12 + 30 + 4);
}

TEST_F(HistoryCliTest, UsageErrorsAndABadHistoryFile)
{
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string said;
    };
    // Plain text under a .sqlite name, which must not be read as a history or be altered.
    const std::string bad = Write("notes.sqlite", "not a database at all, just words\n").string();
    // Another program's database that carries a user version of 1, as a history does.
    const std::string foreign = (dir / "contacts.sqlite").string();
    {
        // The user version alone is not enough to take a file as a history; this database carries
        // the same value and must still be refused.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(foreign.c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE contacts(name); PRAGMA user_version=1", nullptr,
                      nullptr, nullptr),
            SQLITE_OK);
        sqlite3_close(db);
    }
    // The bytes before the runs, so that any write by the CLI can be seen.
    const std::string foreignBefore = Read(foreign);
    // Option errors come first: with the unusable file as history, a bad --from or --to still
    // exits with 2 and names the time, not the file.
    const Case cases[] = {
        {{"dump", "--history", "h"}, 2, "'dump' takes no --history"},
        {{"dump", "--station", "PA3XYZ"}, 2, "'dump' takes no --station"},
        {{"import", "--no-history", "x"}, 2, "takes no --no-history"},
        {{"import"}, 2, "'import' needs a LOG"},
        {{"history", "x.txt"}, 2, "'history' takes no LOG"},
        {{"history", "--channel", "163"}, 2, "--channel takes a channel number 0..162"},
        {{"history", "--format", "xml"}, 2, "--format takes csv, json or influx"},
        {{"history", "--history", bad, "--from", "yesterday"}, 2, "--from 'yesterday' is no time"},
        {{"history", "--history", bad, "--to", "2018-02-30"}, 2,
            "--to '2018-02-30' is no time (2018-02 has no day 30)"},
        {{"import", "--history", foreign, QUILLMOOR_SAMPLES_DIR "/dslwp_sample.txt"}, 1,
            "cannot use the history: " + foreign
                + " is not a Quillmoor history (an SQLite database of another program)"},
        {{"history", "--history", foreign}, 1,
            foreign + " is not a Quillmoor history (an SQLite database of another program)"},
        {{"history", "--history", bad}, 1, "is not a Quillmoor history"},
        {{"import", "--history", bad, QUILLMOOR_SAMPLES_DIR "/dslwp_sample.txt"}, 1,
            "cannot use the history: " + bad + " is not a Quillmoor history"},
        {{"history", "--history", (dir / "none.sqlite").string()}, 1, "there is no history at"},
    };
    // Every failing run prints to standard error only and leaves standard output empty.
    for (const Case& c : cases) {
        EXPECT_EQ(Run(c.args), c.status) << c.args[0];
        EXPECT_NE(err.str().find(c.said), std::string::npos) << err.str();
        EXPECT_EQ(out.str(), "") << c.said;
    }
    EXPECT_EQ(Read(bad), "not a database at all, just words\n");
    EXPECT_EQ(Read(foreign), foreignBefore);
    // No WAL or shared-memory file may appear next to the foreign database, which would show it
    // had been opened for writing.
    EXPECT_FALSE(fs::exists(foreign + "-wal"));
    EXPECT_FALSE(fs::exists(foreign + "-shm"));
    // The history command must not create a history it cannot find.
    EXPECT_FALSE(fs::exists(dir / "none.sqlite"));
}

// Follows standard input (a pipe holding `text`, then closed) with the options given.
int FollowPipe(CliOptions options, std::string_view text, std::ostream& out, std::ostream& err)
{
    // pipe[0] is the read end and pipe[1] the write end; returns -1 if the pipe or the write
    // fails.
    int pipe[2];
    if (::pipe(pipe) != 0)
        return -1;
    // The text is written before any reader exists, on the same thread, so it must fit in the
    // pipe's buffer or the write would block; the fixture log is small enough.
    const bool written
        = ::write(pipe[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(pipe[1]);
    options.command = "follow";
    options.logs = {"-"};
    // "-" names standard input, which RunFollow reads from the descriptor given.
    const int status = written ? RunFollow(options, out, err, pipe[0]) : -1;
    ::close(pipe[0]);
    return status;
}

TEST_F(HistoryCliTest, FollowWithAHistoryKeepsWhatItReadsAndGoesOnWithoutABadOne)
{
    CliOptions options;
    options.historyPath = History();
    ASSERT_EQ(FollowPipe(options, kFixtureLog, out, err), 0) << err.str();
    ASSERT_EQ(Run({"history", "--history", History(), "--format", "json", "--channel", "145"}), 0);
    const std::string printed = out.str();
    EXPECT_NE(printed.find("\"source\":\"standard input\""), std::string::npos) << printed;
    // Channel 145 holds only the two Eb/N0 readings, so two JSON lines are expected.
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 2) << printed;

    // A history that cannot be used: said once, and the follow prints its records as ever.
    const std::string bad = Write("bad.sqlite", "words\n").string();
    options.historyPath = bad;
    std::ostringstream followed, said;
    // With an unusable history the follow still succeeds and reports the problem once, on standard
    // error.
    EXPECT_EQ(FollowPipe(options, kFixtureLog, followed, said), 0);
    EXPECT_NE(said.str().find("cannot use the history: " + bad), std::string::npos) << said.str();
    EXPECT_NE(said.str().find("following without it"), std::string::npos) << said.str();
    EXPECT_NE(followed.str().find("\"store\":\"transceiver\""), std::string::npos);
    // The bad file is left exactly as it was.
    EXPECT_EQ(Read(bad), "words\n");
}

// quillmoor-cli run through the shell, for what only a shell says simply (standard input
// redirected from a file); its standard output.
std::string Shell(const std::string& command, int* status = nullptr)
{
    // Empty if popen fails, in which case *status is left as it was.
    std::string output;
    // The CLI path is single-quoted, while `command` is passed to the shell as is, so callers
    // quote their own paths.
    if (FILE* pipe = ::popen(("'" QUILLMOOR_CLI_PATH "' " + command).c_str(), "r")) {
        char buffer[4096];
        std::size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            output.append(buffer, got);
        // pclose returns a wait status; a run ended by a signal gives -1.
        const int code = ::pclose(pipe);
        if (status)
            *status = WIFEXITED(code) ? WEXITSTATUS(code) : -1;
    }
    return output;
}

// A demod's pass: a WOD and a transceiver packet on B1 VC0, frames ten seconds apart.
std::vector<frames::test::Received> KissPass()
{
    using namespace frames::test;
    // A fixed seed gives the same packets on every run.
    std::mt19937 random(5);
    Bytes stream;
    AppendKiss(stream, WodPacket(random));
    AppendKiss(stream, TransceiverPacket(random, 1));
    std::vector<Received> run;
    for (const Bytes& frame : CutIntoFrames(stream, kB1, 0))
        run.push_back(
            {frame, "", 1562328000000 + static_cast<std::int64_t>(run.size()) * 10000, "PI9CAM"});
    return run;
}

// A longer pass: WOD and transceiver packets, each frame received by two stations of the
// archive (the second two seconds later), a SatNOGS station, a proxy and two KISS captures.
std::vector<frames::test::Received> LongPass()
{
    using namespace frames::test;
    // Three WOD and three transceiver packets, six in all, as the dump's counts confirm.
    std::mt19937 random(11);
    Bytes stream;
    for (int i = 0; i < 3; ++i) {
        AppendKiss(stream, WodPacket(random));
        AppendKiss(stream, TransceiverPacket(random, 1));
    }
    std::vector<Received> run;
    for (const Bytes& frame : CutIntoFrames(stream, kB1, 0)) {
        char time[64];
        // Minute run.size() / 6 and second run.size() % 6 * 10 follow the ten-second steps: the
        // seventh frame (index 6) is 12:01:00 and the eighth is 12:01:10. Every time ends in 0.
        std::snprintf(
            time, sizeof time, "2019-07-05 12:%02zu:%02zu", run.size() / 6, run.size() % 6 * 10);
        run.push_back(
            {frame, time, 1562328000000 + static_cast<std::int64_t>(run.size()) * 10000, "PI9CAM"});
    }
    return run;
}

// One row per frame, as one station of the archive received it `secondsLater` seconds after the
// run's time.
std::string ArchiveOf(
    const std::vector<frames::test::Received>& run, const std::string& station, int secondsLater)
{
    std::string csv = "sat_name,physical_channel,proxy_nickname,proxy_receive_time,"
                      "server_receive_time,raw_data\n";
    for (const frames::test::Received& r : run) {
        std::string time = r.time;
        // Adds to the last digit character alone, which needs a non-empty time whose last digit
        // plus secondsLater stays at most 9; LongPass's times end in 0 and the callers add 2 or 3.
        time[time.size() - 1] = static_cast<char>(time.back() + secondsLater);
        // The proxy receive time is the shifted time, and the server receive time is half a second
        // later.
        csv += "DSLWP-B,1," + station + "," + time + ".000," + time + ".500,"
            + frames::test::Hex(r.frame, false, "") + "\n";
    }
    return csv;
}

TEST_F(HistoryCliTest, OnePassInEveryContainerIsOneRecordPerFrameInAnyOrderAndTwice)
{
    const std::vector<frames::test::Received> run = LongPass();
    const std::vector<std::string> files = {
        Write("a_raw_frame.csv", ArchiveOf(run, "BG2BHC", 2)).string(),
        Write("b_raw_frame.csv", ArchiveOf(run, "KO4MA", 3)).string(),
        Write("export.csv", frames::test::SatnogsExport(run)).string(),
        Write("PortB1DownLink.log", frames::test::ProxyLog(run)).string(),
        Write("plain.kss", frames::test::PlainKiss(run)).string(),
        Write("stamped.kss", frames::test::CommandKiss(run)).string(),
    };
    // What one file gives.
    ASSERT_EQ(Run({"dump", files[4]}), 0) << err.str();
    // One container holds three WOD and three transceiver packets.
    ASSERT_NE(out.str().find("\"counts\":{\"wod\":3,\"transceiver\":3,"), std::string::npos)
        << out.str();

    // ASSERT inside the lambda only leaves the lambda, not the test.
    const auto check = [&](const std::string& history) {
        ASSERT_EQ(Run({"history", "--history", history, "--format", "json"}), 0) << err.str();
        std::istringstream lines(out.str());
        int count = 0;
        for (std::string line; std::getline(lines, line); ++count) {
            SCOPED_TRACE(line);
            // Each record merges every reception: all three stations and all six files as sources.
            for (const char* station : {"BG2BHC", "KO4MA", "PI9CAM"})
                EXPECT_NE(line.find(std::string("\"") + station + "\""), std::string::npos);
            for (const std::string& file : files)
                EXPECT_NE(line.find("{\"name\":\"" + file + "\""), std::string::npos);
            // The earliest receive time: the proxy's, the SatNOGS station's, the capture's.
            EXPECT_NE(line.find("\"utc\":\"2019-07-05T12:0"), std::string::npos);
            // The record's own time source is never "read", so the time of reading is never its
            // time.
            EXPECT_EQ(line.find("\"timeSource\":\"read\",\"timestamp\""), std::string::npos);
        }
        // Six records, one per packet, however many files carried it.
        EXPECT_EQ(count, 6);
    };
    const std::string forward = (dir / "forward.sqlite").string();
    for (const std::string& file : files)
        ASSERT_EQ(Run({"import", "--history", forward, file}), 0) << file << ": " << err.str();
    check(forward);
    const std::string forwardText = out.str();
    // All at once, in the other order, twice: the same records, nothing added the second time.
    const std::string backward = (dir / "backward.sqlite").string();
    std::vector<std::string> args = {"import", "--history", backward};
    // The files in reverse order, in one import.
    args.insert(args.end(), files.rbegin(), files.rend());
    ASSERT_EQ(Run(args), 0) << err.str();
    EXPECT_NE(out.str().find("\"added\":6,"), std::string::npos) << out.str();
    ASSERT_EQ(Run(args), 0) << err.str();
    // The second identical import finds all six records known.
    EXPECT_NE(out.str().find("\"added\":0,"), std::string::npos) << out.str();
    check(backward);
}

TEST_F(HistoryCliTest, OneFileUnderAnyNameIsOneSource)
{
    const fs::path log = Write("pass.txt", kFixtureLog);
    const std::string kiss = frames::test::PlainKiss(KissPass());
    const fs::path capture = Write("pass.kss", kiss);
    fs::create_directory(dir / "links");
    fs::create_symlink(log, dir / "links" / "symbolic.txt");
    fs::create_hard_link(log, dir / "links" / "hard.txt");
    // Quoted for the shell, since Shell passes its command through as is.
    const std::string history = "--history '" + History() + "' ";
    ASSERT_EQ(Run({"import", "--history", History(), log.string()}), 0) << err.str();
    ASSERT_NE(out.str().find("\"added\":3,"), std::string::npos) << out.str();
    // The same file again: through links, standard input and /dev/stdin redirected from it.
    const std::string again[] = {
        "import " + history + "'" + (dir / "links" / "symbolic.txt").string() + "'",
        "import " + history + "'" + (dir / "links" / "hard.txt").string() + "'",
        "import " + history + "- < '" + log.string() + "'",
        "import " + history + "/dev/stdin < '" + log.string() + "'",
    };
    for (const std::string& command : again) {
        int status = -1;
        const std::string said = Shell(command, &status);
        EXPECT_EQ(status, 0) << command;
        // Nothing added and all three known, for each of the four ways of naming it.
        EXPECT_NE(said.find("\"added\":0,\"known\":3}"), std::string::npos)
            << command << ": " << said;
    }
    // Standard input redirected from a file is read as that file.
    EXPECT_EQ(
        Shell("dump - < '" + capture.string() + "'"), Shell("dump '" + capture.string() + "'"));
    // A capture on standard input, twice: the second time adds nothing.
    int status = -1;
    std::string said = Shell("import " + history + "- < '" + capture.string() + "'", &status);
    EXPECT_EQ(status, 0);
    // The first import of the capture adds records.
    EXPECT_EQ(said.find("\"added\":0,"), std::string::npos) << said;
    said = Shell("import " + history + "- < '" + capture.string() + "'", &status);
    EXPECT_NE(said.find("\"added\":0,"), std::string::npos) << said;
    // Every record names the file by its path, standard input's too.
    ASSERT_EQ(Run({"history", "--history", History(), "--format", "json"}), 0);
    // The source is the redirected file's path, never "standard input".
    EXPECT_EQ(out.str().find("\"source\":\"standard input\""), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("\"source\":\"" + capture.string() + "\""), std::string::npos)
        << out.str();
    // Standard input that is no file (a device here) is standard input.
    said = Shell("import " + history + "- < /dev/null");
    EXPECT_NE(said.find("\"added\":0,\"known\":0}"), std::string::npos) << said;
}

// The mission's beacon archive: reports with each station's receive time.
constexpr std::string_view kBeaconArchive
    = "sat_name,physical_channel,proxy_nickname,proxy_receive_time,server_receive_time,raw_data\n"
      "DSLWP-B,13,KO4MA,2018-07-29 11:01:00.000,2018-07-29 22:16:34.649,BJ1SNI8680PDT\n"
      "DSLWP-B,13,YL3CT,2018-07-30 09:20:00.000,2018-07-30 09:20:05.000,BJ1SNI86A0PDJ\n"
      "DSLWP-B,13,KO4MA,2018-07-30 09:21:00.000,2018-07-30 09:21:07.000,BJ1SNI86A0PDJ\n";

TEST_F(HistoryCliTest, ABeaconArchiveKeepsEachReportsReceiveTimeAndStationsAsDumpShowsThem)
{
    const std::string archive = Write("jt4g.csv", kBeaconArchive).string();
    ASSERT_EQ(Run({"dump", archive}), 0) << err.str();
    const std::string dumped = out.str();
    ASSERT_EQ(Run({"import", "--history", History(), archive}), 0) << err.str();
    const std::string added = out.str();
    ASSERT_EQ(Run({"history", "--history", History(), "--format", "json", "--channel", "147"}), 0);
    std::istringstream lines(out.str());
    std::vector<std::string> kept;
    for (std::string line; std::getline(lines, line);)
        kept.push_back(line);
    // Each report as dump shows it: its receive time as its time stamp, its stations; its
    // time in UTC is that receive time, given by the source, never the import's.
    const std::regex stamp("\"timestamp\":\"([^\"]*)\"");
    std::smatch match;
    std::vector<std::string> stamps;
    for (auto it = std::sregex_iterator(dumped.begin(), dumped.end(), stamp);
         it != std::sregex_iterator(); ++it)
        if ((*it)[1].str().size() == 19)
            stamps.push_back((*it)[1].str());
    // One history record per such time stamp, in the same order as in the dump.
    ASSERT_EQ(kept.size(), stamps.size()) << out.str() << dumped;
    ASSERT_FALSE(kept.empty());
    for (std::size_t i = 0; i < kept.size(); ++i) {
        EXPECT_NE(kept[i].find("\"timestamp\":\"" + stamps[i] + "\""), std::string::npos)
            << kept[i];
        EXPECT_NE(kept[i].find("\"timeSource\":\"source\""), std::string::npos) << kept[i];
        // The blank becomes T and .000Z is added, so "2018-07-29 11:01:00" must appear as
        // "2018-07-29T11:01:00.000Z".
        EXPECT_NE(kept[i].find("\"utc\":\"" + stamps[i].substr(0, 10) + "T" + stamps[i].substr(11)
                      + ".000Z\""),
            std::string::npos)
            << kept[i];
        EXPECT_NE(kept[i].find("\"source\":\"" + archive + "\""), std::string::npos) << kept[i];
        // Every record names at least one station.
        EXPECT_EQ(kept[i].find("\"stations\":[]"), std::string::npos) << kept[i];
    }
    // At least one report lists KO4MA as its only station.
    EXPECT_NE(out.str().find("\"stations\":[\"KO4MA\"]"), std::string::npos) << out.str();
    // A second import adds nothing.
    ASSERT_EQ(Run({"import", "--history", History(), archive}), 0) << err.str();
    EXPECT_NE(out.str().find("\"added\":0,"), std::string::npos) << added << out.str();
}

TEST_F(HistoryCliTest, ABeaconArchiveGivenAsTheBeaconFileIsReadAsALogReadsIt)
{
    const std::string archive = Write("jt4g.csv", kBeaconArchive).string();
    ASSERT_EQ(Run({"dump", archive}), 0) << err.str();
    const std::string asLog = out.str();
    ASSERT_EQ(Run({"dump", "--beacon", archive}), 0) << err.str();
    // Read as a --beacon file, the archive dumps exactly as it does when given as a log.
    EXPECT_EQ(out.str(), asLog);
    ASSERT_EQ(Run({"import", "--history", History(), archive}), 0) << err.str();
    EXPECT_NE(out.str().find("\"added\":3,"), std::string::npos) << out.str();
    // The same file, the same records.
    ASSERT_EQ(Run({"import", "--history", History(), "--beacon", archive}), 0) << err.str();
    // The same file under --beacon gives the same three records, all known.
    EXPECT_NE(out.str().find("\"added\":0,\"known\":3}"), std::string::npos) << out.str();
}

TEST_F(HistoryCliTest, AProxyLogsStationsAndReceiveTimesReachTheHistory)
{
    std::vector<frames::test::Received> run = KissPass();
    // Receive times 12:00:10 and 12:00:11, so the records' utc comes from the log and not from
    // KissPass's times.
    for (std::size_t i = 0; i < run.size(); ++i)
        run[i].time = "2019-07-05 12:00:" + std::to_string(10 + i);
    const std::string log = Write("PortB1DownLink.log", frames::test::ProxyLog(run)).string();
    ASSERT_EQ(Run({"import", "--history", History(), log}), 0) << err.str();
    ASSERT_EQ(Run({"history", "--history", History(), "--format", "json"}), 0);
    std::istringstream lines(out.str());
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count) {
        EXPECT_NE(line.find("\"stations\":[\"PI9CAM\"]"), std::string::npos) << line;
        EXPECT_NE(line.find("\"timeSource\":\"source\""), std::string::npos) << line;
        EXPECT_NE(line.find("\"utc\":\"2019-07-05T12:00:"), std::string::npos) << line;
    }
    EXPECT_EQ(count, 2); // the WOD and the transceiver record
    // --station names the station of sources that name none; a proxy log names its own.
    ASSERT_EQ(Run({"import", "--history", History(), "--station", "PA3XYZ", log}), 0) << err.str();
    // --station does not override the station a proxy log names, so re-importing with it adds
    // nothing new.
    EXPECT_NE(out.str().find("\"added\":0,"), std::string::npos) << out.str();
    const std::string pass = Write("pass.txt", kFixtureLog).string();
    ASSERT_EQ(Run({"import", "--history", History(), "--station", "PA3XYZ", pass}), 0) << err.str();
    ASSERT_EQ(
        Run({"history", "--history", History(), "--format", "json", "--station", "PA3XYZ"}), 0);
    const std::string named = out.str();
    // Only the three records of pass.txt carry PA3XYZ; the proxy log's records keep PI9CAM.
    EXPECT_EQ(std::count(named.begin(), named.end(), '\n'), 3) << named;
    EXPECT_EQ(named.find("PI9CAM"), std::string::npos) << named;
}

TEST_F(HistoryCliTest, TheRealBeaconArchiveExcerptKeepsItsReceiveTimesAndStations)
{
    const fs::path excerpt = QUILLMOOR_REALDATA_DIR "/dslwp-data/jt4g-excerpt.csv";
    // Skipped, not failed, when the real data is not present.
    if (!fs::exists(excerpt))
        GTEST_SKIP() << "no real data at " << excerpt;
    ASSERT_EQ(Run({"import", "--history", History(), excerpt.string()}), 0) << err.str();
    ASSERT_EQ(Run({"history", "--history", History(), "--format", "json"}), 0);
    std::istringstream lines(out.str());
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count) {
        EXPECT_NE(line.find("\"store\":\"beacon\""), std::string::npos) << line;
        EXPECT_NE(line.find("\"timeSource\":\"source\""), std::string::npos) << line;
        EXPECT_TRUE(line.find("\"utc\":\"2018-") != std::string::npos
            || line.find("\"utc\":\"2019-") != std::string::npos)
            << line;
        // Its time in UTC is the receive time its time stamp names.
        const std::size_t stamp = line.find("\"timestamp\":\"");
        ASSERT_NE(stamp, std::string::npos) << line;
        // Skips the 13 characters of "timestamp":" and takes the 19 characters of YYYY-MM-DD
        // HH:MM:SS.
        const std::string text = line.substr(stamp + 13, 19);
        EXPECT_NE(line.find("\"utc\":\"" + text.substr(0, 10) + "T" + text.substr(11) + ".000Z\""),
            std::string::npos)
            << line;
        EXPECT_EQ(line.find("\"stations\":[]"), std::string::npos) << line;
    }
    EXPECT_GT(count, 0);
    ASSERT_EQ(Run({"import", "--history", History(), excerpt.string()}), 0) << err.str();
    EXPECT_NE(out.str().find("\"added\":0,"), std::string::npos) << out.str();
}

// Counts the records of the history through a connection of its own.
std::int64_t CountRecords(const std::string& path, std::string* integrity = nullptr)
{
    // A read-only connection of its own, separate from any writer; returns -1 if the file cannot
    // be opened or counted.
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        // sqlite3_open_v2 can hand back a connection even when it fails, so it is closed here too.
        sqlite3_close(db);
        return -1;
    }
    // Waits up to two seconds on a writer's lock instead of failing at once while an import is
    // committing.
    sqlite3_busy_timeout(db, 2000);
    std::int64_t count = -1;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT count(*) FROM records", -1, &statement, nullptr) == SQLITE_OK
        && sqlite3_step(statement) == SQLITE_ROW)
        count = sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
    statement = nullptr;
    // integrity_check's first row is "ok" when the database is sound.
    if (integrity
        && sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &statement, nullptr) == SQLITE_OK
        && sqlite3_step(statement) == SQLITE_ROW)
        *integrity = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return count;
}

TEST_F(HistoryCliTest, AnImportKilledInTheMiddleLeavesASoundFileWithEveryCommittedBatch)
{
    // 150000 blocks make the import run long enough to be killed in the middle.
    const std::string log = Write("night.txt", WodBlocks(150000)).string();
    const pid_t pid = StartCli({"import", "--history", History(), log});
    ASSERT_GT(pid, 0);
    // Waits for the first committed batch, then kills the import without warning.
    std::int64_t committed = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Polls every 5 ms, for at most 60 s, until a batch is visible; a missing or unreadable file
    // gives 0 or -1 and the loop goes on.
    while (committed <= 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (fs::exists(History()))
            committed = CountRecords(History());
    }
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // If the import had exited normally, the test would not have tested a kill.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the import ended before it could be killed";
    ASSERT_GT(committed, 0);

    std::string integrity;
    const std::int64_t kept = CountRecords(History(), &integrity);
    EXPECT_EQ(integrity, "ok");
    // Every batch seen committed before the kill is still there, and the import did not complete.
    EXPECT_GE(kept, committed);
    EXPECT_LT(kept, 150000);
    // Importing again completes the history without a record twice.
    ASSERT_EQ(Run({"import", "--history", History(), log}), 0) << err.str();
    // Exactly 150000 after the second import, so the records kept before the kill are not written
    // twice.
    EXPECT_EQ(CountRecords(History()), 150000);
}

TEST_F(HistoryCliTest, TheWindowsWriterAndACliImportWriteAtOnce)
{
    const std::string log = Write("cli.txt", WodBlocks(40000)).string();
    std::string error;
    // The window's side opens the history in this process and hands the connection to its writer.
    auto db = HistoryDb::Open(History(), HistoryDb::Access::kReadWrite, &error);
    ASSERT_TRUE(db) << error;
    std::vector<std::string> failures;
    std::mutex failuresMutex;
    {
        // The window's side: its writer thread gets a batch every few milliseconds.
        history::HistoryWriter writer(
            std::move(db), [&](const history::BatchResult&, const std::string& why) {
                if (!why.empty()) {
                    const std::lock_guard lock(failuresMutex);
                    failures.push_back(why);
                }
            });
        // The CLI import is started while the writer is already running, so both write to the same
        // file at once.
        const pid_t pid = StartCli({"import", "--history", History(), log});
        for (int batch = 0; batch < 200; ++batch) {
            std::vector<history::HistoryRecord> records;
            for (int i = 0; i < 50; ++i) {
                history::HistoryRecord record;
                record.store = model::Store::kEbN0;
                // utcMs and key differ for each of the 10000 records, so none is taken as a
                // duplicate of another.
                record.utcMs = batch * 1000 + i;
                record.source = "window";
                record.key = static_cast<std::uint64_t>(batch * 50 + i + 1);
                record.values = {0.25 * i};
                records.push_back(std::move(record));
            }
            writer.Add(std::move(records));
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        writer.Flush();
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_TRUE(failures.empty()) << failures.front();
    // 40000 records from the CLI plus 200 batches of 50 from the writer: 50000, nothing lost to
    // the contention.
    EXPECT_EQ(CountRecords(History()), 40000 + 200 * 50);
}

} // namespace
} // namespace quillmoor::cli
