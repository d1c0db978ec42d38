// SPDX-License-Identifier: ISC
// The history file on its own: value columns, receive times, bad files, a full disk, and one
// record for the copies of a frame that several stations received.
#include "history/history.h"
#include "history/history_db.h"
#include "history/history_query.h"
#include "history/history_writer.h"
#include "history/recorder.h"
#include "history/value_codec.h"
#include "support/temp_folder.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace quillmoor::history {
namespace {

namespace fs = std::filesystem;
using testing_support::TempFolderTest;

// Encodes a mixed column, decodes it with the value count, then compares bit patterns rather than
// doubles. Plain operator== treats 0.0 and -0.0 as equal and would hide a lost sign bit.
TEST(ValueColumnTest, EveryKindOfValueReadsBackBitForBit)
{
    // The list covers signed zeros, large whole numbers, short and long fractions, values near
    // both ends of the exponent range, 2^53, the smallest subnormal, and a float literal widened
    // to double.
    const std::vector<double> values = {0.0, -0.0, 1, -1, 592488111, -1299009021, 0.5, 460.8, 23.36,
        31.170031288, 1e300, -1e-300, 9007199254740992.0, 4.9e-324, 0.1f};
    const std::string encoded = EncodeValues(values);
    std::vector<double> decoded;
    // DecodeValues takes the expected count and fills decoded; the ASSERT stops the test before
    // the loop could index a short vector.
    ASSERT_TRUE(DecodeValues(encoded, values.size(), decoded));
    for (std::size_t i = 0; i < values.size(); ++i)
        EXPECT_EQ(std::bit_cast<std::uint64_t>(decoded[i]), std::bit_cast<std::uint64_t>(values[i]))
            << "value " << i;
    // Zeros take nothing, whole numbers a varint: far below 8 bytes a value.
    EXPECT_LT(EncodeValues(std::vector<double>(97, 0.0)).size(), 30u);
    // 97 values, as the WOD records in later tests carry; the bound allows under three bytes a
    // value for a repeated whole number.
    EXPECT_LT(EncodeValues(std::vector<double>(97, 700.0)).size(), 97u * 3);
    // A column cut short or with bytes left over is refused.
    EXPECT_FALSE(DecodeValues(encoded.substr(0, encoded.size() - 1), values.size(), decoded));
    // The count tells the decoder where the column should end, so one trailing byte is an error
    // rather than ignored padding.
    EXPECT_FALSE(DecodeValues(encoded + "x", values.size(), decoded));
}

// Compares the encoder's output with fixed bytes, so any change to the encoding fails here, even
// one that still round-trips.
TEST(ValueColumnTest, ColumnsKeepTheFormOfTheFilesWritten)
{
    // Histories written before hold columns of exactly these bytes, which older programs read.
    const std::vector<double> values = {0.0, -0.0, 1, -1, 592488111, -1299009021, 0.5, 460.8, 23.36,
        1e300, 4.9e-324, 0.1f, 9007199254740991.0};
    // The adjacent literals form one array, and the compiler adds a terminating NUL that sizeof
    // counts.
    static constexpr char kWritten[]
        = "\x58\xe5\xbf\x01\x00\x00\x00\x80\x02\x01\xde\x9a\x85\xb5\x04\xf9\xb7\xea\xd6\x09\x00\x00"
          "\x00\x3f\xcd\xcc\xcc\xcc\xcc\xcc\x7c\x40\x5c\x8f\xc2\xf5\x28\x5c\x37\x40\x9c\x75\x00\x88"
          "\x3c\xe4\x37\x7e\x01\x00\x00\x00\x00\x00\x00\x00\xcd\xcc\xcc\x3d\xfe\xff\xff\xff\xff\xff"
          "\xff\x1f";
    // Builds the string from pointer and length so the embedded zero bytes are kept and the
    // trailing NUL is dropped; the char* constructor alone would stop at the first zero byte.
    EXPECT_EQ(EncodeValues(values), std::string(kWritten, sizeof kWritten - 1));
}

// Each case gives ReceiveTime a text, the day already known from an earlier stamp, and the last
// time given; it expects milliseconds since the epoch, or nothing when the text is refused.
TEST(ReceiveTimeTest, DatesTimesOfDayAndTexts)
{
    // Expected values add the time of day in milliseconds; for example, 12:00:37 is 12 × 3600000 +
    // 37000 = 43237000.
    constexpr std::int64_t day = 86400000;
    const std::int64_t oct10 = 17814 * day; // 2018-10-10
    struct Case {
        std::string_view text;
        // Start of the day a date seen earlier named; empty when none has been seen.
        std::optional<std::int64_t> knownDay;
        // The previous record's time, against which a roll past midnight is noticed.
        std::int64_t last;
        // Empty means the text must be refused.
        std::optional<std::int64_t> expected;
    };
    // Full stamps parse on their own with any of three separators, while a bare time of day needs
    // knownDay. 00:00:05 after a last time 86000000 ms into the day lands at oct10 + day + 5000.
    // Month 13, hour 25, an empty text and a word are refused.
    const Case cases[] = {
        {"2018-10-10 12:00:37 UTC", {}, 0, oct10 + 43237000},
        {"2018/10/10 12:00:37", {}, 0, oct10 + 43237000},
        {"2018-10-10T12:00:37Z", {}, 0, oct10 + 43237000},
        {"12:01:14", oct10, oct10 + 43237000, oct10 + 43274000},
        {"12:03", oct10, 0, oct10 + 43380000},
        // Past midnight since the date was named: the next day.
        {"00:00:05", oct10, oct10 + 86000000, oct10 + day + 5000},
        {"12:01:14", {}, 0, {}}, // no date known
        {"", oct10, 0, {}},
        {"2018-13-10 12:00:00", {}, 0, {}},
        {"25:00:00", oct10, 0, {}},
        {"Estimated", oct10, 0, {}},
    };
    // The text is streamed into the failure message so a failing case names itself.
    for (const Case& c : cases)
        EXPECT_EQ(ReceiveTime(c.text, c.knownDay, c.last), c.expected) << c.text;
}

// Builds a HistoryRecord for the tests. The timestamp text is derived from utcMs, so distinct
// times get distinct texts; source defaults to "log" with no station.
HistoryRecord Record(model::Store store, std::int64_t utcMs, std::uint64_t key,
    std::vector<double> values, std::string source = "log", std::string station = {})
{
    HistoryRecord record;
    record.store = store;
    record.utcMs = utcMs;
    record.timestamp = "t" + std::to_string(utcMs);
    record.source = std::move(source);
    record.station = std::move(station);
    record.key = key;
    record.values = std::move(values);
    return record;
}

// Each test gets its own temporary folder, dir, from TempFolderTest; the helper opens
// dir/history.sqlite read-write.
class HistoryFileTest : public TempFolderTest {
protected:
    // error may be null; the local string then takes the message, so HistoryDb::Open always has
    // somewhere to write. busyMs goes straight to Open; the lock test lowers it to 100.
    std::unique_ptr<HistoryDb> OpenHistory(std::string* error = nullptr, int busyMs = 200)
    {
        std::string ignored;
        return HistoryDb::Open((dir / "history.sqlite").string(), HistoryDb::Access::kReadWrite,
            error ? error : &ignored, busyMs);
    }
};

// Both copies carry the same FrameRecordKey. The second write therefore meets the first record
// instead of adding one, and the record gathers both stations in arrival order.
TEST_F(HistoryFileTest, TwoStationsCopiesOfOneFrameAreOneRecordWithBothStations)
{
    auto db = OpenHistory();
    ASSERT_TRUE(db);
    // The key comes from store and values alone, not from source, station or time, which is why
    // the copy from source b at 1400 ms finds it.
    const std::uint64_t key = FrameRecordKey(model::Store::kBeacon, std::vector<double>(17, 3.0));
    BatchResult result;
    std::string error;
    ASSERT_TRUE(db->WriteBatch(std::vector {Record(model::Store::kBeacon, 1000, key,
                                   std::vector<double>(17, 3.0), "a", "BG2BHC")},
        &result, &error))
        << error;
    EXPECT_EQ(result.added, 1u);
    // The second station's copy, from its own source, a moment later.
    ASSERT_TRUE(db->WriteBatch(std::vector {Record(model::Store::kBeacon, 1400, key,
                                   std::vector<double>(17, 3.0), "b", "PE1CMO")},
        &result, &error));
    EXPECT_EQ(result.added, 0u);
    // known counts records whose key was already in the file.
    EXPECT_EQ(result.known, 1u);

    std::vector<StoredRecord> records;
    ASSERT_TRUE(ReadRecords(*db, {}, records, &error));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].stations, (std::vector<std::string> {"BG2BHC", "PE1CMO"}));
    // Its point on the plot names both stations.
    const std::vector<SeriesPoint> points = QueryChannel(*db, 150, 0, 5000);
    ASSERT_EQ(points.size(), 1u);
    // StationName joins the record's stations with a comma and a space, in the order they were
    // stored.
    EXPECT_EQ(StationName(*db, points[0].stationId), "BG2BHC, PE1CMO");
    // Either station finds it.
    for (const char* station : {"BG2BHC", "PE1CMO"}) {
        RecordFilter filter;
        filter.station = station;
        records.clear();
        ASSERT_TRUE(ReadRecords(*db, filter, records, &error));
        EXPECT_EQ(records.size(), 1u) << station;
    }
}

// A record that already names two stations is met by a copy naming one new station and one it
// holds. The stored record ends with the three distinct stations, the repeated one stored once.
TEST_F(HistoryFileTest, EveryStationARecordNamesIsKeptWithIt)
{
    std::string error;
    auto db = OpenHistory(&error);
    ASSERT_TRUE(db) << error;
    // A frame two stations uploaded (one record naming both), then a third station's copy.
    HistoryRecord both = Record(model::Store::kWod, 5, 77, {1, 2}, "archive.csv", "KO4MA");
    // moreStations carries stations beyond the main one, so a single record can arrive naming
    // several.
    both.moreStations = {"YL3CT"};
    ASSERT_TRUE(db->WriteBatch(std::vector {both}, nullptr, &error)) << error;
    HistoryRecord third = Record(model::Store::kWod, 5, 77, {1, 2}, "pass.kss", "PI9CAM");
    // The overlap checks that a station named on both copies is not stored twice.
    third.moreStations = {"KO4MA"};
    BatchResult result;
    ASSERT_TRUE(db->WriteBatch(std::vector {third}, &result, &error)) << error;
    // The copy has the same key 77, so nothing is added.
    EXPECT_EQ(result.added, 0u);
    std::vector<StoredRecord> records;
    ASSERT_TRUE(ReadRecords(*db, {}, records, &error)) << error;
    ASSERT_EQ(records.size(), 1u);
    std::vector<std::string> stations = records[0].stations;
    // The first main station stays first; the order of the others is not fixed by this test, hence
    // the sort.
    EXPECT_EQ(stations.front(), "KO4MA");
    std::sort(stations.begin(), stations.end());
    EXPECT_EQ(stations, (std::vector<std::string> {"KO4MA", "PI9CAM", "YL3CT"}));
    // Any of them finds it.
    for (const std::string station : {"KO4MA", "YL3CT", "PI9CAM"}) {
        records.clear();
        RecordFilter filter;
        filter.station = station;
        ASSERT_TRUE(ReadRecords(*db, filter, records, &error));
        EXPECT_EQ(records.size(), 1u) << station;
    }
}

// A finished reading that lists its own stations takes the first as station and the rest as
// moreStations. A reading without them falls back to the station given to SetBeaconSource.
TEST(RecorderTest, TheStationsARecordNamesAreItsOwnElseTheReadingsStation)
{
    Recorder recorder;
    recorder.SetBeaconSource("jt4g.csv", "BG2BHC");
    const std::vector<double> values(17, 1.0);
    const std::vector<std::string> stations = {"KO4MA", "YL3CT"};
    // The braced initializer is a finished reading: store, timestamp text, values and, optionally,
    // stations.
    recorder.RecordFinished({model::Store::kBeacon, "2018-07-29 11:01:00", values, stations});
    recorder.RecordFinished({model::Store::kBeacon, "2018-07-29 11:02:00", values});
    // Take hands over the records gathered so far.
    const std::vector<HistoryRecord> records = recorder.Take();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].station, "KO4MA");
    EXPECT_EQ(records[0].moreStations, std::vector<std::string> {"YL3CT"});
    // readTime is false because the stamp parsed to a time; the later recorder test shows it true
    // when the text holds none.
    EXPECT_FALSE(records[0].readTime);
    EXPECT_EQ(records[1].station, "BG2BHC");
    EXPECT_TRUE(records[1].moreStations.empty());
}

// Eight records with out-of-order keys go in one batch after two are already stored. Only unseen
// keys are added, and they read back after the earlier records in batch order, not key order.
TEST_F(HistoryFileTest, ABatchKeepsItsNewRecordsInTheirOrderWhateverTheirKeys)
{
    auto db = OpenHistory();
    ASSERT_TRUE(db);
    // The full WOD channel count; read-back values are padded to it.
    const std::size_t channels = static_cast<std::size_t>(ChannelCount(model::Store::kWod));
    // Record i's channel c holds i * 1000 + c; record 4 gives only its first five channels.
    const auto values = [&](int i) {
        // Record 4 is short, to check that missing channels read back as zeros.
        std::vector<double> v(i == 4 ? 5 : channels);
        for (std::size_t c = 0; c < v.size(); ++c)
            v[c] = i * 1000 + static_cast<double>(c);
        return v;
    };
    BatchResult result;
    std::string error;
    // The first batch at 1000 ms stores keys 50 and 7 as records 100 and 101.
    ASSERT_TRUE(db->WriteBatch(std::vector {Record(model::Store::kWod, 1000, 50, values(100)),
                                   Record(model::Store::kWod, 1000, 7, values(101))},
        &result, &error))
        << error;
    // Keys against the records' order, two held already, two met twice.
    const std::uint64_t keys[] = {90, 50, 3, 90, 61, 7, 3, 20};
    std::vector<HistoryRecord> batch;
    for (int i = 0; i < 8; ++i)
        batch.push_back(Record(model::Store::kWod, 2000, keys[i], values(i)));
    ASSERT_TRUE(db->WriteBatch(batch, &result, &error)) << error;
    EXPECT_EQ(result.added, 4u);
    EXPECT_EQ(result.known, 4u);

    std::vector<StoredRecord> records;
    ASSERT_TRUE(ReadRecords(*db, {}, records, &error)) << error;
    // The two first-batch records, then the four added ones by their place in the batch.
    const int expected[] = {100, 101, 0, 2, 4, 7};
    ASSERT_EQ(records.size(), std::size(expected));
    for (std::size_t r = 0; r < records.size(); ++r) {
        std::vector<double> want = values(expected[r]);
        // Padding record 4's five values with zeros matches how a short record comes back.
        want.resize(channels, 0.0);
        EXPECT_EQ(records[r].values, want) << "record " << r;
    }
}

// Two sources interleave at 10 ms steps. Channel 107 reads value slot 10 of transceiver records;
// source a sets it to 0..4 and source b leaves it zero.
TEST_F(HistoryFileTest, QueryChannelGivesOneChannelByTimeWithinTheRange)
{
    auto db = OpenHistory();
    ASSERT_TRUE(db);
    std::string error;
    // Two sources whose records interleave in time, and a column of zeros (no row stored).
    std::vector<HistoryRecord> first, second;
    for (int i = 0; i < 5; ++i) {
        std::vector<double> values(48, 0.0);
        values[10] = i;
        first.push_back(
            Record(model::Store::kTransceiver, 1000 + 20 * i, 100 + i, values, "a", "S1"));
        second.push_back(Record(
            model::Store::kTransceiver, 1010 + 20 * i, 200 + i, std::vector<double>(48, 0.0), "b"));
    }
    ASSERT_TRUE(db->WriteBatch(first, nullptr, &error)) << error;
    ASSERT_TRUE(db->WriteBatch(second, nullptr, &error)) << error;

    // The range is inclusive at both ends. 1010 (b) and 1060 (a) are both returned, six points in
    // all: b's read 0 and a's read 1, 2, 3.
    const std::vector<SeriesPoint> points = QueryChannel(*db, 107, 1010, 1060);
    std::vector<std::int64_t> times;
    std::vector<double> values;
    for (const SeriesPoint& point : points) {
        times.push_back(point.utcMs);
        values.push_back(point.value);
        EXPECT_EQ(point.store, static_cast<std::int32_t>(model::Store::kTransceiver));
    }
    EXPECT_EQ(times, (std::vector<std::int64_t> {1010, 1020, 1030, 1040, 1050, 1060}));
    EXPECT_EQ(values, (std::vector<double> {0, 1, 0, 2, 0, 3}));
    // points[1] is source a's and carries S1; points[0] is b's, whose empty station gives an empty
    // name.
    EXPECT_EQ(StationName(*db, points[1].stationId), "S1");
    EXPECT_EQ(StationName(*db, points[0].stationId), "");
    // The span runs across both sources: 1000 is a's first record and 1090 is b's last.
    EXPECT_EQ(TimeSpan(*db), (std::pair<std::int64_t, std::int64_t> {1000, 1090}));
    EXPECT_TRUE(QueryChannel(*db, 0, 0, 5000).empty()); // no WOD record
}

// A zero-byte file opened read-write must come back at the current schema version in WAL journal
// mode. Reopening must keep a record written in between.
TEST_F(HistoryFileTest, AnEmptyFileIsMadeAHistoryAndNeverReadAsOneAgainWhenNewer)
{
    // An empty file (as touch leaves it) is an SQLite database without tables: it is migrated.
    Write("history.sqlite", "");
    std::string error;
    {
        auto db = OpenHistory(&error);
        ASSERT_TRUE(db) << error;
        sqlite3_stmt* statement = nullptr;
        // Reads the version straight from SQLite through the handle, bypassing HistoryDb; -1 lets
        // SQLite read the SQL up to its NUL.
        sqlite3_prepare_v2(db->handle(), "PRAGMA user_version", -1, &statement, nullptr);
        ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
        EXPECT_EQ(sqlite3_column_int(statement, 0), kSchemaVersion);
        sqlite3_finalize(statement);
        sqlite3_prepare_v2(db->handle(), "PRAGMA journal_mode", -1, &statement, nullptr);
        ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
        // SQLite reports the mode name in lower case; WAL mode is kept in the file itself, so
        // later opens see it too.
        EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)), "wal");
        sqlite3_finalize(statement);
    }
    // Opening it again changes nothing and keeps what it holds.
    auto db = OpenHistory(&error);
    ASSERT_TRUE(db) << error;
    ASSERT_TRUE(
        db->WriteBatch(std::vector {Record(model::Store::kEbN0, 5, 1, {0.5})}, nullptr, &error));
    // Resetting closes the connection, so the reopened one reads only what was committed.
    db.reset();
    db = OpenHistory(&error);
    // Channel 145 holds the Eb/N0 value written at 5 ms.
    EXPECT_EQ(QueryChannel(*db, 145, 0, 10).size(), 1u);
}

// Makes an SQLite file of the statements given, in the journal mode they set.
void MakeDatabase(const fs::path& path, const std::string& sql)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
}

// Sets the user version of an SQLite file as a newer program would.
void MakeNewer(const fs::path& path)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    // The table makes the file a real database. The application id is ours, so Open treats it as a
    // history, and version 99 is above kSchemaVersion, which must bring the newer-version refusal.
    const std::string sql = "CREATE TABLE later(x); PRAGMA user_version=99; PRAGMA application_id="
        + std::to_string(kApplicationId);
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
}

// Each kind of bad file is made anew, then opened read-write and read-only. Every open must fail
// with the stated reason and the path in the message, leave the bytes unchanged, and create no
// -wal, -shm or -journal file beside it.
TEST_F(HistoryFileTest, BadFilesAreRefusedWithAClearMessageAndLeftAsTheyWere)
{
    const fs::path path = dir / "history.sqlite";
    struct Case {
        std::string name;
        // Writes the file at path; it runs after the previous case's file is removed.
        std::function<void()> make;
        // Part of the error text the open must contain.
        std::string said;
    };
    const Case cases[] = {
        {"a text file", [&] { Write("history.sqlite", std::string(5000, 'x')); },
            "is not a Quillmoor history (not an SQLite database)"},
        {"another program's database",
            [&] {
                // A plain table, and none of our version or id settings.
                sqlite3* db = nullptr;
                sqlite3_open(path.c_str(), &db);
                sqlite3_exec(db, "CREATE TABLE contacts(name)", nullptr, nullptr, nullptr);
                sqlite3_close(db);
            },
            "an SQLite database of another program"},
        {"a newer schema", [&] { MakeNewer(path); },
            "was written by a newer Quillmoor (history version 99; this one knows up to "
                + std::to_string(kSchemaVersion) + ")"},
        // Another program's database that happens to carry a user version of 1, with or
        // without one of our tables' names among its own, in either journal mode.
        {"another program's database of user version 1",
            [&] { MakeDatabase(path, "CREATE TABLE contacts(name); PRAGMA user_version=1"); },
            "an SQLite database of another program"},
        {"another program's database of user version 1 in WAL mode",
            [&] {
                // A table named like one of ours, in WAL mode, still does not pass.
                MakeDatabase(path,
                    "PRAGMA journal_mode=WAL; CREATE TABLE stations(name); PRAGMA "
                    "user_version=1");
            },
            "an SQLite database of another program"},
        {"another program's database with an application id of its own",
            [&] {
                // Table names alone do not make the file ours once it carries an application id;
                // this one must be refused as another program's.
                MakeDatabase(path,
                    "CREATE TABLE sources(x); CREATE TABLE stations(x); CREATE TABLE batches(x);"
                    "CREATE TABLE columns(x); CREATE TABLE records(x);"
                    "CREATE TABLE record_stations(x); PRAGMA user_version=1;"
                    "PRAGMA application_id=1234");
            },
            "an SQLite database of another program"},
    };
    for (const Case& c : cases) {
        fs::remove(path);
        c.make();
        // Bytes before opening, compared after each open to show the refusal wrote nothing.
        const std::string before = Read(path);
        for (const HistoryDb::Access access :
            {HistoryDb::Access::kReadWrite, HistoryDb::Access::kReadOnly}) {
            std::string error;
            // 200 is the same busy wait the fixture uses.
            EXPECT_FALSE(HistoryDb::Open(path.string(), access, &error, 200)) << c.name;
            EXPECT_NE(error.find(c.said), std::string::npos) << c.name << ": " << error;
            EXPECT_NE(error.find(path.string()), std::string::npos) << c.name << ": " << error;
            EXPECT_EQ(Read(path), before) << c.name;
            // SQLite creates these companions when it opens in WAL or rollback-journal mode; none
            // may appear for a refused file.
            EXPECT_FALSE(fs::exists(path.string() + "-wal")) << c.name;
            EXPECT_FALSE(fs::exists(path.string() + "-shm")) << c.name;
            EXPECT_FALSE(fs::exists(path.string() + "-journal")) << c.name;
        }
    }
}

// Turns a history back into one the first version wrote.
constexpr const char* kBackToTheFirstSchema
    = "DROP TABLE source_files; DROP TABLE record_sources; DROP TABLE outbox;"
      " ALTER TABLE batches DROP COLUMN inferred; PRAGMA application_id=0; PRAGMA user_version=1";

// Ten WOD and Eb/N0 records from four sources are stored, then the file is turned back into the
// first schema. Reopening must merge WOD copies with equal values from different sources, leaving
// seven records.
TEST_F(HistoryFileTest, CopiesOfOneFrameThatAnOlderHistoryKeptApartBecomeOneRecord)
{
    // Written the way the first version kept them: every source's records under its own keys,
    // so a frame two files brought is there twice.
    const std::vector<double> w1(97, 1.0), w2(97, 2.0), w3(97, 3.0), w4(97, 4.0);
    std::string error;
    {
        auto db = OpenHistory(&error);
        ASSERT_TRUE(db) << error;
        HistoryRecord w3b = Record(model::Store::kWod, 3000, 23, w3, "b.kss", "KO4MA");
        w3b.moreStations = {"BG2BHC"};
        // Copies across sources: w1 in a and b, w2 in a twice and b once, w3 in b and c. w4 and
        // the Eb/N0 readings each come from one source. Three merges bring ten records down to
        // seven.
        const std::vector<std::vector<HistoryRecord>> batches = {
            {Record(model::Store::kWod, 1000, 11, w1, "a.csv", "PI9CAM"),
                Record(model::Store::kWod, 2000, 12, w2, "a.csv", "PI9CAM"),
                // One source's equal records stay apart, as they always were.
                Record(model::Store::kWod, 2100, 13, w2, "a.csv", "PI9CAM")},
            {Record(model::Store::kWod, 2500, 21, w2, "b.kss", "KO4MA"), w3b,
                Record(model::Store::kWod, 500, 22, w1, "b.kss", "KO4MA")},
            {Record(model::Store::kWod, 2900, 31, w3, "c.log"),
                Record(model::Store::kWod, 4000, 32, w4, "c.log"),
                // Eb/N0 readings alike are not frames.
                Record(model::Store::kEbN0, 4100, 33, {0.5}, "c.log")},
            {Record(model::Store::kEbN0, 4200, 41, {0.5}, "d.log")},
        };
        for (const auto& batch : batches)
            ASSERT_TRUE(db->WriteBatch(batch, nullptr, &error)) << error;
        // Runs through the raw handle while the history is open; the block then closes it, so the
        // next open starts from the first schema.
        ASSERT_EQ(sqlite3_exec(db->handle(), kBackToTheFirstSchema, nullptr, nullptr, nullptr),
            SQLITE_OK);
    }
    auto db = OpenHistory(&error);
    ASSERT_TRUE(db) << error;
    std::vector<StoredRecord> records;
    ASSERT_TRUE(ReadRecords(*db, {}, records, &error)) << error;
    // Ten records less three merges.
    ASSERT_EQ(records.size(), 7u);
    // Renders each receipt as name@time, showing which time every source kept.
    const auto names = [](const StoredRecord& record) {
        std::vector<std::string> names;
        for (const SourceReceipt& source : record.sources)
            names.push_back(source.name + "@" + std::to_string(source.utcMs));
        return names;
    };
    using Names = std::vector<std::string>;
    // w1: the earliest time, b's; a's own time kept with it.
    EXPECT_EQ(records[0].utcMs, 500);
    EXPECT_EQ(records[0].values, w1);
    // Stations follow the sources in order, a's first, even though b's time is the record's.
    EXPECT_EQ(records[0].stations, (Names {"PI9CAM", "KO4MA"}));
    EXPECT_EQ(names(records[0]), (Names {"a.csv@1000", "b.kss@500"}));
    // w2 twice from a, once from b: b's copy is the first of a's.
    EXPECT_EQ(records[1].utcMs, 2000);
    EXPECT_EQ(names(records[1]), (Names {"a.csv@2000", "b.kss@2500"}));
    // The second equal record from a stays separate and keeps only a's station.
    EXPECT_EQ(records[2].utcMs, 2100);
    EXPECT_EQ(records[2].stations, (Names {"PI9CAM"}));
    // w3: b's record moved down in its batch, with its further station, and c's copy.
    EXPECT_EQ(records[3].utcMs, 2900);
    EXPECT_EQ(records[3].values, w3);
    EXPECT_EQ(records[3].stations, (Names {"KO4MA", "BG2BHC"}));
    EXPECT_EQ(names(records[3]), (Names {"b.kss@3000", "c.log@2900"}));
    EXPECT_EQ(records[4].values, w4);
    // Equal Eb/N0 values from c and d stay two records, because only frames merge.
    EXPECT_EQ(records[5].store, model::Store::kEbN0);
    EXPECT_EQ(records[6].store, model::Store::kEbN0);
    // Channel 0 gives five points, one for each WOD record after merging.
    EXPECT_EQ(QueryChannel(*db, 0, 0, 10000).size(), 5u);

    // Every old key still finds its record, and the frame's own key finds it too.
    BatchResult result;
    // Keys 22 and 23 were b's own keys before merging; both now lead to merged records, so nothing
    // is added.
    ASSERT_TRUE(
        db->WriteBatch(std::vector {Record(model::Store::kWod, 900, 22, w1, "b.kss", "KO4MA"),
                           Record(model::Store::kWod, 3000, 23, w3, "b.kss", "KO4MA")},
            &result, &error))
        << error;
    EXPECT_EQ(result.added, 0u);
    // fromFrame marks the record as keyed by its frame, and FrameRecordKey takes only store and
    // values, so it matches the merged w4 record.
    HistoryRecord again = Record(
        model::Store::kWod, 100, FrameRecordKey(model::Store::kWod, w4), w4, "e.csv", "DK3WN");
    again.fromFrame = true;
    ASSERT_TRUE(db->WriteBatch(std::vector {again}, &result, &error)) << error;
    EXPECT_EQ(result.added, 0u);
    records.clear();
    ASSERT_TRUE(ReadRecords(*db, {}, records, &error)) << error;
    // Still seven records: the copy joined the w4 record.
    ASSERT_EQ(records.size(), 7u);
    // The copy's earlier time, 100, becomes the record's, which now reads back first. c gave no
    // station, so the new one stands alone.
    EXPECT_EQ(records[0].values, w4);
    EXPECT_EQ(records[0].utcMs, 100);
    EXPECT_EQ(records[0].stations, (Names {"DK3WN"}));
}

// A current file is written, then turned back into the first schema. A read-only open must still
// read it, and the next read-write open takes it up and sets our application id.
TEST_F(HistoryFileTest, AHistoryOfTheFirstSchemaIsTakenUpKeepingItsRecords)
{
    // A history written before the application id was set: user version 1 and the first
    // schema's tables.
    const fs::path path = dir / "history.sqlite";
    std::string error;
    {
        auto db = OpenHistory(&error);
        ASSERT_TRUE(db) << error;
        ASSERT_TRUE(db->WriteBatch(
            std::vector {Record(model::Store::kEbN0, 5, 1, {0.5})}, nullptr, &error));
        ASSERT_EQ(sqlite3_exec(db->handle(), kBackToTheFirstSchema, nullptr, nullptr, nullptr),
            SQLITE_OK);
    }
    {
        // The reader closes at the end of its block, before the read-write open.
        auto reader = HistoryDb::Open(path.string(), HistoryDb::Access::kReadOnly, &error);
        ASSERT_TRUE(reader) << error;
        EXPECT_EQ(QueryChannel(*reader, 145, 0, 10).size(), 1u);
    }
    auto db = OpenHistory(&error);
    ASSERT_TRUE(db) << error;
    EXPECT_EQ(QueryChannel(*db, 145, 0, 10).size(), 1u);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db->handle(), "PRAGMA application_id", -1, &statement, nullptr);
    ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
    // After the read-write open the id is kApplicationId, where the first schema had 0.
    EXPECT_EQ(sqlite3_column_int(statement, 0), kApplicationId);
    sqlite3_finalize(statement);
}

// Opens (making it when missing) the history at `path` and writes one record keyed `key`;
// 0 when that worked, else 1 with the reason on standard error.
int OpenAndWrite(const std::string& path, std::uint64_t key)
{
    std::string error;
    // No busyMs argument, so Open's default wait applies.
    auto db = HistoryDb::Open(path, HistoryDb::Access::kReadWrite, &error);
    if (!db
        || !db->WriteBatch(
            std::vector {Record(model::Store::kEbN0, 5, key, {0.5})}, nullptr, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    return 0;
}

// Four threads, then three processes, open a file that does not exist yet at the same moment; each
// must wait for the others rather than fail. Twenty fresh files of each kind repeat the race.
TEST_F(HistoryFileTest, WritersThatMakeTheSameNewHistoryAtOnceAllWaitAndWrite)
{
    // Each round a new file, made by several writers at once: threads of one program, then
    // programs of their own.
    for (int round = 0; round < 20; ++round) {
        const std::string path = (dir / ("threads" + std::to_string(round) + ".sqlite")).string();
        std::vector<int> outcome(4, -1);
        std::vector<std::thread> writers;
        for (std::size_t i = 0; i < outcome.size(); ++i)
            writers.emplace_back([&, i] { outcome[i] = OpenAndWrite(path, 100 + i); });
        for (std::thread& writer : writers)
            writer.join();
        for (std::size_t i = 0; i < outcome.size(); ++i)
            EXPECT_EQ(outcome[i], 0) << "round " << round << ", writer " << i;
        std::string error;
        // Opened read-only after every thread has joined.
        auto db = HistoryDb::Open(path, HistoryDb::Access::kReadOnly, &error);
        ASSERT_TRUE(db) << error;
        std::vector<StoredRecord> records;
        ASSERT_TRUE(ReadRecords(*db, {}, records, &error));
        EXPECT_EQ(records.size(), outcome.size()) << "round " << round;
    }
    for (int round = 0; round < 20; ++round) {
        const std::string path = (dir / ("programs" + std::to_string(round) + ".sqlite")).string();
        std::vector<pid_t> writers;
        for (int i = 0; i < 3; ++i) {
            // The child ends with _exit, which skips the parent's atexit handlers and any stdio
            // buffers copied from it, and never returns into the test framework.
            const pid_t pid = ::fork();
            ASSERT_GE(pid, 0);
            if (pid == 0)
                ::_exit(OpenAndWrite(path, 200 + static_cast<std::uint64_t>(i)));
            writers.push_back(pid);
        }
        for (const pid_t pid : writers) {
            int status = -1;
            // Each child is reaped; exit status 0 means its open and write succeeded.
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "round " << round;
        }
    }
}

// A history left by a writer that has closed is read by a user who may not write the folder, so no
// -shm or -wal file can be made. The read must still succeed and leave no such file.
TEST_F(HistoryFileTest, AHistoryInAFolderTheUserMayNotWriteIsReadWithReadPermissionOnly)
{
    const fs::path folder = dir / "shared";
    fs::create_directory(folder);
    const std::string path = (folder / "history.sqlite").string();
    ASSERT_EQ(OpenAndWrite(path, 7), 0);
    // With no -shm left, the reader has to manage without creating one.
    ASSERT_FALSE(fs::exists(path + "-shm")); // the writer has gone
    const std::string before = Read(path);
    // Another user reads it: root becomes nobody; anyone else loses the folder's write bit.
    const auto readsIt = [&] {
        std::string error;
        auto db = HistoryDb::Open(path, HistoryDb::Access::kReadOnly, &error);
        std::vector<StoredRecord> records;
        if (!db || !ReadRecords(*db, {}, records, &error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        return records.size() == 1 ? 0 : 2;
    };
    if (::geteuid() == 0) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0)
            ::_exit(::setgid(65534) == 0 && ::setuid(65534) == 0 ? readsIt() : 3);
        int status = -1;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    } else {
        // Mode 0555 takes write away from the folder; the file's own mode is unchanged.
        fs::permissions(folder, fs::perms(0555));
        EXPECT_EQ(readsIt(), 0);
        // Gives the folder its write bit back.
        fs::permissions(folder, fs::perms(0755));
    }
    EXPECT_EQ(Read(path), before);
    EXPECT_FALSE(fs::exists(path + "-shm"));
    EXPECT_FALSE(fs::exists(path + "-wal"));
}

// Once the history exists, its file is made unwritable. The read-write open must then fail with a
// read-only message and leave the bytes intact.
TEST_F(HistoryFileTest, AReadOnlyFileIsRefusedAndLeftAsItWas)
{
    std::string error;
    ASSERT_TRUE(OpenHistory(&error)) << error;
    const fs::path path = dir / "history.sqlite";
    const std::string before = Read(path);
    // Root writes any file whose mode forbids it; an immutable file it cannot.
    const bool root = ::geteuid() == 0;
    if (root) {
        // chattr +i sets the immutable flag with its output discarded; a nonzero result means it
        // cannot be set here, so the test is skipped.
        if (std::system(("chattr +i '" + path.string() + "' 2>/dev/null").c_str()) != 0)
            GTEST_SKIP() << "running as root on a file system without immutable files";
    } else {
        // Owner read only, so a non-root process cannot open it for writing.
        fs::permissions(path, fs::perms::owner_read);
    }
    EXPECT_FALSE(OpenHistory(&error));
    EXPECT_NE(error.find("cannot be written (read-only)"), std::string::npos) << error;
    if (root)
        std::system(("chattr -i '" + path.string() + "'").c_str());
    EXPECT_EQ(Read(path), before);
}

// The opener given to HistoryWriter blocks until the test signals, so two batches and a Then
// callback are handed over before any history exists. They must queue, and the error goes to the
// second callback. The Then callback runs whether the open succeeds or is refused.
TEST_F(HistoryFileTest, AWriterOpensItsHistoryOnItsOwnThreadWhileBatchesWaitForIt)
{
    // The history answers only when the test says so, as a server that is slow to answer;
    // or it refuses. Whoever made the writer goes on meanwhile, and hands it batches.
    struct Case {
        const char* name;
        bool refuses;
        // Number of records expected in the file afterwards.
        std::size_t kept;
    };
    for (const Case& c : {Case {"answers", false, 2}, Case {"refuses", true, 0}}) {
        // One path per case, so the refusing case starts with no file.
        const std::string path = (dir / (std::string(c.name) + ".sqlite")).string();
        std::mutex mutex;
        std::condition_variable answer;
        bool answered = false;
        std::vector<std::string> order;
        // Set by the second constructor argument with the opener's error, which is empty on
        // success.
        std::promise<std::string> told;
        {
            HistoryWriter writer(
                [&](std::string* error) -> std::unique_ptr<History> {
                    std::unique_lock lock(mutex);
                    answer.wait(lock, [&] { return answered; });
                    order.push_back("opened");
                    if (c.refuses) {
                        *error = "the history refused the connection";
                        return nullptr;
                    }
                    // history::OpenHistory names the library function, not the fixture member of
                    // the same name.
                    return history::OpenHistory(path, HistoryDb::Access::kReadWrite, error);
                },
                [&](const std::string& error) { told.set_value(error); });
            // Added before the opener can finish.
            writer.Add({Record(model::Store::kEbN0, 5, 1, {0.5})});
            writer.Add({Record(model::Store::kEbN0, 6, 2, {0.25})});
            std::promise<void> written;
            // Queued after the batches; it sets written once they have been dealt with.
            writer.Then([&] {
                order.push_back("written");
                written.set_value();
            });
            // Not idle while the open and the batches are pending.
            EXPECT_FALSE(writer.Idle()) << c.name;
            {
                // answered is set under the mutex so the wait's predicate cannot miss it.
                const std::lock_guard lock(mutex);
                answered = true;
            }
            answer.notify_all();
            // An empty string means the open succeeded.
            EXPECT_EQ(
                told.get_future().get(), c.refuses ? "the history refused the connection" : "")
                << c.name;
            written.get_future().get();
            writer.Flush();
            // After Flush nothing is left queued.
            EXPECT_TRUE(writer.Idle()) << c.name;
            // Without a history a task is not run.
            bool ran = false;
            // ran is checked straight after Call, so Call returns only once the task has run or
            // been skipped.
            writer.Call([&](History&) { ran = true; });
            EXPECT_EQ(ran, !c.refuses) << c.name;
        }
        // The writer was destroyed at the end of the block. In both cases "opened" precedes
        // "written", so even after a refused open the queued callback still ran after the attempt.
        EXPECT_EQ(order, (std::vector<std::string> {"opened", "written"})) << c.name;
        std::string error;
        auto db = HistoryDb::Open(path, HistoryDb::Access::kReadOnly, &error);
        std::vector<StoredRecord> records;
        // In the refusing case the file was never opened for writing, so Open may fail and records
        // stays empty, matching kept 0.
        if (db) {
            ASSERT_TRUE(ReadRecords(*db, {}, records, &error)) << error;
        }
        EXPECT_EQ(records.size(), c.kept) << c.name;
    }
}

// A second connection takes an exclusive lock. Our open, given a 100 ms wait, must fail naming the
// lock, and must succeed once the other connection has closed.
TEST_F(HistoryFileTest, AFileLockedByAnotherProgramIsRefusedWhileTheLockLasts)
{
    std::string error;
    ASSERT_TRUE(OpenHistory(&error)) << error;
    const fs::path path = dir / "history.sqlite";
    // Another program holds the file for itself.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
    // In EXCLUSIVE locking mode SQLite keeps the lock after the transaction ends until the
    // connection closes, so it is the close below that frees the file.
    ASSERT_EQ(sqlite3_exec(other, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE;", nullptr,
                  nullptr, nullptr),
        SQLITE_OK);
    EXPECT_FALSE(OpenHistory(&error, 100));
    EXPECT_NE(error.find("is locked by another program"), std::string::npos) << error;
    sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_TRUE(OpenHistory(&error)) << error;
}

// The page limit is set just above the file's size so a large batch runs out of room. The batch
// must fail whole, with the count in the message; earlier records must survive, the file must pass
// an integrity check, and writing must work again once room returns.
TEST_F(HistoryFileTest, AFullDiskLosesOnlyTheBatchBeingWrittenAndSaysSo)
{
    std::string error;
    auto db = OpenHistory(&error);
    ASSERT_TRUE(db) << error;
    std::vector<HistoryRecord> small;
    for (int i = 0; i < 10; ++i)
        small.push_back(Record(model::Store::kWod, i, 1000 + i, std::vector<double>(97, i + 0.1)));
    ASSERT_TRUE(db->WriteBatch(small, nullptr, &error)) << error;
    // The disk fills: the file may grow by a few pages only.
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db->handle(), "PRAGMA page_count", -1, &statement, nullptr);
    ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
    const int pages = sqlite3_column_int(statement, 0);
    sqlite3_finalize(statement);
    // max_page_count caps the database at two pages more than it has, and SQLite reports a write
    // beyond that as a full database.
    ASSERT_EQ(
        sqlite3_exec(db->handle(), ("PRAGMA max_page_count=" + std::to_string(pages + 2)).c_str(),
            nullptr, nullptr, nullptr),
        SQLITE_OK);
    std::vector<HistoryRecord> large;
    for (int i = 0; i < 2000; ++i)
        large.push_back(
            Record(model::Store::kWod, 100 + i, 5000 + i, std::vector<double>(97, i + 0.3)));
    EXPECT_FALSE(db->WriteBatch(large, nullptr, &error));
    EXPECT_NE(
        error.find("is full: 2000 records were not written to the history"), std::string::npos)
        << error;
    // The batch before it is whole, the failed one left nothing, and the file is sound.
    std::vector<StoredRecord> records;
    ASSERT_TRUE(ReadRecords(*db, {}, records, &error));
    ASSERT_EQ(records.size(), 10u);
    // The tenth record's last value is 9 + 0.1, so it is intact.
    EXPECT_EQ(records[9].values[96], 9.1);
    sqlite3_prepare_v2(db->handle(), "PRAGMA integrity_check", -1, &statement, nullptr);
    ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)), "ok");
    sqlite3_finalize(statement);
    // Room again: the next batch goes in.
    sqlite3_exec(db->handle(), "PRAGMA max_page_count=1000000", nullptr, nullptr, nullptr);
    EXPECT_TRUE(
        db->WriteBatch(std::vector {Record(model::Store::kWod, 7, 77, std::vector<double>(97, 1))},
            nullptr, &error))
        << error;
}

// The clock gives 42 ms. Records made after Marked wait; RestoredToMark drops them and Unmarked
// releases the rest. Equal readings of one log get distinct keys by their position, and the same
// keys when the log is read again.
TEST(RecorderTest, RecordsOfAGuessUndoneAreDroppedAndEqualRecordsKeepTheirOwnKeys)
{
    Recorder recorder([] { return std::int64_t {42}; });
    recorder.SetLogSource("/logs/pass.txt");
    const std::vector<double> values = {0.5};
    recorder.RecordFinished({model::Store::kEbN0, "12:00:00", values});
    recorder.Marked();
    recorder.RecordFinished({model::Store::kEbN0, "12:00:00", values});
    // Only the record made before the mark can be taken.
    EXPECT_EQ(recorder.ready(), 1u); // what the guess gives waits
    recorder.RestoredToMark();
    // After restoring: the same reading again, then a dated one.
    recorder.RecordFinished({model::Store::kEbN0, "12:00:00", values});
    recorder.RecordFinished({model::Store::kEbN0, "2018-10-10 12:00:01", values});
    recorder.Unmarked();
    const std::vector<HistoryRecord> records = recorder.Take();
    // The first reading, the repeat after restoring, and the dated one; the reading dropped by the
    // restore is gone.
    ASSERT_EQ(records.size(), 3u);
    // Two equal readings of one log are two records; the time of day took the date named
    // after it.
    EXPECT_NE(records[0].key, records[1].key);
    EXPECT_FALSE(records[0].readTime);
    EXPECT_TRUE(records[0].dateInferred);
    // 12:00:00 on the day named by the later stamp: 17814 × 86400000 + 43200000.
    EXPECT_EQ(records[0].utcMs, 17814 * 86400000LL + 43200000);
    EXPECT_FALSE(records[2].dateInferred);
    // Read again from the start, the same log gives the same keys.
    recorder.SetLogSource("/logs/pass.txt");
    recorder.RecordFinished({model::Store::kEbN0, "12:00:00", values});
    recorder.RecordFinished({model::Store::kEbN0, "12:00:00", values});
    const std::vector<HistoryRecord> again = recorder.Take();
    EXPECT_EQ(again[0].key, records[0].key);
    EXPECT_EQ(again[1].key, records[1].key);
    // With no date at all a time of day lies in the 24 hours before it was read (an hour's
    // grace), marked as inferred.
    EXPECT_FALSE(again[0].readTime);
    EXPECT_TRUE(again[0].dateInferred);
    // Trace: clock 42 ms and no date. 12:00:00 on day 0 is 43200000, beyond 42 + 3600000, so it
    // moves a day back: −86400000 + 43200000 = −43200000.
    EXPECT_EQ(again[0].utcMs, -43200000);
}

// Given the log's last-written time, a bare time of day goes on the day that puts it at or before
// that time, allowing an hour's grace. A text with no time takes the clock's 777 and is marked
// readTime.
TEST(RecorderTest, TimesOfDayWithoutADateLieBeforeTheLogWasLastWritten)
{
    constexpr std::int64_t kDay = 86400000;
    // Day 17814 plus 10 × 3600000 ms.
    const std::int64_t written = 17814 * kDay + 10 * 3600000; // 2018-10-10 10:00 UTC
    const struct {
        const char* stamp;
        std::int64_t utcMs;
        bool readTime;
        bool inferred;
    } kCases[] = {
        {"09:59:00", 17814 * kDay + 9 * 3600000 + 59 * 60000, false, true},
        {"10:30", 17814 * kDay + 10 * 3600000 + 30 * 60000, false, true}, // within the grace
        {"23:00:00", 17813 * kDay + 23 * 3600000, false, true}, // the evening before
        {"no time", 777, true, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.stamp);
        Recorder recorder([] { return std::int64_t {777}; });
        // The third argument is the last-written time; the second is left empty.
        recorder.SetLogSource("/logs/night.txt", {}, written);
        recorder.RecordFinished({model::Store::kEbN0, c.stamp, std::vector<double> {1.0}});
        const std::vector<HistoryRecord> records = recorder.Take();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].utcMs, c.utcMs);
        EXPECT_EQ(records[0].readTime, c.readTime);
        EXPECT_EQ(records[0].dateInferred, c.inferred);
    }
    // A date the log names later is the one its earlier times of day take.
    Recorder recorder;
    recorder.SetLogSource("/logs/night.txt", {}, written);
    recorder.RecordFinished({model::Store::kEbN0, "23:00:00", std::vector<double> {1.0}});
    recorder.RecordFinished(
        {model::Store::kEbN0, "2018-07-29 23:30:00 UTC", std::vector<double> {2.0}});
    const std::vector<HistoryRecord> records = recorder.Take();
    ASSERT_EQ(records.size(), 2u);
    // 23:00 on day 17741, the dated record's day, even though the log was last written on a later
    // day.
    EXPECT_EQ(records[0].utcMs, 17741 * kDay + 23 * 3600000);
    EXPECT_TRUE(records[0].dateInferred);
    EXPECT_FALSE(records[1].dateInferred);
}

// Fixed keys pin RecordKey and FrameRecordKey; a change to either would make a log read again add
// every record a second time.
TEST(RecorderTest, KeysStayThoseThatHistoriesAlreadyHold)
{
    // Keys written by earlier versions: a log read again must meet them, or every record of a
    // history would be kept twice.
    const std::vector<double> values = {592488111, 31.409124040000002, -0.5, 0.0};
    const std::string_view stamp = "2018-10-10 12:01:51 UTC";
    // The last argument counts earlier equal readings from the same source: 0 for the first, 1 for
    // the second.
    EXPECT_EQ(
        RecordKey("/logs/pass.txt", model::Store::kWod, stamp, values, 0), 13000338554749887474ULL);
    EXPECT_EQ(
        RecordKey("/logs/pass.txt", model::Store::kWod, stamp, values, 1), 6123280857774272294ULL);
    // The frame key takes neither the source name nor the timestamp.
    EXPECT_EQ(FrameRecordKey(model::Store::kWod, values), 6736528731901157786ULL);

    // The recorder gives the same keys, the second equal record its own.
    Recorder recorder;
    recorder.SetLogSource("/logs/pass.txt");
    recorder.RecordFinished({model::Store::kWod, stamp, values});
    recorder.RecordFinished({model::Store::kWod, stamp, values});
    const std::vector<HistoryRecord> records = recorder.Take();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].key, 13000338554749887474ULL);
    EXPECT_EQ(records[1].key, 6123280857774272294ULL);
    // A recorder told no source keys its records under the empty name, as before.
    Recorder unnamed;
    unnamed.RecordFinished({model::Store::kWod, stamp, values});
    // A recorder with no source gives the key RecordKey computes for an empty name.
    EXPECT_EQ(unnamed.Take()[0].key, RecordKey("", model::Store::kWod, stamp, values, 0));
}

} // namespace
} // namespace quillmoor::history
