// SPDX-License-Identifier: ISC
#include "history/history_db.h"

#include "history/sqlite_statement.h"
#include "history/value_codec.h"
#include "model/catalogue.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <sqlite3.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace quillmoor::history {
namespace {

// The steps from one schema version to the next; step i makes version i + 1. A file of an
// older version is brought up to date step by step, each in its own transaction.
constexpr std::array<const char*, kSchemaVersion> kMigrations = {
    // 1: sources and stations by name; a batch holds the records of one store, source and
    // station written together (times as zig-zag deltas, read-time flags, time stamp texts);
    // its columns hold one channel's values each (no row for a column of zeros); every record
    // key once, with the batch and place of its record; further stations of a record that
    // several stations received.
    "CREATE TABLE sources(id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE);"
    "CREATE TABLE stations(id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE);"
    "CREATE TABLE batches(id INTEGER PRIMARY KEY, store INTEGER NOT NULL,"
    " source INTEGER NOT NULL, station INTEGER NOT NULL, first_ms INTEGER NOT NULL,"
    " last_ms INTEGER NOT NULL, count INTEGER NOT NULL, times BLOB NOT NULL,"
    " read_times BLOB NOT NULL, stamps BLOB NOT NULL);"
    "CREATE INDEX batches_by_time ON batches(store, first_ms);"
    "CREATE TABLE columns(batch INTEGER NOT NULL, channel INTEGER NOT NULL, vals BLOB NOT NULL,"
    " PRIMARY KEY(batch, channel)) WITHOUT ROWID;"
    "CREATE TABLE records(key INTEGER PRIMARY KEY, batch INTEGER NOT NULL, pos INTEGER NOT NULL);"
    "CREATE TABLE record_stations(batch INTEGER NOT NULL, pos INTEGER NOT NULL,"
    " station INTEGER NOT NULL, PRIMARY KEY(batch, pos, station)) WITHOUT ROWID;",
};

// The sentence for a failed SQLite call on the history at `path`.
std::string Failure(const std::string& path, int code, sqlite3* db)
{
    const int primary = code & 0xFF;
    if (primary == SQLITE_NOTADB)
        return path + " is not a Quillmoor history (not an SQLite database)";
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED)
        return path + " is locked by another program";
    if (primary == SQLITE_READONLY)
        return path + " cannot be written (read-only)";
    if (primary == SQLITE_FULL)
        return "the disk of " + path + " is full";
    if (primary == SQLITE_CORRUPT)
        return path + " is damaged (" + sqlite3_errstr(code) + ")";
    // The connection's own message names what failed, unless a later call has reset it.
    const int last = db ? sqlite3_extended_errcode(db) : SQLITE_OK;
    return path + ": " + (last == code ? sqlite3_errmsg(db) : sqlite3_errstr(code));
}

void SetError(std::string* error, std::string text)
{
    if (error)
        *error = std::move(text);
}

int UserVersion(sqlite3* db, int& version)
{
    Statement statement(db, "PRAGMA user_version");
    const int step = statement.Step();
    if (step == SQLITE_ROW)
        version = statement.Int(0);
    return step == SQLITE_ROW ? SQLITE_OK : step;
}

// Whether the file holds tables of its own (another program's database).
int HasTables(sqlite3* db, bool& tables)
{
    Statement statement(db, "SELECT count(*) FROM sqlite_schema");
    const int step = statement.Step();
    if (step == SQLITE_ROW)
        tables = statement.Int(0) > 0;
    return step == SQLITE_ROW ? SQLITE_OK : step;
}

std::int64_t IdOf(sqlite3* db, const char* table, const std::string& name)
{
    Statement insert(db, std::string("INSERT OR IGNORE INTO ") + table + "(name) VALUES(?)");
    insert.BindText(1, name);
    if (insert.Step() != SQLITE_DONE)
        return -1;
    Statement select(db, std::string("SELECT id FROM ") + table + " WHERE name = ?");
    select.BindText(1, name);
    return select.Step() == SQLITE_ROW ? select.Int64(0) : -1;
}

} // namespace

int FirstChannel(model::Store store)
{
    switch (store) {
    case model::Store::kWod:
        return 0;
    case model::Store::kTransceiver:
        return model::kFirstTransceiverChannel;
    case model::Store::kEbN0:
        return model::kEbN0Channel;
    case model::Store::kBeacon:
        return model::kFirstBeaconChannel;
    }
    return 0;
}

int ChannelCount(model::Store store)
{
    switch (store) {
    case model::Store::kWod:
        return model::kFirstTransceiverChannel;
    case model::Store::kTransceiver:
        return model::kEbN0Channel - model::kFirstTransceiverChannel;
    case model::Store::kEbN0:
        return 1;
    case model::Store::kBeacon:
        return model::kChannelCount - model::kFirstBeaconChannel;
    }
    return 0;
}

std::string_view StoreName(model::Store store)
{
    switch (store) {
    case model::Store::kWod:
        return "wod";
    case model::Store::kTransceiver:
        return "transceiver";
    case model::Store::kEbN0:
        return "ebn0";
    case model::Store::kBeacon:
        return "beacon";
    }
    return "";
}

HistoryDb::HistoryDb(sqlite3* db, std::string path)
    : db_(db)
    , path_(std::move(path))
{
}

HistoryDb::~HistoryDb()
{
    sqlite3_close_v2(db_);
}

std::unique_ptr<HistoryDb> HistoryDb::Open(
    const std::string& path, Access access, std::string* error, int busyTimeoutMs)
{
    const bool write = access == Access::kReadWrite;
    std::error_code code;
    const bool exists = std::filesystem::exists(path, code);
    if (!exists && !write) {
        SetError(error, "there is no history at " + path);
        return nullptr;
    }
    if (exists && std::filesystem::is_directory(path, code)) {
        SetError(error, path + " is a folder, not a history");
        return nullptr;
    }
    if (!exists) {
        const std::filesystem::path folder = std::filesystem::path(path).parent_path();
        if (!folder.empty() && !std::filesystem::exists(folder, code)) {
            std::filesystem::create_directories(folder, code);
            if (code) {
                SetError(error, "cannot make the folder of " + path + ": " + code.message());
                return nullptr;
            }
        }
    }
    // A file the user may not write is refused before SQLite would quietly open it for
    // reading only.
    if (exists && write && ::access(path.c_str(), W_OK) != 0) {
        SetError(error, path + " cannot be written (read-only)");
        return nullptr;
    }

    sqlite3* raw = nullptr;
    const int flags = (write ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READONLY)
        | SQLITE_OPEN_NOMUTEX;
    int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
    std::unique_ptr<HistoryDb> db(new HistoryDb(raw, path));
    if (rc != SQLITE_OK) {
        SetError(error, Failure(path, rc, raw));
        return nullptr;
    }
    sqlite3_extended_result_codes(raw, 1);
    sqlite3_busy_timeout(raw, busyTimeoutMs);
    // Pages are read through a mapping of the file rather than copied in: a channel over a
    // whole mission reads a few megabytes of columns.
    Execute(raw, "PRAGMA mmap_size=1073741824");

    int version = 0;
    bool tables = false;
    if ((rc = UserVersion(raw, version)) != SQLITE_OK
        || (rc = HasTables(raw, tables)) != SQLITE_OK) {
        SetError(error, Failure(path, rc, raw));
        return nullptr;
    }
    if (version > kSchemaVersion) {
        SetError(error,
            path + " was written by a newer Quillmoor (history version " + std::to_string(version)
                + "; this one knows up to " + std::to_string(kSchemaVersion) + ")");
        return nullptr;
    }
    if (version == 0 && tables) {
        SetError(
            error, path + " is not a Quillmoor history (an SQLite database of another program)");
        return nullptr;
    }
    if (!write) {
        if (version < kSchemaVersion) {
            SetError(error,
                path + " is an older history; open it once for writing to bring it up to date");
            return nullptr;
        }
        return db;
    }
    if (sqlite3_db_readonly(raw, "main") == 1) {
        SetError(error, path + " cannot be written (read-only)");
        return nullptr;
    }
    // WAL lets readers and one writer work at once; NORMAL syncs at checkpoints, so a crash
    // of the program loses nothing committed and a power cut at most the last batches.
    if ((rc = Execute(raw, "PRAGMA journal_mode=WAL")) != SQLITE_OK
        || (rc = Execute(raw, "PRAGMA synchronous=NORMAL")) != SQLITE_OK) {
        SetError(error, Failure(path, rc, raw));
        return nullptr;
    }
    while (version < kSchemaVersion) {
        // Another program may have migrated meanwhile: the version is read again under the
        // write lock.
        if ((rc = Execute(raw, "BEGIN IMMEDIATE")) != SQLITE_OK
            || (rc = UserVersion(raw, version)) != SQLITE_OK) {
            SetError(error, Failure(path, rc, raw));
            return nullptr;
        }
        if (version < kSchemaVersion) {
            const std::string step = std::string(kMigrations[static_cast<std::size_t>(version)])
                + "PRAGMA user_version=" + std::to_string(version + 1) + ";";
            if ((rc = Execute(raw, step.c_str())) != SQLITE_OK) {
                Execute(raw, "ROLLBACK");
                SetError(error, Failure(path, rc, raw));
                return nullptr;
            }
            ++version;
        }
        if ((rc = Execute(raw, "COMMIT")) != SQLITE_OK) {
            Execute(raw, "ROLLBACK");
            SetError(error, Failure(path, rc, raw));
            return nullptr;
        }
    }
    return db;
}

bool HistoryDb::WriteBatch(
    std::span<const HistoryRecord> records, BatchResult* result, std::string* error)
{
    BatchResult counts;
    if (records.empty()) {
        if (result)
            *result = counts;
        return true;
    }
    int rc = Execute(db_, "BEGIN IMMEDIATE");
    if (rc != SQLITE_OK) {
        SetError(error,
            Failure(path_, rc, db_) + ": " + std::to_string(records.size())
                + " records were not written to the history");
        return false;
    }
    // Records of one store, source and station go into one batch, in their order.
    std::map<std::tuple<model::Store, std::string_view, std::string_view>,
        std::vector<const HistoryRecord*>>
        groups;
    for (const HistoryRecord& record : records)
        groups[{record.store, record.source, record.station}].push_back(&record);
    rc = SQLITE_OK;
    for (const auto& [what, group] : groups) {
        if ((rc = WriteGroup(group, counts)) != SQLITE_OK)
            break;
    }
    if (rc == SQLITE_OK)
        rc = Execute(db_, "COMMIT");
    if (rc != SQLITE_OK) {
        const std::string why = Failure(path_, rc, db_);
        Execute(db_, "ROLLBACK");
        SetError(error,
            why + ": " + std::to_string(records.size())
                + " records were not written to the history");
        return false;
    }
    if (result)
        *result = counts;
    return true;
}

int HistoryDb::WriteGroup(std::span<const HistoryRecord* const> group, BatchResult& result)
{
    const HistoryRecord& first = *group.front();
    const std::int64_t source = IdOf(db_, "sources", first.source);
    const std::int64_t station = IdOf(db_, "stations", first.station);
    if (source < 0 || station < 0)
        return sqlite3_extended_errcode(db_);

    Statement batch(db_,
        "INSERT INTO batches(store, source, station, first_ms, last_ms, count, times, read_times,"
        " stamps) VALUES(?, ?, ?, 0, 0, 0, x'', x'', x'')");
    batch.BindInt(1, static_cast<int>(first.store));
    batch.BindInt64(2, source);
    batch.BindInt64(3, station);
    if (const int rc = batch.Step(); rc != SQLITE_DONE)
        return rc;
    const std::int64_t batchId = sqlite3_last_insert_rowid(db_);

    // The keys are written in their own order, not the records': keys are spread evenly, and
    // taken in record order each would touch a page of the table at random. A record is new
    // when its key is in neither the history nor earlier in the group; each key is sorted
    // beside its record's place, so the first of equal keys comes first.
    std::vector<std::pair<std::uint64_t, std::uint32_t>> byKey(group.size());
    for (std::size_t i = 0; i < group.size(); ++i)
        byKey[i] = {group[i]->key, static_cast<std::uint32_t>(i)};
    std::sort(byKey.begin(), byKey.end());
    std::vector<bool> isNew(group.size());
    // A new key is written with its record's place in the group, and moved to its place among
    // the new records below once those are known: where no record is known, nothing moves.
    Statement insert(db_, "INSERT OR IGNORE INTO records(key, batch, pos) VALUES(?, ?, ?)");
    Statement known(db_,
        "SELECT r.batch, r.pos, b.station FROM records r JOIN batches b ON b.id = r.batch"
        " WHERE r.key = ?");
    Statement addStation(
        db_, "INSERT OR IGNORE INTO record_stations(batch, pos, station) VALUES(?, ?, ?)");
    for (std::size_t run = 0; run < byKey.size();) {
        const auto [key, place] = byKey[run];
        std::size_t runEnd = run + 1;
        while (runEnd < byKey.size() && byKey[runEnd].first == key)
            ++runEnd;
        // The group's later records with this key are the first one again, from its station.
        result.known += runEnd - run - 1;
        run = runEnd;
        insert.Reset();
        insert.BindInt64(1, static_cast<std::int64_t>(key));
        insert.BindInt64(2, batchId);
        insert.BindInt64(3, static_cast<std::int64_t>(place));
        if (const int rc = insert.Step(); rc != SQLITE_DONE)
            return rc;
        if (sqlite3_changes(db_) == 1) {
            isNew[place] = true;
            continue;
        }
        ++result.known;
        // The same record from another station: that station is listed with it.
        if (first.station.empty())
            continue;
        known.Reset();
        known.BindInt64(1, static_cast<std::int64_t>(key));
        if (const int rc = known.Step(); rc != SQLITE_ROW)
            return rc == SQLITE_DONE ? SQLITE_CORRUPT : rc;
        if (known.Int64(2) == station)
            continue;
        addStation.Reset();
        addStation.BindInt64(1, known.Int64(0));
        addStation.BindInt64(2, known.Int64(1));
        addStation.BindInt64(3, station);
        if (const int rc = addStation.Step(); rc != SQLITE_DONE)
            return rc;
    }
    // The new records keep their order in the batch.
    std::vector<const HistoryRecord*> added;
    std::vector<std::uint32_t> placeOf(group.size());
    for (std::size_t i = 0; i < group.size(); ++i) {
        if (isNew[i]) {
            placeOf[i] = static_cast<std::uint32_t>(added.size());
            added.push_back(group[i]);
        }
    }
    if (added.size() < group.size()) {
        Statement move(db_, "UPDATE records SET pos = ? WHERE key = ?");
        for (const auto& [key, i] : byKey) {
            if (!isNew[i] || placeOf[i] == i)
                continue;
            move.Reset();
            move.BindInt64(1, static_cast<std::int64_t>(placeOf[i]));
            move.BindInt64(2, static_cast<std::int64_t>(key));
            if (const int rc = move.Step(); rc != SQLITE_DONE)
                return rc;
        }
    }
    if (added.empty())
        return Execute(db_, ("DELETE FROM batches WHERE id = " + std::to_string(batchId)).c_str());
    result.added += added.size();

    std::vector<std::int64_t> times;
    std::vector<std::string> stamps;
    std::string readTimes((added.size() + 7) / 8, '\0');
    std::int64_t firstMs = added.front()->utcMs, lastMs = firstMs;
    for (std::size_t i = 0; i < added.size(); ++i) {
        times.push_back(added[i]->utcMs);
        stamps.push_back(added[i]->timestamp);
        if (added[i]->readTime)
            readTimes[i / 8] = static_cast<char>(readTimes[i / 8] | (1 << (i % 8)));
        firstMs = std::min(firstMs, added[i]->utcMs);
        lastMs = std::max(lastMs, added[i]->utcMs);
    }
    Statement update(db_,
        "UPDATE batches SET first_ms = ?, last_ms = ?, count = ?, times = ?, read_times = ?,"
        " stamps = ? WHERE id = ?");
    update.BindInt64(1, firstMs);
    update.BindInt64(2, lastMs);
    update.BindInt64(3, static_cast<std::int64_t>(added.size()));
    update.BindBlob(4, EncodeDeltas(times));
    update.BindBlob(5, readTimes);
    update.BindBlob(6, EncodeTexts(stamps));
    update.BindInt64(7, batchId);
    if (const int rc = update.Step(); rc != SQLITE_DONE)
        return rc;

    Statement column(db_, "INSERT INTO columns(batch, channel, vals) VALUES(?, ?, ?)");
    // The columns are gathered a few channels at a time, so that each record's values are
    // read a cache line at once rather than one value per pass over every record.
    constexpr std::size_t kTile = 8;
    const auto channels = static_cast<std::size_t>(ChannelCount(first.store));
    const std::size_t count = added.size();
    std::vector<double> tile(kTile * count);
    for (std::size_t c0 = 0; c0 < channels; c0 += kTile) {
        const std::size_t width = std::min(kTile, channels - c0);
        for (std::size_t i = 0; i < count; ++i) {
            const std::vector<double>& from = added[i]->values;
            for (std::size_t k = 0; k < width; ++k)
                tile[k * count + i] = c0 + k < from.size() ? from[c0 + k] : 0.0;
        }
        for (std::size_t k = 0; k < width; ++k) {
            const std::span<const double> values(tile.data() + k * count, count);
            if (std::none_of(values.begin(), values.end(),
                    [](double value) { return value != 0 || std::signbit(value); }))
                continue; // a column of zeros has no row
            column.Reset();
            column.BindInt64(1, batchId);
            column.BindInt(2, FirstChannel(first.store) + static_cast<int>(c0 + k));
            column.BindBlob(3, EncodeValues(values));
            if (const int rc = column.Step(); rc != SQLITE_DONE)
                return rc;
        }
    }
    return SQLITE_OK;
}

} // namespace quillmoor::history
