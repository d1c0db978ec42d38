// SPDX-License-Identifier: ISC
#pragma once

#include "history/history_db.h"
#include "history/history_query.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillmoor::history {

// A history as its users see it, whatever keeps it: an SQLite file on this machine (HistoryDb)
// or a PostgreSQL database that many stations share (PgHistory).
class History {
public:
    virtual ~History() = default;

    // Writes the records in one transaction: all of them or none (the error then says why).
    virtual bool WriteBatch(
        std::span<const HistoryRecord> records, BatchResult* result, std::string* error)
        = 0;
    // The name the records read from `path` are kept under (see HistoryDb::SourceName).
    virtual std::string SourceName(const std::string& path) = 0;
    // Every value of one channel in [fromUtcMs, toUtcMs], by time (see QueryChannel).
    virtual std::vector<SeriesPoint> QueryChannel(
        int channel, std::int64_t fromUtcMs, std::int64_t toUtcMs)
        = 0;
    // The name of a station a SeriesPoint gives.
    virtual std::string StationName(std::int32_t stationId) = 0;
    // First and last record time held.
    virtual std::optional<std::pair<std::int64_t, std::int64_t>> TimeSpan() = 0;
    // The records that pass the filter, by time.
    virtual bool ReadRecords(
        const RecordFilter& filter, std::vector<StoredRecord>& records, std::string* error)
        = 0;
    // How many records of `store` in [fromUtcMs, toUtcMs] carry the time a program read them
    // rather than a receive time; nullopt when the history cannot be read now.
    virtual std::optional<std::size_t> CountAtReadTime(
        model::Store store, std::int64_t fromUtcMs, std::int64_t toUtcMs);
    // The history as messages name it: a file's path, a server's address without a password.
    virtual std::string where() const = 0;
    // How many records wait on this machine to be sent to the history (a server that could not
    // be reached); a file never makes any wait.
    virtual std::size_t waiting() { return 0; }
    // Sends what waits, if the history can be reached now; false with the reason if not.
    virtual bool SendWaiting(std::string* error)
    {
        (void)error;
        return true;
    }
};

// Whether `location` names a PostgreSQL database (a libpq connection URI, "postgresql://…" or
// "postgres://…") rather than a file.
bool IsServerLocation(std::string_view location);
// `location` as a message may show it: a URI's password (in its user part or as a
// "password" parameter) left out.
std::string ShownLocation(std::string_view location);

// Opens the history at `location`: a PostgreSQL database when it is a connection URI, else the
// SQLite file (HistoryDb::Open). Null with a sentence in `error` when it is refused.
std::unique_ptr<History> OpenHistory(
    const std::string& location, HistoryDb::Access access, std::string* error);

// An SQLite history file seen as a History.
class FileHistory : public History {
public:
    explicit FileHistory(std::unique_ptr<HistoryDb> db);

    bool WriteBatch(
        std::span<const HistoryRecord> records, BatchResult* result, std::string* error) override;
    std::string SourceName(const std::string& path) override;
    std::vector<SeriesPoint> QueryChannel(
        int channel, std::int64_t fromUtcMs, std::int64_t toUtcMs) override;
    std::string StationName(std::int32_t stationId) override;
    std::optional<std::pair<std::int64_t, std::int64_t>> TimeSpan() override;
    bool ReadRecords(const RecordFilter& filter, std::vector<StoredRecord>& records,
        std::string* error) override;
    std::string where() const override { return db_->path(); }

    HistoryDb& db() { return *db_; }

private:
    std::unique_ptr<HistoryDb> db_;
};

} // namespace quillmoor::history
