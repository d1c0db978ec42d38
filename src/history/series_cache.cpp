// SPDX-License-Identifier: ISC
#include "history/series_cache.h"

#include "history/sqlite_statement.h"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sqlite3.h>
#include <tuple>
#include <unistd.h>

namespace quillmoor::history {
namespace {

// The cache's format (2: lengths big-endian); a file of another is emptied and made again.
constexpr int kCacheFormat = 2;
// How long a refresh waits for another program's refresh of the same cache.
constexpr int kRefreshWaitMs = 30000;

// One series row per history, store and slot, with `used` recording how recently it was put.
// Blocks have the same key plus a block number. first_ms and last_ms sit outside the blob, so
// Blocks can select by range without decoding.
constexpr const char* kCacheSchema
    = "CREATE TABLE IF NOT EXISTS series(history TEXT NOT NULL, store INTEGER NOT NULL,"
      " slot INTEGER NOT NULL, xmin INTEGER NOT NULL, removals INTEGER NOT NULL,"
      " used INTEGER NOT NULL, PRIMARY KEY(history, store, slot));"
      "CREATE TABLE IF NOT EXISTS blocks(history TEXT NOT NULL, store INTEGER NOT NULL,"
      " slot INTEGER NOT NULL, number INTEGER NOT NULL, first_ms INTEGER NOT NULL,"
      " last_ms INTEGER NOT NULL, data BLOB NOT NULL,"
      " PRIMARY KEY(history, store, slot, number));";

// A series' history, store and slot as a statement's first three parameters.
void BindSeries(Statement& statement, const std::string& history, int store, int slot)
{
    // Every statement passed here must have history, store and slot as its first three
    // placeholders, in that order.
    statement.BindText(1, history);
    statement.BindInt(2, store);
    statement.BindInt(3, slot);
}

} // namespace

std::unique_ptr<SeriesCache> SeriesCache::Open(const std::string& path, std::string* error)
{
    const auto fail = [&](const std::string& why) {
        if (error)
            *error = path + ": " + why;
        return nullptr;
    };
    std::error_code code;
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    // A failure to make the folder is ignored here; it shows up when the database cannot be
    // opened.
    if (!folder.empty())
        std::filesystem::create_directories(folder, code);
    // The values of a history are the user's own: the file is made for the user alone (and
    // SQLite gives its journal files the file's permissions).
    if (const int made = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600); made >= 0)
        ::close(made);
    sqlite3* raw = nullptr;
    // Without SQLITE_OPEN_CREATE, opening fails if the file does not exist, so the ::open above is
    // what makes the file, with mode 0600. NOMUTEX means the connection must not be used by two
    // threads at once.
    const int rc
        = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    // The handle is wrapped before rc is checked, so the destructor closes it on every failure
    // path below. SQLite may return a handle even when opening fails.
    std::unique_ptr<SeriesCache> cache(new SeriesCache(raw));
    if (rc != SQLITE_OK)
        return fail(raw ? sqlite3_errmsg(raw) : "cannot be opened");
    // Other connections' locks are waited for up to 30 s before SQLITE_BUSY is returned.
    sqlite3_busy_timeout(raw, kRefreshWaitMs);
    int format = -1;
    {
        Statement version(raw, "PRAGMA user_version");
        if (version.Step() == SQLITE_ROW)
            format = version.Int(0);
    }
    if (format < 0)
        return fail(sqlite3_errmsg(raw));
    if (format != kCacheFormat) {
        // Another format (or not a cache at all, if someone put a file there): started afresh.
        if (Execute(raw, "BEGIN IMMEDIATE") != SQLITE_OK)
            return fail(sqlite3_errmsg(raw));
        // The drops, the schema and the version stamp commit together, so a crash never leaves the
        // new version number over old tables.
        const bool made = Execute(raw, "DROP TABLE IF EXISTS series") == SQLITE_OK
            && Execute(raw, "DROP TABLE IF EXISTS blocks") == SQLITE_OK
            && Execute(raw, kCacheSchema) == SQLITE_OK
            && Execute(raw, ("PRAGMA user_version = " + std::to_string(kCacheFormat)).c_str())
                == SQLITE_OK
            && Execute(raw, "COMMIT") == SQLITE_OK;
        if (!made) {
            // The message is copied before ROLLBACK, which could replace it.
            const std::string why = sqlite3_errmsg(raw);
            Execute(raw, "ROLLBACK");
            return fail(why);
        }
    }
    // A cache need not outlive a power cut, only stay whole through one.
    Execute(raw, "PRAGMA journal_mode=WAL");
    Execute(raw, "PRAGMA synchronous=NORMAL");
    return cache;
}

SeriesCache::SeriesCache(sqlite3* db)
    : db_(db)
{
}

SeriesCache::~SeriesCache()
{
    // close_v2 is harmless on a null handle and defers the close until outstanding statements are
    // finalized.
    sqlite3_close_v2(db_);
}

bool SeriesCache::Begin()
{
    // IMMEDIATE takes the write lock at the start, so a second program's refresh waits through the
    // busy timeout instead of failing midway.
    return Execute(db_, "BEGIN IMMEDIATE") == SQLITE_OK;
}

bool SeriesCache::Commit()
{
    if (Execute(db_, "COMMIT") == SQLITE_OK)
        return true;
    // A failed commit is rolled back so the connection is not left inside an open transaction.
    Rollback();
    return false;
}

void SeriesCache::Rollback()
{
    // Autocommit is on when no transaction is open, for example after SQLite has already rolled
    // back on an error, and then ROLLBACK would itself fail.
    if (!sqlite3_get_autocommit(db_))
        Execute(db_, "ROLLBACK");
}

std::optional<SeriesCache::Series> SeriesCache::Find(
    const std::string& history, int store, int slot)
{
    Statement select(
        db_, "SELECT xmin, removals FROM series WHERE history = ? AND store = ? AND slot = ?");
    BindSeries(select, history, store, slot);
    // Both a missing row and a failed step give nothing. xmin is stored as a signed 64-bit number
    // and cast back, which keeps its bits.
    if (select.Step() != SQLITE_ROW)
        return std::nullopt;
    return Series {static_cast<std::uint64_t>(select.Int64(0)), select.Int64(1)};
}

bool SeriesCache::Drop(const std::string& history, int store, int slot)
{
    // Blocks are deleted before the series row. The two deletes form one change only inside a
    // transaction the caller has opened with Begin.
    for (const char* sql : {"DELETE FROM blocks WHERE history = ? AND store = ? AND slot = ?",
             "DELETE FROM series WHERE history = ? AND store = ? AND slot = ?"}) {
        Statement remove(db_, sql);
        BindSeries(remove, history, store, slot);
        if (remove.Step() != SQLITE_DONE)
            return false;
    }
    return true;
}

bool SeriesCache::Put(const std::string& history, int store, int slot, const Series& series)
{
    // REPLACE overwrites the row with the same key. `used` becomes one more than the largest in
    // the table, counting the row being replaced. For example, with used values 1, 2 and 5, the
    // new row gets 6. KeepRecent keeps the highest values.
    Statement put(db_,
        "INSERT OR REPLACE INTO series VALUES(?, ?, ?, ?, ?,"
        " (SELECT coalesce(max(used), 0) + 1 FROM series))");
    BindSeries(put, history, store, slot);
    put.BindInt64(4, static_cast<std::int64_t>(series.xmin));
    put.BindInt64(5, series.removals);
    return put.Step() == SQLITE_DONE;
}

bool SeriesCache::PutBlock(
    const std::string& history, int store, int slot, std::int64_t number, const SeriesBlock& block)
{
    // An empty block has no first or last time to store, so it is deleted instead. As a result,
    // Blocks never yields an empty block.
    if (block.times.empty())
        return DropBlock(history, store, slot, number);
    Statement put(db_, "INSERT OR REPLACE INTO blocks VALUES(?, ?, ?, ?, ?, ?, ?)");
    BindSeries(put, history, store, slot);
    put.BindInt64(4, number);
    put.BindInt64(5, block.times.front());
    put.BindInt64(6, block.times.back());
    put.BindBlob(7, EncodeSeriesBlock(block));
    return put.Step() == SQLITE_DONE;
}

bool SeriesCache::DropBlock(const std::string& history, int store, int slot, std::int64_t number)
{
    Statement remove(
        db_, "DELETE FROM blocks WHERE history = ? AND store = ? AND slot = ? AND number = ?");
    BindSeries(remove, history, store, slot);
    remove.BindInt64(4, number);
    return remove.Step() == SQLITE_DONE;
}

bool SeriesCache::Blocks(const std::string& history, int store, int slot, std::int64_t fromUtcMs,
    std::int64_t toUtcMs, const std::function<void(const SeriesBlock&)>& each)
{
    // Selects the blocks overlapping [from, to]. With a range of 100–200, a block spanning 50–120
    // is chosen and one spanning 210–300 is not. Blocks come by first time, then number, which is
    // the order SeriesJoin expects.
    Statement select(db_,
        "SELECT data FROM blocks WHERE history = ? AND store = ? AND slot = ? AND first_ms <= ?"
        " AND last_ms >= ? ORDER BY first_ms, number");
    BindSeries(select, history, store, slot);
    select.BindInt64(4, toUtcMs);
    select.BindInt64(5, fromUtcMs);
    SeriesBlock block;
    int step;
    while ((step = select.Step()) == SQLITE_ROW) {
        // On the first block that will not decode, `each` has already seen the blocks before it.
        // `block` is reused for every row.
        if (!DecodeSeriesBlock(select.Blob(0), block))
            return false;
        each(block);
    }
    return step == SQLITE_DONE;
}

bool SeriesCache::KeepRecent(int keep)
{
    // LIMIT -1 means no limit, so this yields every series after the `keep` most recently used;
    // keep 0 yields all of them. They are collected first, so that deleting does not change the
    // rows this select is still walking.
    Statement old(
        db_, "SELECT history, store, slot FROM series ORDER BY used DESC LIMIT -1 OFFSET ?");
    old.BindInt(1, keep);
    std::vector<std::tuple<std::string, int, int>> gone;
    while (old.Step() == SQLITE_ROW)
        gone.emplace_back(std::string(old.Text(0)), old.Int(1), old.Int(2));
    for (const auto& [history, store, slot] : gone) {
        if (!Drop(history, store, slot))
            return false;
    }
    return true;
}

std::string DefaultSeriesCachePath()
{
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    std::string folder;
    // XDG_CACHE_HOME is used only when it is absolute, otherwise HOME/.cache. With neither, the
    // empty result means there is no default path. Either way the folder is non-empty, so back()
    // is valid.
    if (xdg && xdg[0] == '/')
        folder = xdg;
    else if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        folder = std::string(home) + "/.cache";
    else
        return {};
    if (folder.back() != '/')
        folder += '/';
    return folder + "quillmoor/shared-history-series.sqlite";
}

} // namespace quillmoor::history
