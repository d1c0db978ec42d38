// SPDX-License-Identifier: ISC
// The shared history on a real PostgreSQL server: records merged by key whoever writes them,
// what the CLI prints from it, the roles, a schema too new, and the outbox while the server
// is away. Each test gets a database of its own on the server the environment names
// (pg_virtualenv sets it); without one they are skipped.
#include "cli/cli.h"
#include "frames/container_writers.h"
#include "history/history.h"
#include "history/pg_history.h"
#include "history/pg_server.h"
#include "history/series_block.h"
#include "support/cli_process.h"
#include "support/loopback.h"
#include "support/temp_folder.h"

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <random>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace quillmoor::history {

// The first version of the schema, as the program runs it on a new database.
extern const char* const kPgSchemaSql;

namespace {

namespace fs = std::filesystem;
using test::PgDatabase;
using test::PgSession;
using testing_support::ConnectTo;
using testing_support::FreePort;
using testing_support::StartCli;
using testing_support::TempFolderTest;

class PgHistoryTest : public TempFolderTest {
protected:
    void SetUp() override
    {
        TempFolderTest::SetUp();
        database_ = std::make_unique<PgDatabase>();
        if (!database_->ready())
            GTEST_SKIP() << "no PostgreSQL server to test the shared history on (run the tests "
                            "under pg_virtualenv, as tools/test.sh does): "
                         << database_->why();
        // The local history and its outbox, for this program and the CLI's processes.
        ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
        // And the cache of the channels a plot read.
        ::setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
    }
    void TearDown() override
    {
        database_.reset();
        TempFolderTest::TearDown();
    }

    std::string Uri() const { return database_->Uri(); }
    // The local history, which keeps the outbox: the usual place, as the CLI's processes find
    // it.
    std::string Local() const { return (dir / "data" / "quillmoor" / "history.sqlite").string(); }
    std::unique_ptr<PgHistory> Open(const std::string& uri)
    {
        std::string error;
        auto history = PgHistory::Open(uri, HistoryDb::Access::kReadWrite, &error, Local());
        EXPECT_TRUE(history) << error;
        return history;
    }
    std::vector<StoredRecord> ReadAll(History& history, RecordFilter filter = {})
    {
        std::vector<StoredRecord> records;
        std::string error;
        EXPECT_TRUE(history.ReadRecords(filter, records, &error)) << error;
        return records;
    }
    int Cli(std::vector<std::string> args)
    {
        out.str({});
        err.str({});
        return cli::RunCli(args, out, err);
    }

    std::unique_ptr<PgDatabase> database_;
    std::ostringstream out;
    std::ostringstream err;
};

HistoryRecord Record(std::uint64_t key, std::int64_t utcMs, bool readTime, std::string station,
    std::string source, double value = 1.5)
{
    HistoryRecord record;
    record.store = model::Store::kEbN0;
    record.key = key;
    record.utcMs = utcMs;
    record.readTime = readTime;
    record.timestamp = "stamp " + std::to_string(utcMs);
    record.station = std::move(station);
    record.source = std::move(source);
    record.values = {value};
    return record;
}

// The copies of one record that stations write one after another are one record: every
// station once, every source with its time, and the earliest receive time, which a read time
// never beats.
TEST_F(PgHistoryTest, CopiesOfOneRecordMergeIntoOne)
{
    struct Copy {
        std::int64_t utcMs;
        bool readTime;
        std::string station;
        std::string source;
    };
    struct Case {
        std::string what;
        std::vector<Copy> copies;
        std::int64_t utcMs;
        bool readTime;
        std::vector<std::string> stations;
        std::size_t sources;
    };
    const std::vector<Case> cases = {
        {"a later copy", {{2000, false, "A", "a.log"}, {3000, false, "B", "b.log"}}, 2000, false,
            {"A", "B"}, 2},
        {"an earlier copy", {{3000, false, "A", "a.log"}, {2000, false, "B", "b.log"}}, 2000, false,
            {"A", "B"}, 2},
        {"an earlier read time", {{3000, false, "A", "a.log"}, {1000, true, "B", "b.log"}}, 3000,
            false, {"A", "B"}, 2},
        {"a receive time after a read time",
            {{1000, true, "A", "a.log"}, {3000, false, "B", "b.log"}}, 3000, false, {"A", "B"}, 2},
        {"the same station twice", {{2000, false, "A", "a.log"}, {2000, false, "A", "c.log"}}, 2000,
            false, {"A"}, 2},
        {"the same source again", {{2000, false, "A", "a.log"}, {2000, false, "A", "a.log"}}, 2000,
            false, {"A"}, 1},
        {"no station, then one", {{2000, false, "", "a.log"}, {2500, false, "B", "b.log"}}, 2000,
            false, {"B"}, 2},
    };
    auto history = Open(Uri());
    ASSERT_TRUE(history);
    std::uint64_t key = 1;
    for (const Case& c : cases) {
        ++key;
        for (const Copy& copy : c.copies) {
            const HistoryRecord record
                = Record(key, copy.utcMs, copy.readTime, copy.station, copy.source);
            std::string error;
            ASSERT_TRUE(history->WriteBatch({&record, 1}, nullptr, &error)) << error;
        }
    }
    const std::vector<StoredRecord> records = ReadAll(*history);
    ASSERT_EQ(records.size(), cases.size());
    for (const Case& c : cases) {
        const auto found = std::find_if(records.begin(), records.end(), [&](const StoredRecord& r) {
            return r.timestamp == "stamp " + std::to_string(c.utcMs) && r.stations == c.stations
                && r.sources.size() == c.sources;
        });
        EXPECT_NE(found, records.end()) << c.what;
        if (found != records.end()) {
            EXPECT_EQ(found->readTime, c.readTime) << c.what;
        }
    }
}

// Batches count what was new and what the history held already.
TEST_F(PgHistoryTest, ABatchCountsNewAndKnownRecords)
{
    auto history = Open(Uri());
    ASSERT_TRUE(history);
    std::vector<HistoryRecord> records;
    for (std::uint64_t key = 1; key <= 5; ++key)
        records.push_back(Record(key, 1000 * static_cast<std::int64_t>(key), false, "A", "a"));
    BatchResult result;
    std::string error;
    ASSERT_TRUE(history->WriteBatch(records, &result, &error)) << error;
    EXPECT_EQ(result.added, 5u);
    records.push_back(Record(6, 6000, false, "A", "a"));
    result = {};
    ASSERT_TRUE(history->WriteBatch(records, &result, &error)) << error;
    EXPECT_EQ(result.added, 1u);
    EXPECT_EQ(result.known, 5u);
}

// What the window and the history command read comes back as a file gives it.
TEST_F(PgHistoryTest, ReadsBackWhatAFileReadsBack)
{
    std::vector<HistoryRecord> records;
    std::mt19937 random(5);
    for (int i = 0; i < 300; ++i) {
        HistoryRecord record;
        record.store = i % 3 == 0 ? model::Store::kWod : model::Store::kTransceiver;
        record.key = 100 + static_cast<std::uint64_t>(i);
        record.utcMs = 1539172837000 + (i % 7) * 1000 + i * 250;
        record.readTime = i % 11 == 0;
        record.timestamp = "2018-10-10 12:00:" + std::to_string(i % 60) + " UTC \xB0";
        record.source = "/logs/pass \xE9" + std::to_string(i % 2) + ".txt";
        record.station = i % 5 == 0 ? "" : "BG2BHC";
        if (i % 4 == 0 && !record.station.empty())
            record.moreStations = {"PI9CAM"};
        record.values.resize(static_cast<std::size_t>(ChannelCount(record.store)));
        for (double& value : record.values)
            value = std::uniform_real_distribution<double>(-1e6, 1e6)(random);
        records.push_back(std::move(record));
    }
    std::string error;
    auto file = OpenHistory((dir / "file.sqlite").string(), HistoryDb::Access::kReadWrite, &error);
    ASSERT_TRUE(file) << error;
    auto server = Open(Uri());
    ASSERT_TRUE(server);
    ASSERT_TRUE(file->WriteBatch(records, nullptr, &error)) << error;
    ASSERT_TRUE(server->WriteBatch(records, nullptr, &error)) << error;

    RecordFilter filters[3];
    filters[1].fromUtcMs = 1539172900000;
    filters[1].toUtcMs = 1539172950000;
    filters[2].station = "PI9CAM";
    for (const RecordFilter& filter : filters) {
        const std::vector<StoredRecord> fromFile = ReadAll(*file, filter);
        const std::vector<StoredRecord> fromServer = ReadAll(*server, filter);
        ASSERT_EQ(fromFile.size(), fromServer.size());
        ASSERT_FALSE(fromFile.empty());
        for (std::size_t i = 0; i < fromFile.size(); ++i) {
            EXPECT_EQ(fromServer[i].store, fromFile[i].store) << i;
            EXPECT_EQ(fromServer[i].utcMs, fromFile[i].utcMs) << i;
            EXPECT_EQ(fromServer[i].readTime, fromFile[i].readTime) << i;
            EXPECT_EQ(fromServer[i].timestamp, fromFile[i].timestamp) << i;
            EXPECT_EQ(fromServer[i].source, fromFile[i].source) << i;
            EXPECT_EQ(fromServer[i].stations, fromFile[i].stations) << i;
            EXPECT_EQ(fromServer[i].values, fromFile[i].values) << i;
        }
    }
    for (const int channel : {0, 5, model::kFirstTransceiverChannel + 3}) {
        const auto fromFile = file->QueryChannel(channel, 0, 1600000000000);
        const auto fromServer = server->QueryChannel(channel, 0, 1600000000000);
        ASSERT_EQ(fromFile.size(), fromServer.size()) << channel;
        for (std::size_t i = 0; i < fromFile.size(); ++i) {
            EXPECT_EQ(fromServer[i].utcMs, fromFile[i].utcMs);
            EXPECT_EQ(fromServer[i].value, fromFile[i].value);
            EXPECT_EQ(server->StationName(fromServer[i].stationId),
                file->StationName(fromFile[i].stationId));
        }
    }
    EXPECT_EQ(server->TimeSpan(), file->TimeSpan());
    // The server counts the records at their read time that a file counts by reading them.
    for (const model::Store store : {model::Store::kWod, model::Store::kTransceiver}) {
        for (const auto& [from, to] : {std::pair {std::int64_t {0}, std::int64_t {1600000000000}},
                 std::pair {std::int64_t {1539172900000}, std::int64_t {1539172950000}}}) {
            const std::optional<std::size_t> counted = server->CountAtReadTime(store, from, to);
            ASSERT_TRUE(counted);
            EXPECT_EQ(counted, file->CountAtReadTime(store, from, to));
            if (to > 1539172950000) {
                EXPECT_GT(*counted, 0u);
            }
        }
    }
}

// The CLI's history command prints from the server what it prints from a file after the same
// imports, in each of its formats.
std::vector<frames::test::Received> StationPass(const std::string& station);

TEST_F(PgHistoryTest, TheHistoryCommandPrintsTheSameFromTheServerAsFromAFile)
{
    const std::string log = (fs::path(QUILLMOOR_SAMPLES_DIR) / "dslwp_sample.txt").string();
    const std::string file = (dir / "file.sqlite").string();
    // Two stations' proxy logs of one pass: their frames' records are one record each.
    std::vector<std::string> frameLogs;
    for (const std::string station : {"DK3WN", "OK1TEH"})
        frameLogs.push_back(
            Write(station + ".log", frames::test::ProxyLog(StationPass(station))).string());
    for (const std::string& history : {file, Uri()}) {
        ASSERT_EQ(Cli({"import", "--history", history, "--station", "BG2BHC", log}), 0)
            << err.str();
        ASSERT_EQ(Cli({"import", "--history", history, "--station", "PI9CAM", log}), 0)
            << err.str();
        for (const std::string& frameLog : frameLogs)
            ASSERT_EQ(Cli({"import", "--history", history, frameLog}), 0) << err.str();
    }
    for (const std::string format : {"csv", "json", "influx"}) {
        ASSERT_EQ(Cli({"history", "--history", file, "--format", format}), 0) << err.str();
        const std::string fromFile = out.str();
        ASSERT_EQ(Cli({"history", "--history", Uri(), "--format", format}), 0) << err.str();
        EXPECT_EQ(out.str(), fromFile) << format;
        EXPECT_GT(std::count(fromFile.begin(), fromFile.end(), '\n'), 50) << format;
    }
    ASSERT_EQ(Cli({"history", "--history", Uri(), "--station", "PI9CAM", "--from",
                  "2018-10-10T12:03:00Z", "--channel", "0"}),
        0);
    const std::string chosen = out.str();
    ASSERT_EQ(Cli({"history", "--history", file, "--station", "PI9CAM", "--from",
                  "2018-10-10T12:03:00Z", "--channel", "0"}),
        0);
    EXPECT_EQ(chosen, out.str());
}

// A database whose schema a later program made is refused with a sentence that names it.
TEST_F(PgHistoryTest, ANewerSchemaIsRefusedByName)
{
    ASSERT_TRUE(Open(Uri()));
    PgSession session(Uri());
    ASSERT_TRUE(session.Query("UPDATE quillmoor.schema_version SET version = 99").first);
    for (const auto access : {HistoryDb::Access::kReadWrite, HistoryDb::Access::kReadOnly}) {
        std::string error;
        EXPECT_FALSE(OpenHistory(Uri(), access, &error));
        EXPECT_NE(error.find(Uri()), std::string::npos) << error;
        EXPECT_NE(error.find("schema version 99, newer than"), std::string::npos) << error;
    }
    EXPECT_EQ(Cli({"import", "--history", Uri(),
                  (fs::path(QUILLMOOR_SAMPLES_DIR) / "dslwp_sample.txt").string()}),
        1);
    EXPECT_NE(err.str().find("schema version 99"), std::string::npos) << err.str();
}

// One channel as the plot reads it, through the cache of this machine, against every value
// fetched from the server: the same points in the same order with the same stations, while
// stations add records and merge copies (stations joining, earlier receive times moving a
// record across days and blocks), records come in out of time order, a writer's transaction
// is still open while the plot reads and commits after, an administrator removes records, and
// a second program refreshes the same cache.
TEST_F(PgHistoryTest, TheCachedChannelIsWhatTheServerHolds)
{
    auto history = Open(Uri());
    auto other = Open(Uri());
    ASSERT_TRUE(history && other);
    PgSession admin(Uri());
    PgSession writer(Uri());
    ASSERT_TRUE(admin.ok() && writer.ok());
    const int channel = FirstChannel(model::Store::kEbN0);
    const std::int64_t day = 86400000;
    const std::int64_t start = 1546300800000; // 2019-01-01
    const std::vector<std::string> stations = {"BG2BHC", "PI9CAM", "DK3WN", "", "JA5BLZ"};
    std::mt19937 random(5);
    const auto same = [&](PgHistory& reading, std::int64_t from, std::int64_t to,
                          const std::string& when) {
        SCOPED_TRACE(when);
        const std::vector<SeriesPoint> cached = reading.QueryChannel(channel, from, to);
        const std::vector<SeriesPoint> plain = reading.QueryChannelUncached(channel, from, to);
        ASSERT_EQ(cached.size(), plain.size());
        for (std::size_t i = 0; i < plain.size(); ++i) {
            ASSERT_EQ(cached[i].utcMs, plain[i].utcMs) << i;
            ASSERT_EQ(cached[i].value, plain[i].value) << i;
            ASSERT_EQ(
                reading.StationName(cached[i].stationId), reading.StationName(plain[i].stationId))
                << i;
        }
    };
    std::uint64_t block = 0;
    for (int round = 0; round < 40; ++round) {
        const std::string when = "round " + std::to_string(round);
        std::vector<HistoryRecord> batch;
        const int count = 1 + static_cast<int>(random() % 40);
        for (int i = 0; i < count; ++i) {
            // Few keys, so that most records come again from another station or source.
            HistoryRecord record = Record(1 + random() % 300,
                start + static_cast<std::int64_t>(random() % (4 * day)), random() % 9 == 0,
                stations[random() % stations.size()], "log" + std::to_string(random() % 3),
                static_cast<double>(random() % 1000) / 8);
            batch.push_back(std::move(record));
        }
        // A station's transaction that is still open while others commit and the plot reads, and
        // commits after: the plot must see its record on the next read.
        const bool open = round % 5 == 3;
        if (open) {
            ASSERT_TRUE(writer.Query("BEGIN").first);
            // A key of the records before, but none of this batch's, which would wait for it.
            std::uint64_t key = 1 + random() % 300;
            while (std::any_of(batch.begin(), batch.end(),
                [&](const HistoryRecord& record) { return record.key == key; }))
                key = 1 + random() % 300;
            const auto added = writer.Query("SELECT quillmoor.add_record(" + std::to_string(key)
                + ", 'ebn0', timestamptz '2019-01-01' - interval '1 hour', false, false, 'x',"
                  " '{LATE}', 'late.log', '{42}')");
            ASSERT_TRUE(added.first) << added.second;
        }
        std::string error;
        ASSERT_TRUE(history->WriteBatch(batch, nullptr, &error)) << error;
        // The next records are numbered in the next block (not while the open transaction
        // holds the table, which the change of numbering would wait for).
        if (round % 6 == 2 && !open) {
            block += 1 + random() % 2;
            ASSERT_TRUE(
                admin
                    .Query("ALTER TABLE quillmoor.records ALTER COLUMN written RESTART WITH "
                        + std::to_string((block << kSeriesBlockShift) - 2))
                    .first);
        }
        if (round == 25) {
            ASSERT_TRUE(admin.Query("DELETE FROM quillmoor.records WHERE key % 7 = 0").first);
        }
        const std::int64_t from = start + static_cast<std::int64_t>(random() % (3 * day));
        same(*history, start - day, start + 5 * day, when + " all");
        same(*history, from, from + day, when + " a day");
        if (open) {
            ASSERT_TRUE(writer.Query("COMMIT").first);
            same(*history, start - day, start + 5 * day, when + " after the open one");
        }
        if (round % 4 == 0)
            same(*other, start - day, start + 5 * day, when + " another program");
    }
    same(*history, start - day, start + 5 * day, "at the end");
    same(*other, start - day, start + 5 * day, "at the end, another program");
    // Cached and plain were compared over many blocks, not one.
    const auto blocks = admin.Query("SELECT count(DISTINCT written >> "
        + std::to_string(kSeriesBlockShift) + ") FROM quillmoor.records");
    EXPECT_GE(std::stoi(blocks.second), 5) << blocks.second;
}

// A cache that cannot be made (its folder is a file) is no failure of the history: the
// channel is fetched whole from the server each time.
TEST_F(PgHistoryTest, WithoutACacheTheChannelIsFetchedWhole)
{
    std::ofstream(dir / "not-a-folder") << "x";
    std::string error;
    auto history = PgHistory::Open(Uri(), HistoryDb::Access::kReadWrite, &error, Local(),
        (dir / "not-a-folder" / "series.sqlite").string());
    ASSERT_TRUE(history) << error;
    std::vector<HistoryRecord> records;
    for (std::uint64_t key = 1; key <= 3; ++key)
        records.push_back(Record(key, 1000 * static_cast<std::int64_t>(key), false, "BG2BHC",
            "a.log", static_cast<double>(key)));
    ASSERT_TRUE(history->WriteBatch(records, nullptr, &error)) << error;
    for (int read = 0; read < 2; ++read) {
        const std::vector<SeriesPoint> points
            = history->QueryChannel(FirstChannel(model::Store::kEbN0), 0, 5000);
        ASSERT_EQ(points.size(), 3u);
        EXPECT_EQ(points[2].value, 3.0);
        EXPECT_EQ(history->StationName(points[2].stationId), "BG2BHC");
    }
}

// A history made by an earlier version of the program is brought up to date by the first
// program whose role may change it, and its records then plot from the cache like any
// others; a station's role, which may not change the schema, still writes it as it is.
TEST_F(PgHistoryTest, AnOlderSchemaIsUsedAndBroughtUpToDate)
{
    PgSession admin(Uri());
    ASSERT_TRUE(admin.ok());
    ASSERT_TRUE(admin.Query(std::string("BEGIN;") + kPgSchemaSql + ";COMMIT").first);
    ASSERT_TRUE(
        admin
            .Query("INSERT INTO quillmoor.channels VALUES ("
                + std::to_string(FirstChannel(model::Store::kEbN0)) + ", 'ebn0', 1, 'Eb/N0', 'dB')")
            .first);
    ASSERT_TRUE(admin
                    .Query("SELECT quillmoor.add_record(1, 'ebn0', timestamptz '2019-01-01',"
                           " false, false, 's', '{BG2BHC}', 'a.log', '{3.5}')")
                    .first);
    {
        // As a station: the schema stays as it is, and the record is written.
        std::string error;
        auto reading = PgHistory::Open(Uri(), HistoryDb::Access::kReadOnly, &error, Local());
        ASSERT_TRUE(reading) << error;
        ASSERT_TRUE(reading->AddStationRole("PI9CAM", &error)) << error;
        const std::string role = "pi9cam_" + std::to_string(::getpid());
        database_->Exec("DROP ROLE IF EXISTS " + role);
        ASSERT_TRUE(database_->Exec("CREATE ROLE " + role
            + " LOGIN PASSWORD 'secret3' IN ROLE \"quillmoor_station_PI9CAM\""));
        const std::string host = test::Env("PGHOST", "localhost");
        const auto port = static_cast<std::uint16_t>(std::stoi(test::Env("PGPORT", "5432")));
        auto station = Open(database_->UriAs(role, "secret3", host, port));
        ASSERT_TRUE(station);
        EXPECT_EQ(station->schemaVersion(), 1);
        HistoryRecord record = Record(1, 1546300700000, false, "PI9CAM", "b.log", 9.0);
        ASSERT_TRUE(station->WriteBatch({&record, 1}, nullptr, &error)) << error;
        EXPECT_EQ(
            station->QueryChannel(FirstChannel(model::Store::kEbN0), 0, 1LL << 50).size(), 1u);
        station.reset();
        database_->Exec("DROP OWNED BY " + role);
        database_->Exec("DROP ROLE " + role);
    }
    auto history = Open(Uri());
    ASSERT_TRUE(history);
    EXPECT_EQ(history->schemaVersion(), kPgSchemaVersion);
    EXPECT_EQ(admin.Query("SELECT max(version) FROM quillmoor.schema_version").second,
        std::to_string(kPgSchemaVersion));
    const std::vector<SeriesPoint> points
        = history->QueryChannel(FirstChannel(model::Store::kEbN0), 0, 1LL << 50);
    ASSERT_EQ(points.size(), 1u);
    EXPECT_EQ(points[0].utcMs, 1546300700000);
    EXPECT_EQ(points[0].value, 3.5);
    EXPECT_EQ(history->StationName(points[0].stationId), "BG2BHC, PI9CAM");
    // A record merged after the cache was filled shows on the next read.
    HistoryRecord record = Record(1, 1546300600000, false, "DK3WN", "c.log", 1.0);
    std::string error;
    ASSERT_TRUE(history->WriteBatch({&record, 1}, nullptr, &error)) << error;
    const std::vector<SeriesPoint> again
        = history->QueryChannel(FirstChannel(model::Store::kEbN0), 0, 1LL << 50);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].utcMs, 1546300600000);
    EXPECT_EQ(history->StationName(again[0].stationId), "BG2BHC, PI9CAM, DK3WN");
}

// A station's role adds records and its own name to them, and nothing else: no other
// station's name, no change of a value, no delete; a reader only reads. A message shows the
// URI without the password.
TEST_F(PgHistoryTest, AStationRoleAddsItsOwnNameOnly)
{
    ASSERT_EQ(Cli({"history-admin", "--history", Uri(), "--add-station", "BG2BHC", "--add-station",
                  "PI9CAM"}),
        0)
        << err.str();
    EXPECT_NE(out.str().find("{\"station\":\"PI9CAM\",\"role\":\"quillmoor_station_PI9CAM\"}"),
        std::string::npos)
        << out.str();
    const std::string suffix = std::to_string(::getpid());
    const std::string station = "bg2bhc_" + suffix, reader = "reader_" + suffix;
    database_->Exec("DROP ROLE IF EXISTS " + station);
    database_->Exec("DROP ROLE IF EXISTS " + reader);
    ASSERT_TRUE(database_->Exec("CREATE ROLE " + station
        + " LOGIN PASSWORD 'secret1' IN ROLE \"quillmoor_station_BG2BHC\""));
    ASSERT_TRUE(database_->Exec(
        "CREATE ROLE " + reader + " LOGIN PASSWORD 'secret2' IN ROLE quillmoor_reader"));
    const std::string host = test::Env("PGHOST", "localhost");
    const auto port = static_cast<std::uint16_t>(std::stoi(test::Env("PGPORT", "5432")));
    const std::string asStation = database_->UriAs(station, "secret1", host, port);
    const std::string asReader = database_->UriAs(reader, "secret2", host, port);
    {
        auto history = Open(asStation);
        ASSERT_TRUE(history);
        EXPECT_EQ(history->where().find("secret1"), std::string::npos) << history->where();
        HistoryRecord record = Record(7, 5000, false, "PI9CAM", "a.log", 2.5);
        record.moreStations = {"BG2BHC", "DK3WN"};
        std::string error;
        ASSERT_TRUE(history->WriteBatch({&record, 1}, nullptr, &error)) << error;
        // Again, with other values and names.
        record = Record(7, 4000, false, "DK3WN", "b.log", 99.0);
        ASSERT_TRUE(history->WriteBatch({&record, 1}, nullptr, &error)) << error;
        const std::vector<StoredRecord> records = ReadAll(*history);
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].stations, std::vector<std::string> {"BG2BHC"});
        EXPECT_EQ(records[0].values, std::vector<double> {2.5});
        EXPECT_EQ(records[0].utcMs, 4000);
    }
    PgSession asRole(asStation);
    ASSERT_TRUE(asRole.ok());
    for (const char* sql :
        {"DELETE FROM quillmoor.records", "UPDATE quillmoor.records SET vals = '{0}'",
            "UPDATE quillmoor.records SET stations = stations || '{DK3WN}'",
            "INSERT INTO quillmoor.records(key, store, utc, read_time, date_inferred, stamp,"
            " stations, sources, source_utc, source_read, source_inferred, vals) VALUES (8,"
            " 'ebn0', now(), false, false, '', '{DK3WN}', '{}', '{}', '{}', '{}', '{1}')",
            "INSERT INTO quillmoor.station_roles VALUES ('x', 'DK3WN')",
            "TRUNCATE quillmoor.records"}) {
        const auto [ok, message] = asRole.Query(sql);
        EXPECT_FALSE(ok) << sql;
        EXPECT_NE(message.find("permission denied"), std::string::npos) << message;
    }
    // Through the function, too, nothing but a record of a store the history knows.
    const auto [odd, refusal] = asRole.Query("SELECT quillmoor.add_record(10, 'nonsense', now(),"
                                             " false, false, '', '{}', 'x', '{1}')");
    EXPECT_FALSE(odd);
    EXPECT_NE(refusal.find("records_store_check"), std::string::npos) << refusal;
    PgSession asReading(asReader);
    ASSERT_TRUE(asReading.ok());
    EXPECT_EQ(asReading.Query("SELECT count(*) FROM quillmoor.channel_values").second, "1");
    const auto [added, why] = asReading.Query("SELECT quillmoor.add_record(9, 'ebn0', now(),"
                                              " false, false, '', '{}', 'x', '{1}')");
    EXPECT_FALSE(added);
    EXPECT_NE(why.find("permission denied"), std::string::npos) << why;
    // The CLI names the history without its password.
    ASSERT_EQ(Cli({"history", "--history", asReader}), 0) << err.str();
    ASSERT_NE(Cli({"import", "--history", asReader,
                  (fs::path(QUILLMOOR_SAMPLES_DIR) / "dslwp_sample.txt").string()}),
        0);
    EXPECT_EQ(err.str().find("secret2"), std::string::npos) << err.str();
    EXPECT_NE(err.str().find("permission denied"), std::string::npos) << err.str();
    database_->Exec("DROP OWNED BY " + station);
}

// The password of a URI never shows.
TEST(ShownLocationTest, LeavesThePasswordOut)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"postgresql://u:pw@host:5432/db", "postgresql://u@host:5432/db"},
        {"postgres://u:p%40w@host/db?sslmode=require", "postgres://u@host/db?sslmode=require"},
        {"postgresql://u@host/db?password=pw&sslmode=require",
            "postgresql://u@host/db?sslmode=require"},
        {"postgresql://host/db?password=pw", "postgresql://host/db"},
        {"postgresql:///db", "postgresql:///db"},
        {"postgresql://u:pw@[::1]:5432/db", "postgresql://u@[::1]:5432/db"},
        {"/home/u/history.sqlite", "/home/u/history.sqlite"},
    };
    for (const auto& [location, shown] : cases)
        EXPECT_EQ(ShownLocation(location), shown) << location;
}

// What cannot reach the server waits in the local history's outbox, in order, and arrives
// once when the server is back; nothing leaves the outbox before the server has it.
TEST_F(PgHistoryTest, RecordsWaitWhileTheServerIsAwayAndArriveOnce)
{
    const std::string host = test::Env("PGHOST", "localhost");
    if (host.starts_with("/"))
        GTEST_SKIP() << "the server is reached through a socket file, which the relay cannot cut";
    test::Relay relay(host, static_cast<std::uint16_t>(std::stoi(test::Env("PGPORT", "5432"))));
    ASSERT_TRUE(relay.Start());
    const std::string through = database_->UriAs(
        test::Env("PGUSER", "postgres"), test::Env("PGPASSWORD"), "127.0.0.1", relay.port);
    auto history = Open(through);
    ASSERT_TRUE(history);
    std::uint64_t key = 0;
    const auto batch = [&](int count) {
        std::vector<HistoryRecord> records;
        for (int i = 0; i < count; ++i, ++key)
            records.push_back(
                Record(key + 1, static_cast<std::int64_t>(key) * 1000, false, "A", "a"));
        std::string error;
        EXPECT_TRUE(history->WriteBatch(records, nullptr, &error)) << error;
    };
    batch(10);
    ASSERT_EQ(history->waiting(), 0u);
    relay.Cut();
    batch(10);
    batch(5);
    EXPECT_EQ(history->waiting(), 15u);
    // The local history keeps them as well.
    std::string error;
    auto local = OpenHistory(Local(), HistoryDb::Access::kReadOnly, &error);
    ASSERT_TRUE(local) << error;
    EXPECT_EQ(ReadAll(*local).size(), 15u);
    // The history command cannot read the server, and says what waits for it.
    EXPECT_EQ(Cli({"history", "--history", through}), 1);
    EXPECT_NE(err.str().find("15 records wait on this machine for"), std::string::npos)
        << err.str();
    // A second program opening the history meanwhile is told what waits.
    EXPECT_EQ(
        PgHistory::Open(through, HistoryDb::Access::kReadWrite, &error, Local())->waiting(), 15u);
    ASSERT_TRUE(relay.Start());
    ASSERT_TRUE(history->SendWaiting(&error)) << error;
    EXPECT_EQ(history->waiting(), 0u);
    batch(3);
    const std::vector<StoredRecord> records = ReadAll(*Open(Uri()));
    ASSERT_EQ(records.size(), 28u);
    for (std::size_t i = 0; i < records.size(); ++i)
        EXPECT_EQ(records[i].utcMs, static_cast<std::int64_t>(i) * 1000);
}

// The same pass as four stations' files: one frame each time, the station named in the file.
std::vector<frames::test::Received> StationPass(const std::string& station)
{
    using namespace frames::test;
    std::mt19937 random(3);
    Bytes stream;
    for (int i = 0; i < 6; ++i) {
        AppendKiss(stream, WodPacket(random));
        AppendKiss(stream, TransceiverPacket(random, i % 2));
    }
    std::vector<Received> run;
    for (const Bytes& frame : CutIntoFrames(stream, kB1, 0)) {
        const std::int64_t ms = 1562328000000 + static_cast<std::int64_t>(run.size()) * 10000;
        char time[32];
        std::snprintf(time, sizeof time, "2019-07-05 12:%02d:%02d",
            static_cast<int>(run.size() / 6), static_cast<int>(run.size() * 10 % 60));
        run.push_back({frame, time, ms, station});
    }
    return run;
}

int Finish(pid_t pid)
{
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Four stations import their files of one pass at once: each record once, with all four.
TEST_F(PgHistoryTest, FourStationsImportingOnePassAtOnceGiveEachRecordOnce)
{
    const std::vector<std::string> stations = {"BG2BHC", "PI9CAM", "DK3WN", "OK1TEH"};
    std::vector<std::string> files;
    for (const std::string& station : stations)
        files.push_back(
            Write(station + ".log", frames::test::ProxyLog(StationPass(station))).string());
    // One station's file alone, for the records the pass holds.
    ASSERT_EQ(Cli({"import", "--history", (dir / "one.sqlite").string(), files[0]}), 0)
        << err.str();
    ASSERT_EQ(Cli({"history", "--history", (dir / "one.sqlite").string(), "--format", "json"}), 0);
    const std::string one = out.str();
    const auto expected = std::count(one.begin(), one.end(), '\n');
    ASSERT_GT(expected, 5);
    // The schema is made by the first; the others wait for it.
    std::vector<pid_t> running;
    for (const std::string& file : files)
        running.push_back(StartCli({"import", "--history", Uri(), file}));
    for (const pid_t pid : running)
        EXPECT_EQ(Finish(pid), 0);
    auto history = Open(Uri());
    ASSERT_TRUE(history);
    const std::vector<StoredRecord> records = ReadAll(*history);
    EXPECT_EQ(static_cast<long>(records.size()), expected);
    for (const StoredRecord& record : records) {
        std::vector<std::string> held = record.stations;
        std::sort(held.begin(), held.end());
        std::vector<std::string> all = stations;
        std::sort(all.begin(), all.end());
        EXPECT_EQ(held, all);
        EXPECT_EQ(record.sources.size(), 4u);
    }
}

// A quillmoor-cli process whose standard output goes to a file.
class CliProcess {
public:
    CliProcess(const std::vector<std::string>& args, fs::path output)
        : output_(std::move(output))
    {
        pid_ = ::fork();
        if (pid_ == 0) {
            std::vector<char*> argv {const_cast<char*>(QUILLMOOR_CLI_PATH)};
            for (const std::string& arg : args)
                argv.push_back(const_cast<char*>(arg.c_str()));
            argv.push_back(nullptr);
            const int out = ::open(output_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(out, 1);
            ::execv(QUILLMOOR_CLI_PATH, argv.data());
            ::_exit(127);
        }
    }
    ~CliProcess()
    {
        if (pid_ > 0 && !waited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    // Whether the output holds `text` `times` times within a few seconds.
    bool WaitFor(std::string_view text, std::size_t times = 1)
    {
        for (int round = 0; round < 500; ++round) {
            std::ifstream file(output_, std::ios::binary);
            const std::string printed {
                std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
            printed_ = printed;
            std::size_t found = 0;
            for (std::size_t at = printed.find(text); at != std::string::npos;
                 at = printed.find(text, at + 1))
                ++found;
            if (found >= times)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    int Stop()
    {
        ::kill(pid_, SIGINT);
        waited_ = true;
        return Finish(pid_);
    }

    const std::string& printed() const { return printed_; }

private:
    fs::path output_;
    std::string printed_;
    pid_t pid_ = -1;
    bool waited_ = false;
};

bool SendAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

// How many records one station keeps of a KISS capture, in a history file of its own.
long RecordsOfCapture(const fs::path& dir, const std::string& kiss)
{
    const fs::path capture = dir / "capture.kss";
    std::ofstream(capture, std::ios::binary) << kiss;
    std::ostringstream out, err;
    const std::string file = (dir / "capture.sqlite").string();
    if (cli::RunCli({"import", "--history", file, capture.string()}, out, err) != 0)
        return -1;
    out.str({});
    cli::RunCli({"history", "--history", file, "--format", "json"}, out, err);
    const std::string printed = out.str();
    return std::count(printed.begin(), printed.end(), '\n');
}

// Stations listening to their demods at once, fed the same pass: each record once, with every
// station's name.
TEST_F(PgHistoryTest, StationsListeningAtOnceGiveEachFrameRecordOnce)
{
    constexpr int kStations = 30;
    ASSERT_EQ(Cli({"history-admin", "--history", Uri()}), 0) << err.str();
    const std::string kiss = frames::test::PlainKiss(StationPass("-"));
    std::vector<std::unique_ptr<CliProcess>> listening;
    std::vector<std::uint16_t> ports;
    for (int i = 0; i < kStations; ++i) {
        ports.push_back(FreePort());
        listening.push_back(std::make_unique<CliProcess>(
            std::vector<std::string> {"follow", "--listen",
                "127.0.0.1:" + std::to_string(ports.back()), "--history", Uri(), "--station",
                "ST" + std::to_string(i)},
            dir / ("out" + std::to_string(i))));
    }
    for (int i = 0; i < kStations; ++i) {
        const int demod = ConnectTo(ports[static_cast<std::size_t>(i)], 500);
        ASSERT_GE(demod, 0);
        ASSERT_TRUE(SendAll(demod, kiss));
        ::close(demod);
    }
    for (const auto& process : listening) {
        ASSERT_TRUE(process->WaitFor("{\"store\":\"transceiver\",\"index\":2,"))
            << process->printed();
        EXPECT_EQ(process->Stop(), 0);
    }
    auto history = Open(Uri());
    ASSERT_TRUE(history);
    const std::vector<StoredRecord> records = ReadAll(*history);
    const long expected = RecordsOfCapture(dir, kiss);
    ASSERT_GT(expected, 5);
    EXPECT_EQ(static_cast<long>(records.size()), expected);
    for (const StoredRecord& record : records)
        EXPECT_EQ(record.stations.size(), static_cast<std::size_t>(kStations));
}

// The server goes away in the middle of a pass a station listens to, and comes back: every
// record arrives, once, and nothing waits at the end.
TEST_F(PgHistoryTest, AServerGoneInTheMiddleOfAPassGetsEveryRecordOnce)
{
    const std::string host = test::Env("PGHOST", "localhost");
    if (host.starts_with("/"))
        GTEST_SKIP() << "the server is reached through a socket file, which the relay cannot cut";
    test::Relay relay(host, static_cast<std::uint16_t>(std::stoi(test::Env("PGPORT", "5432"))));
    ASSERT_TRUE(relay.Start());
    const std::string through = database_->UriAs(
        test::Env("PGUSER", "postgres"), test::Env("PGPASSWORD"), "127.0.0.1", relay.port);
    const std::vector<frames::test::Received> pass = StationPass("-");
    const std::size_t half = pass.size() / 2;
    const std::string first
        = frames::test::PlainKiss({pass.begin(), pass.begin() + static_cast<long>(half)});
    const std::string second
        = frames::test::PlainKiss({pass.begin() + static_cast<long>(half), pass.end()});
    const std::uint16_t port = FreePort();
    CliProcess listening({"follow", "--listen", "127.0.0.1:" + std::to_string(port), "--history",
                             through, "--station", "PI9CAM"},
        dir / "out");
    const int demod = ConnectTo(port, 500);
    ASSERT_GE(demod, 0);
    ASSERT_TRUE(SendAll(demod, first));
    ASSERT_TRUE(listening.WaitFor("\"index\":2,"));
    relay.Cut();
    ASSERT_TRUE(SendAll(demod, second));
    ASSERT_TRUE(listening.WaitFor("{\"store\":\"transceiver\",\"index\":2,"));
    ASSERT_TRUE(relay.Start());
    ::close(demod);
    EXPECT_EQ(listening.Stop(), 0);
    auto history = Open(Uri());
    ASSERT_TRUE(history);
    const std::vector<StoredRecord> records = ReadAll(*history);
    const long expected = RecordsOfCapture(dir, frames::test::PlainKiss(pass));
    ASSERT_GT(expected, 5);
    EXPECT_EQ(static_cast<long>(records.size()), expected);
    for (const StoredRecord& record : records)
        EXPECT_EQ(record.stations, std::vector<std::string> {"PI9CAM"});
    EXPECT_EQ(history->waiting(), 0u);
}

// A server that refuses (a wrong password) is said so by name, without the password, and the
// command fails rather than queueing.
TEST_F(PgHistoryTest, ARefusingServerIsAnErrorNotAQueue)
{
    const std::string host = test::Env("PGHOST", "localhost");
    const auto port = static_cast<std::uint16_t>(std::stoi(test::Env("PGPORT", "5432")));
    const std::string wrong
        = database_->UriAs(test::Env("PGUSER", "postgres"), "not-the-password", host, port);
    EXPECT_EQ(Cli({"import", "--history", wrong,
                  (fs::path(QUILLMOOR_SAMPLES_DIR) / "dslwp_sample.txt").string()}),
        1);
    EXPECT_NE(err.str().find("refused the connection"), std::string::npos) << err.str();
    EXPECT_EQ(err.str().find("not-the-password"), std::string::npos) << err.str();
    EXPECT_FALSE(fs::exists(dir / "data" / "quillmoor" / "history.sqlite"));
}

} // namespace
} // namespace quillmoor::history
