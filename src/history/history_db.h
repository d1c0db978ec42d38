// SPDX-License-Identifier: ISC
#pragma once

#include "model/record_store.h"

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

struct sqlite3;

namespace quillmoor::history {

// The schema this program writes. A file of a newer one is refused, an older one migrated.
inline constexpr int kSchemaVersion = 3;
// The application id every history carries ("QMHS"): a database of another program is told
// by it, whatever its user version says.
inline constexpr int kApplicationId = 0x514D4853;

// How long a write waits for the other program using the file (the window while the
// command-line tool imports, or the other way round) before it gives up.
inline constexpr int kBusyTimeoutMs = 10000;

// One record as the history keeps it.
struct HistoryRecord {
    model::Store store = model::Store::kWod;
    // Milliseconds since 1970 in UTC: the source's receive time, or, with `readTime`, the time
    // the program read the record because the source gave none.
    std::int64_t utcMs = 0;
    bool readTime = false;
    // The source gave a time of day only and the date was taken from what else it holds.
    bool dateInferred = false;
    std::string timestamp; // the time stamp text as the source gave it
    std::string source; // a log's path, a stream's name, "beacon box"
    std::string station; // "" when not known
    std::vector<std::string> moreStations; // further stations that received the same record
    // What makes the record the same record when it comes again: a record decoded from frame
    // bytes is keyed by what they hold (FrameRecordKey), whatever source or station brought
    // it; any other by its source (RecordKey).
    std::uint64_t key = 0;
    bool fromFrame = false;
    std::vector<double> values; // the store's channels, from its first one
};

// What one batch did: records new to the history, and records it held already.
struct BatchResult {
    std::size_t added = 0;
    std::size_t known = 0;
    // Records that wait on this machine for a shared history that could not be reached, once
    // the batch is done (told by the writer; a file never makes any wait).
    std::size_t waiting = 0;
};

// The history file: an SQLite database in WAL mode, so the window and the command-line tool
// can use it at once. Records are grouped into batches (one per store, source and station
// of a written batch); a batch keeps its records' times and time stamps, and each channel's
// values as one compact column, so one channel over a million records is read without
// touching the others. A table of record keys keeps every record once.
class HistoryDb {
public:
    enum class Access { kReadWrite, kReadOnly };

    // Opens the file, making it (and its folder) when it is missing and `access` allows it;
    // programs that make the same history at once wait for each other. A file that is no
    // history (told by its application id, or by the tables of the first schema), is of a
    // newer schema, is locked or cannot be written is refused with a sentence in `error`
    // that names it; nothing in it is changed then, nor is anything left beside it. Reading
    // needs read permission only: in a folder the user may not write, the file is read as
    // it stands on disk. `busyTimeoutMs` is how long a step waits for another program that
    // holds the file.
    static std::unique_ptr<HistoryDb> Open(const std::string& path, Access access,
        std::string* error, int busyTimeoutMs = kBusyTimeoutMs);
    ~HistoryDb();
    HistoryDb(const HistoryDb&) = delete;
    HistoryDb& operator=(const HistoryDb&) = delete;

    // Writes the records in one transaction: all of them or, on a failure such as a full
    // disk, none (the error then says so).
    bool WriteBatch(
        std::span<const HistoryRecord> records, BatchResult* result, std::string* error);

    // The name the records read from `path` are kept under ("-" is standard input): a file
    // read before under another name (a symbolic or hard link, standard input redirected
    // from it) keeps the name it was first read under, so its records are not kept again;
    // a file new to the history is named by its path with every link resolved. A stream that
    // is no file is named as LogSourceName names it.
    std::string SourceName(const std::string& path);

    const std::string& path() const { return path_; }
    sqlite3* handle() { return db_; }
    // The schema of the file as opened: kSchemaVersion once it may be written; an older one
    // read without being written keeps its own, and is read as it stands.
    int version() const { return version_; }

    // The stations of a record several stations received, as one name ("KO4MA, PI9CAM"), by a
    // number below zero that QueryChannel gives its points and StationName reads back.
    std::int32_t StationSetId(const std::string& names);
    const std::string* StationSet(std::int32_t id) const;

private:
    HistoryDb(sqlite3* db, std::string path);
    // SQLite's code of the first step that failed, or SQLITE_OK.
    int WriteGroup(std::span<const HistoryRecord* const> group, BatchResult& result);

    sqlite3* db_;
    std::string path_;
    int version_ = kSchemaVersion;
    std::vector<std::string> stationSets_;
    std::map<std::string, std::int32_t> stationSetIds_;
};

// The first channel of each store and how many it has.
int FirstChannel(model::Store store);
int ChannelCount(model::Store store);
// "wod", "transceiver", "ebn0", "beacon", and back.
std::string_view StoreName(model::Store store);

} // namespace quillmoor::history
