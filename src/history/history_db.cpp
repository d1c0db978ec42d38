// SPDX-License-Identifier: ISC
#include "history/history_db.h"

#include "history/record_merge.h"
#include "history/recorder.h"
#include "history/sqlite_statement.h"
#include "history/value_codec.h"
#include "model/catalogue.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <set>
#include <sqlite3.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <unordered_map>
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
    // 2: the name each file read was kept under, by its device and inode, so that the same
    // file read under another name (a link, standard input) is the same source.
    "CREATE TABLE source_files(device INTEGER NOT NULL, inode INTEGER NOT NULL,"
    " name TEXT NOT NULL, PRIMARY KEY(device, inode)) WITHOUT ROWID;",
    // 3: one record per frame. The further sources that brought a record, each with the
    // receive time it gave (the batch's own source is its first); which times of a batch had
    // their date inferred (NULL: none); and the records waiting to be sent to a shared history
    // that could not be reached, in the order they came.
    "CREATE TABLE record_sources(batch INTEGER NOT NULL, pos INTEGER NOT NULL,"
    " source INTEGER NOT NULL, utc_ms INTEGER NOT NULL, read_time INTEGER NOT NULL,"
    " PRIMARY KEY(batch, pos, source)) WITHOUT ROWID;"
    "ALTER TABLE batches ADD COLUMN inferred BLOB;"
    "CREATE TABLE outbox(id INTEGER PRIMARY KEY, target TEXT NOT NULL, record BLOB NOT NULL);",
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

namespace {

// What a file says of itself before anything in it is changed.
enum class FileKind { kEmpty, kOurs, kForeign };

struct Marks {
    int applicationId = 0;
    int version = 0;
    std::set<std::string> tables;
};

// Reads the marks within one read transaction, so that a history made meanwhile by another
// program is seen whole or not at all.
int ReadMarks(sqlite3* db, Marks& marks)
{
    {
        Statement statement(db, "PRAGMA application_id");
        if (const int step = statement.Step(); step != SQLITE_ROW)
            return step;
        marks.applicationId = statement.Int(0);
    }
    if (const int rc = UserVersion(db, marks.version); rc != SQLITE_OK)
        return rc;
    Statement names(db, "SELECT name FROM sqlite_schema WHERE type = 'table'");
    int step;
    while ((step = names.Step()) == SQLITE_ROW)
        marks.tables.emplace(names.Text(0));
    return step == SQLITE_DONE ? SQLITE_OK : step;
}

// A history is ours by its application id; one written before the id was set, by its user
// version together with every table of the first schema. Nothing else is: a database of
// another program that happens to share a user version is left alone.
FileKind KindOf(const Marks& marks)
{
    if (marks.applicationId == kApplicationId)
        return FileKind::kOurs;
    if (marks.applicationId != 0)
        return FileKind::kForeign;
    if (marks.version == 0 && marks.tables.empty())
        return FileKind::kEmpty;
    static constexpr std::array<const char*, 6> kFirstTables
        = {"sources", "stations", "batches", "columns", "records", "record_stations"};
    const bool firstSchema = std::all_of(kFirstTables.begin(), kFirstTables.end(),
        [&](const char* table) { return marks.tables.contains(table); });
    return marks.version >= 1 && firstSchema ? FileKind::kOurs : FileKind::kForeign;
}

// Checks the marks of an opened file; false with the sentence in `error` when it is not a
// history this program may use.
bool Acceptable(const std::string& path, const Marks& marks, std::string* error)
{
    const FileKind kind = KindOf(marks);
    if (kind == FileKind::kForeign) {
        SetError(
            error, path + " is not a Quillmoor history (an SQLite database of another program)");
        return false;
    }
    if (kind == FileKind::kOurs && marks.version > kSchemaVersion) {
        SetError(error,
            path + " was written by a newer Quillmoor (history version "
                + std::to_string(marks.version) + "; this one knows up to "
                + std::to_string(kSchemaVersion) + ")");
        return false;
    }
    return true;
}

// A file that does not begin as an SQLite database does is refused before SQLite opens it.
bool LooksLikeSqlite(const std::string& path, std::string* error)
{
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        SetError(error, "cannot read " + path + ": " + std::strerror(errno));
        return false;
    }
    char head[16] = {};
    const ssize_t got = ::read(descriptor, head, sizeof head);
    ::close(descriptor);
    // An empty file is a database without tables (one another program is making, or one
    // that touch left).
    if (got == 0)
        return true;
    if (got != static_cast<ssize_t>(sizeof head)
        || std::memcmp(head, "SQLite format 3", sizeof head) != 0) {
        SetError(error, path + " is not a Quillmoor history (not an SQLite database)");
        return false;
    }
    return true;
}

// The URI of a file opened as immutable: read without locks and without the files SQLite
// keeps beside a database, for a file in a folder the user may not write.
std::string ImmutableUri(const std::string& path)
{
    std::string uri = "file:";
    const std::string absolute = std::filesystem::absolute(path).string();
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (const char c : absolute) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '%' || c == '?' || c == '#' || u < 0x20 || u >= 0x7F) {
            uri += '%';
            uri += kHex[u >> 4];
            uri += kHex[u & 15];
        } else {
            uri += c;
        }
    }
    return uri + "?immutable=1";
}

// Waits for another program's lock the way the busy handler does, for a step SQLite does
// not wait for itself (a change of the journal mode).
int Retrying(sqlite3* db, const char* sql, int busyTimeoutMs)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(busyTimeoutMs);
    for (;;) {
        const int rc = Execute(db, sql);
        const int primary = rc & 0xFF;
        if ((primary != SQLITE_BUSY && primary != SQLITE_LOCKED)
            || std::chrono::steady_clock::now() >= until)
            return rc;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

} // namespace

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
    if (exists && !LooksLikeSqlite(path, error))
        return nullptr;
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

    const auto connect = [&](const std::string& name, int flags, int& rc) {
        sqlite3* raw = nullptr;
        rc = sqlite3_open_v2(name.c_str(), &raw, flags | SQLITE_OPEN_NOMUTEX, nullptr);
        std::unique_ptr<HistoryDb> db(new HistoryDb(raw, path));
        if (rc == SQLITE_OK) {
            sqlite3_extended_result_codes(raw, 1);
            sqlite3_busy_timeout(raw, busyTimeoutMs);
        }
        return db;
    };
    int rc = SQLITE_OK;
    Marks marks;
    // A file with nothing beside it holds all it has: its marks are read as it stands on
    // disk, without locks and without SQLite making files beside it, so that a database of
    // another program is refused exactly as it was found. (One in use has its WAL and index
    // beside it already; its marks are read under SQLite's locks below.)
    const bool besideIt = std::filesystem::exists(path + "-wal", code)
        || std::filesystem::exists(path + "-shm", code)
        || std::filesystem::exists(path + "-journal", code);
    if (exists && !besideIt) {
        std::unique_ptr<HistoryDb> probe
            = connect(ImmutableUri(path), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, rc);
        if (rc == SQLITE_OK && ReadMarks(probe->db_, marks) == SQLITE_OK
            && !Acceptable(path, marks, error))
            return nullptr;
        marks = {};
    }
    std::unique_ptr<HistoryDb> db = connect(
        path, write ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READONLY, rc);
    if (rc != SQLITE_OK) {
        SetError(error, Failure(path, rc, db->db_));
        return nullptr;
    }
    if (!write) {
        // Reading needs read permission only: where SQLite cannot make the files it keeps
        // beside a history in WAL mode (a folder the user may not write), the file is read
        // as it stands on disk.
        rc = Execute(db->db_, "BEGIN");
        if (rc == SQLITE_OK)
            rc = ReadMarks(db->db_, marks);
        Execute(db->db_, "COMMIT");
        const int primary = rc & 0xFF;
        if (primary == SQLITE_READONLY || primary == SQLITE_CANTOPEN) {
            marks = {};
            db = connect(ImmutableUri(path), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, rc);
            if (rc == SQLITE_OK)
                rc = ReadMarks(db->db_, marks);
        }
        if (rc != SQLITE_OK) {
            SetError(error, Failure(path, rc, db->db_));
            return nullptr;
        }
        if (!Acceptable(path, marks, error))
            return nullptr;
        if (KindOf(marks) == FileKind::kEmpty) {
            SetError(error, path + " holds no history yet");
            return nullptr;
        }
        db->version_ = marks.version;
        Execute(db->db_, "PRAGMA mmap_size=1073741824");
        return db;
    }
    sqlite3* raw = db->db_;
    if (sqlite3_db_readonly(raw, "main") == 1) {
        SetError(error, path + " cannot be written (read-only)");
        return nullptr;
    }
    // The file's marks are read, and a new history made or an older one brought up to date,
    // under the write lock: programs that make the same history at once wait for each other
    // here, and each finds either nothing or a whole history. Nothing is written, and the
    // journal mode is left as it is, until the file is known to be ours.
    if ((rc = Execute(raw, "BEGIN IMMEDIATE")) != SQLITE_OK
        || (rc = ReadMarks(raw, marks)) != SQLITE_OK) {
        Execute(raw, "ROLLBACK");
        SetError(error, Failure(path, rc, raw));
        return nullptr;
    }
    if (!Acceptable(path, marks, error)) {
        Execute(raw, "ROLLBACK");
        return nullptr;
    }
    std::string steps;
    for (int version = marks.version; version < kSchemaVersion; ++version)
        steps += kMigrations[static_cast<std::size_t>(version)];
    if (marks.version < kSchemaVersion || marks.applicationId != kApplicationId)
        steps += "PRAGMA user_version=" + std::to_string(kSchemaVersion)
            + ";PRAGMA application_id=" + std::to_string(kApplicationId) + ";";
    // A history written before records were kept once per frame holds the copies each file
    // brought of one frame as records of their own: they become one.
    const bool mergeCopies = marks.version >= 1 && marks.version < 3;
    if ((rc = Execute(raw, steps.c_str())) != SQLITE_OK
        || (mergeCopies && (rc = MergeFrameCopies(raw)) != SQLITE_OK)
        || (rc = Execute(raw, "COMMIT")) != SQLITE_OK) {
        const std::string why = Failure(path, rc, raw);
        Execute(raw, "ROLLBACK");
        SetError(error, why);
        return nullptr;
    }
    // WAL lets readers and one writer work at once; NORMAL syncs at checkpoints, so a crash
    // of the program loses nothing committed and a power cut at most the last batches.
    if ((rc = Retrying(raw, "PRAGMA journal_mode=WAL", busyTimeoutMs)) != SQLITE_OK
        || (rc = Execute(raw, "PRAGMA synchronous=NORMAL")) != SQLITE_OK) {
        SetError(error, Failure(path, rc, raw));
        return nullptr;
    }
    // Pages are read through a mapping of the file rather than copied in: a channel over a
    // whole mission reads a few megabytes of columns.
    Execute(raw, "PRAGMA mmap_size=1073741824");
    return db;
}

std::int32_t HistoryDb::StationSetId(const std::string& names)
{
    const auto [known, added]
        = stationSetIds_.try_emplace(names, -1 - static_cast<std::int32_t>(stationSets_.size()));
    if (added)
        stationSets_.push_back(names);
    return known->second;
}

const std::string* HistoryDb::StationSet(std::int32_t id) const
{
    const auto at = static_cast<std::size_t>(-1 - static_cast<std::int64_t>(id));
    return id < 0 && at < stationSets_.size() ? &stationSets_[at] : nullptr;
}

std::string HistoryDb::SourceName(const std::string& path)
{
    const bool standardInput = path == "-";
    struct stat file { };
    if ((standardInput ? ::fstat(STDIN_FILENO, &file) : ::stat(path.c_str(), &file)) != 0
        || !S_ISREG(file.st_mode))
        return LogSourceName(path);
    std::error_code code;
    std::filesystem::path named = path;
    if (standardInput) {
        named = std::filesystem::read_symlink("/proc/self/fd/0", code);
        if (code)
            return LogSourceName(path);
    }
    std::filesystem::path canonical = std::filesystem::canonical(named, code);
    if (code)
        canonical = std::filesystem::absolute(named, code).lexically_normal();
    const std::string fresh = canonical.string();

    Statement select(db_, "SELECT name FROM source_files WHERE device = ? AND inode = ?");
    select.BindInt64(1, static_cast<std::int64_t>(file.st_dev));
    select.BindInt64(2, static_cast<std::int64_t>(file.st_ino));
    if (select.Step() == SQLITE_ROW) {
        // The name kept stands while it still names this file; an inode used again by
        // another file since does not make that file the old one.
        const std::string kept(select.Text(0));
        struct stat there { };
        if (::stat(kept.c_str(), &there) == 0 && there.st_dev == file.st_dev
            && there.st_ino == file.st_ino)
            return kept;
    }
    Statement insert(
        db_, "INSERT OR REPLACE INTO source_files(device, inode, name) VALUES(?, ?, ?)");
    insert.BindInt64(1, static_cast<std::int64_t>(file.st_dev));
    insert.BindInt64(2, static_cast<std::int64_t>(file.st_ino));
    insert.BindText(3, fresh);
    insert.Step(); // a history that cannot note it still names the file
    return fresh;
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
        "SELECT r.batch, r.pos, b.station, b.source FROM records r JOIN batches b"
        " ON b.id = r.batch WHERE r.key = ?");
    Statement addStation(
        db_, "INSERT OR IGNORE INTO record_stations(batch, pos, station) VALUES(?, ?, ?)");
    Statement addSource(db_,
        "INSERT OR IGNORE INTO record_sources(batch, pos, source, utc_ms, read_time)"
        " VALUES(?, ?, ?, ?, ?)");
    // Times other sources gave records already held, applied a batch at a time below.
    std::map<std::int64_t, std::vector<OtherTime>> times;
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
        // The same record from other stations or another source: they are listed with it.
        const std::vector<std::string>& more = group[place]->moreStations;
        known.Reset();
        known.BindInt64(1, static_cast<std::int64_t>(key));
        if (const int rc = known.Step(); rc != SQLITE_ROW)
            return rc == SQLITE_DONE ? SQLITE_CORRUPT : rc;
        const std::int64_t knownBatch = known.Int64(0);
        const std::int64_t knownPos = known.Int64(1);
        const std::int64_t knownStation = known.Int64(2);
        const std::int64_t knownSource = known.Int64(3);
        if (knownSource != source) {
            addSource.Reset();
            addSource.BindInt64(1, knownBatch);
            addSource.BindInt64(2, knownPos);
            addSource.BindInt64(3, source);
            addSource.BindInt64(4, group[place]->utcMs);
            addSource.BindInt(5, group[place]->readTime ? 1 : 0);
            if (const int rc = addSource.Step(); rc != SQLITE_DONE)
                return rc;
            if (sqlite3_changes(db_) == 1)
                times[knownBatch].push_back({knownPos, group[place]->utcMs, group[place]->readTime,
                    group[place]->dateInferred});
        }
        if (first.station.empty() && more.empty())
            continue;
        std::vector<std::int64_t> stations;
        if (!first.station.empty())
            stations.push_back(station);
        for (const std::string& name : more) {
            const std::int64_t id = IdOf(db_, "stations", name);
            if (id < 0)
                return sqlite3_extended_errcode(db_);
            stations.push_back(id);
        }
        for (const std::int64_t id : stations) {
            if (id == knownStation)
                continue;
            addStation.Reset();
            addStation.BindInt64(1, knownBatch);
            addStation.BindInt64(2, knownPos);
            addStation.BindInt64(3, id);
            if (const int rc = addStation.Step(); rc != SQLITE_DONE)
                return rc;
        }
    }
    if (const int rc = TakeEarlierTimes(db_, times); rc != SQLITE_OK)
        return rc;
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
    // A new record's further stations are listed beside it.
    for (std::size_t i = 0; i < added.size(); ++i) {
        for (const std::string& name : added[i]->moreStations) {
            const std::int64_t id = IdOf(db_, "stations", name);
            if (id < 0)
                return sqlite3_extended_errcode(db_);
            if (id == station)
                continue;
            addStation.Reset();
            addStation.BindInt64(1, batchId);
            addStation.BindInt64(2, static_cast<std::int64_t>(i));
            addStation.BindInt64(3, id);
            if (const int rc = addStation.Step(); rc != SQLITE_DONE)
                return rc;
        }
    }

    std::vector<std::int64_t> addedTimes;
    std::vector<std::string> stamps;
    std::string readTimes((added.size() + 7) / 8, '\0');
    std::string inferred((added.size() + 7) / 8, '\0');
    bool anyInferred = false;
    std::int64_t firstMs = added.front()->utcMs, lastMs = firstMs;
    for (std::size_t i = 0; i < added.size(); ++i) {
        addedTimes.push_back(added[i]->utcMs);
        stamps.push_back(added[i]->timestamp);
        if (added[i]->readTime)
            SetBit(readTimes, i, true);
        if (added[i]->dateInferred) {
            SetBit(inferred, i, true);
            anyInferred = true;
        }
        firstMs = std::min(firstMs, added[i]->utcMs);
        lastMs = std::max(lastMs, added[i]->utcMs);
    }
    Statement update(db_,
        "UPDATE batches SET first_ms = ?, last_ms = ?, count = ?, times = ?, read_times = ?,"
        " stamps = ?, inferred = ? WHERE id = ?");
    update.BindInt64(1, firstMs);
    update.BindInt64(2, lastMs);
    update.BindInt64(3, static_cast<std::int64_t>(added.size()));
    update.BindBlob(4, EncodeDeltas(addedTimes));
    update.BindBlob(5, readTimes);
    update.BindBlob(6, EncodeTexts(stamps));
    if (anyInferred)
        update.BindBlob(7, inferred);
    else
        update.BindNull(7);
    update.BindInt64(8, batchId);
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
