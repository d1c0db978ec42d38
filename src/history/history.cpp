// SPDX-License-Identifier: ISC
#include "history/history.h"

#include "history/pg_history.h"

#include <algorithm>

namespace quillmoor::history {

bool IsServerLocation(std::string_view location)
{
    return location.starts_with("postgresql://") || location.starts_with("postgres://");
}

std::string ShownLocation(std::string_view location)
{
    if (!IsServerLocation(location))
        return std::string(location);
    std::string shown(location);
    // The user part: "scheme://user:password@host…"; the password goes, the user stays.
    const std::size_t start = shown.find("://") + 3;
    const std::size_t end = shown.find_first_of("/?", start);
    const std::size_t at = shown.rfind('@', end == std::string::npos ? shown.size() : end);
    if (at != std::string::npos && at >= start) {
        const std::size_t colon = shown.find(':', start);
        if (colon != std::string::npos && colon < at)
            shown.erase(colon, at - colon);
    }
    // A "password=…" parameter.
    const std::size_t query = shown.find('?', start);
    if (query != std::string::npos) {
        std::string kept = shown.substr(0, query);
        char separator = '?';
        std::size_t from = query + 1;
        while (from <= shown.size()) {
            std::size_t next = shown.find('&', from);
            if (next == std::string::npos)
                next = shown.size();
            const std::string parameter = shown.substr(from, next - from);
            if (!parameter.starts_with("password=") && !parameter.empty()) {
                kept += separator;
                kept += parameter;
                separator = '&';
            }
            from = next + 1;
        }
        shown = kept;
    }
    return shown;
}

std::unique_ptr<History> OpenHistory(
    const std::string& location, HistoryDb::Access access, std::string* error)
{
    if (IsServerLocation(location))
        return PgHistory::Open(location, access, error);
    std::unique_ptr<HistoryDb> db = HistoryDb::Open(location, access, error);
    if (!db)
        return nullptr;
    return std::make_unique<FileHistory>(std::move(db));
}

FileHistory::FileHistory(std::unique_ptr<HistoryDb> db)
    : db_(std::move(db))
{
}

bool FileHistory::WriteBatch(
    std::span<const HistoryRecord> records, BatchResult* result, std::string* error)
{
    return db_->WriteBatch(records, result, error);
}

std::string FileHistory::SourceName(const std::string& path)
{
    return db_->SourceName(path);
}

std::vector<SeriesPoint> FileHistory::QueryChannel(
    int channel, std::int64_t fromUtcMs, std::int64_t toUtcMs)
{
    return history::QueryChannel(*db_, channel, fromUtcMs, toUtcMs);
}

std::string FileHistory::StationName(std::int32_t stationId)
{
    return history::StationName(*db_, stationId);
}

std::optional<std::pair<std::int64_t, std::int64_t>> FileHistory::TimeSpan()
{
    return history::TimeSpan(*db_);
}

std::optional<std::size_t> History::CountAtReadTime(
    model::Store store, std::int64_t fromUtcMs, std::int64_t toUtcMs)
{
    RecordFilter filter;
    filter.fromUtcMs = fromUtcMs;
    filter.toUtcMs = toUtcMs;
    std::vector<StoredRecord> records;
    std::string error;
    if (!ReadRecords(filter, records, &error))
        return std::nullopt;
    return static_cast<std::size_t>(std::count_if(records.begin(), records.end(),
        [store](const StoredRecord& record) { return record.readTime && record.store == store; }));
}

bool FileHistory::ReadRecords(
    const RecordFilter& filter, std::vector<StoredRecord>& records, std::string* error)
{
    return history::ReadRecords(*db_, filter, records, error);
}

} // namespace quillmoor::history
