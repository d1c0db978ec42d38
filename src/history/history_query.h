// SPDX-License-Identifier: ISC
#pragma once

#include "history/history_db.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quillmoor::history {

// One value of a channel at its record's time; `store` is the model::Store's number, `stationId`
// names the station through StationName ("" for none known).
struct SeriesPoint {
    std::int64_t utcMs;
    double value;
    std::int32_t store;
    std::int32_t stationId;
};

// Every value of one channel whose record time lies in [fromUtcMs, toUtcMs], by time.
std::vector<SeriesPoint> QueryChannel(
    HistoryDb& db, int channel, std::int64_t fromUtcMs, std::int64_t toUtcMs);
std::string StationName(HistoryDb& db, std::int32_t stationId);
// First and last record time held, for "Reset" and the range picker.
std::optional<std::pair<std::int64_t, std::int64_t>> TimeSpan(HistoryDb& db);

// One source that brought a record, with the receive time it gave.
struct SourceReceipt {
    std::string name;
    std::int64_t utcMs = 0;
    bool readTime = false;
    bool dateInferred = false;
};

// A record read back whole, for the history command.
struct StoredRecord {
    model::Store store = model::Store::kWod;
    // The earliest receive time its sources gave.
    std::int64_t utcMs = 0;
    bool readTime = false;
    bool dateInferred = false;
    std::string timestamp;
    std::string source; // the first source that brought it
    std::vector<SourceReceipt> sources; // every source that brought it, the first one first
    std::vector<std::string> stations; // the receiving station first; empty when none known
    std::vector<double> values; // the store's channels
};

// Which records ReadRecords returns: a time range (inclusive) and a station.
struct RecordFilter {
    std::optional<std::int64_t> fromUtcMs;
    std::optional<std::int64_t> toUtcMs;
    std::optional<std::string> station;
};

// The records that pass the filter, by time (records of one time in the order written).
bool ReadRecords(HistoryDb& db, const RecordFilter& filter, std::vector<StoredRecord>& records,
    std::string* error);

} // namespace quillmoor::history
