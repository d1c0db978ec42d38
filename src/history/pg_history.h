// SPDX-License-Identifier: ISC
#pragma once

#include "history/history.h"
#include "history/series_cache.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

struct pg_conn;

namespace quillmoor::history {

// The schema this program makes on a PostgreSQL server (share/postgresql-history.sql and the
// migrations after it). A server whose schema is newer is refused.
inline constexpr int kPgSchemaVersion = 2;

// A history on a PostgreSQL server that many stations write to at once, reached through
// libpq: the location is a connection URI, and TLS, authentication, .pgpass and PGSERVICE are
// libpq's. Every record is one row of quillmoor.records keyed by its key; a record that comes
// again (another station's copy of a frame) is merged into it by the server.
//
// While the server cannot be reached, a written batch goes to the local SQLite history and to
// its outbox; the outbox is sent, in order, once the server answers again, and a record leaves
// it only once the server has committed it. A server that answers but refuses (a password, a
// role, a schema too new) is an error, never a reason to queue.
class PgHistory : public History {
public:
    // Connects to `uri`, making the schema when the database has none and the role may (with
    // kReadWrite), and migrating an older one. `outboxPath` is the SQLite history that keeps
    // what the server could not take ("" for none: a batch then fails while the server is
    // away). With kReadWrite a server that cannot be reached is no error: batches then wait in
    // the outbox. `cachePath` is the file that keeps the channels read so far (SeriesCache; ""
    // for none: every read then fetches every value).
    static std::unique_ptr<PgHistory> Open(const std::string& uri, HistoryDb::Access access,
        std::string* error, const std::string& outboxPath = DefaultOutboxPath(),
        const std::string& cachePath = DefaultSeriesCachePath());
    ~PgHistory() override;
    PgHistory(const PgHistory&) = delete;
    PgHistory& operator=(const PgHistory&) = delete;

    bool WriteBatch(
        std::span<const HistoryRecord> records, BatchResult* result, std::string* error) override;
    std::string SourceName(const std::string& path) override;
    // From the cache of the channel, after fetching the blocks of the records that changed
    // since it was filled; from the server alone (QueryChannelUncached) when there is no cache.
    std::vector<SeriesPoint> QueryChannel(
        int channel, std::int64_t fromUtcMs, std::int64_t toUtcMs) override;
    // The same, every value fetched from the server: the plain way, which the cache must give
    // point for point.
    std::vector<SeriesPoint> QueryChannelUncached(
        int channel, std::int64_t fromUtcMs, std::int64_t toUtcMs);
    std::string StationName(std::int32_t stationId) override;
    std::optional<std::pair<std::int64_t, std::int64_t>> TimeSpan() override;
    bool ReadRecords(const RecordFilter& filter, std::vector<StoredRecord>& records,
        std::string* error) override;
    // Counted by the server: whole records are not fetched to count them.
    std::optional<std::size_t> CountAtReadTime(
        model::Store store, std::int64_t fromUtcMs, std::int64_t toUtcMs) override;
    std::string where() const override { return shown_; }
    std::size_t waiting() override;

    // Sends what waits in the outbox, if the server answers. False with the reason when it
    // does not (or refuses).
    bool SendWaiting(std::string* error) override;

    // What history-admin does: the reader role (quillmoor_reader), and a station role for
    // `station` (quillmoor_station_NAME) that may add records as that station. Roles are
    // made NOLOGIN; the administrator grants them to login roles.
    bool AddReaderRole(std::string* error);
    bool AddStationRole(const std::string& station, std::string* error);
    // The schema version the server holds, and its station roles with their stations.
    int schemaVersion() const { return schemaVersion_; }
    std::vector<std::pair<std::string, std::string>> StationRoles(std::string* error);
    bool connected() const;

    // How many records wait on this machine for `uri`, without reaching for the server.
    static std::size_t WaitingFor(
        const std::string& uri, const std::string& outboxPath = DefaultOutboxPath());

    // The local history that keeps the outbox: the user's usual history file.
    static std::string DefaultOutboxPath();

private:
    PgHistory(std::string uri, std::string outboxPath, std::string cachePath, bool write);
    // Connects (again) when there is no connection. kUnreachable: the server did not answer;
    // kRefused: it answered but would not let us in, or its schema is not one we may use.
    enum class Link { kUp, kUnreachable, kRefused };
    Link Connect(std::string* error);
    bool PrepareSchema(std::string* error, bool* refused);
    // Sends the records in one transaction. kUnreachable when the connection broke.
    Link Send(std::span<const HistoryRecord> records, BatchResult* result, std::string* error);
    bool Queue(std::span<const HistoryRecord> records, std::string* error);
    bool OpenLocal(std::string* error);
    void Drop();
    // QueryChannel, through the cache or not.
    std::vector<SeriesPoint> Query(
        int channel, std::int64_t fromUtcMs, std::int64_t toUtcMs, bool cached);
    // Every value of the channel in range, fetched from the server (connected).
    std::vector<SeriesPoint> FetchChannel(
        model::Store store, int channel, std::int64_t fromUtcMs, std::int64_t toUtcMs);
    // QueryChannel through the cache; false when the cache or the server failed on the way.
    bool QueryCached(model::Store store, int slot, std::int64_t fromUtcMs, std::int64_t toUtcMs,
        std::vector<SeriesPoint>& points);
    // The id of a set of stations named "A, B", given on first sight.
    std::int32_t StationSetId(const std::string& names);

    std::string uri_;
    std::string shown_;
    std::string outboxPath_;
    bool write_ = false;
    pg_conn* conn_ = nullptr;
    bool prepared_ = false;
    int schemaVersion_ = 0;
    std::unique_ptr<HistoryDb> local_;
    std::string cachePath_;
    std::unique_ptr<SeriesCache> cache_;
    bool cacheFailed_ = false;
    std::chrono::steady_clock::time_point lastTry_ {};
    // Stations named by SeriesPoint::stationId.
    std::vector<std::string> stationNames_;
    std::unordered_map<std::string, std::int32_t> stationIds_;
};

// A record as the outbox keeps it, and back; false for bytes that hold none.
std::string EncodeOutboxRecord(const HistoryRecord& record);
bool DecodeOutboxRecord(std::string_view bytes, HistoryRecord& record);

} // namespace quillmoor::history
