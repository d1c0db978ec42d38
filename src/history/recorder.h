// SPDX-License-Identifier: ISC
#pragma once

#include "history/history_db.h"
#include "model/record_tap.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quillmoor::history {

// The source name of the window's beacon box.
inline constexpr std::string_view kBeaconBoxSource = "beacon box";

// The name a log's records are kept under: its absolute path without "." and "..", so that
// the window and quillmoor-cli name the same log alike; "-" is "standard input".
std::string LogSourceName(const std::string& path);

// The receive time a time stamp text gives, in milliseconds since 1970 (UTC): a date and a
// time of day ("2018-10-10 12:00:37 UTC", "2018/10/10 12:00:37"). A time of day alone
// ("12:01:14", "12:03") takes the date of `knownDayMs` (midnight of the day last named by the
// same source), a day later when it lies more than 12 hours before `lastMs`. Nothing when the
// text gives no time, or only a time of day with no date known.
std::optional<std::int64_t> ReceiveTime(
    std::string_view timestamp, std::optional<std::int64_t> knownDayMs, std::int64_t lastMs);

// The key of a record that came from a source: the same source, store, time stamp and values
// give the same key, and `occurrence` (how many equal records the same reading of that source
// gave before) tells apart equal records of one source. Reading a log again gives the same
// keys; a log rewritten with a new pass under the same name gives new ones.
std::uint64_t RecordKey(std::string_view source, model::Store store, std::string_view timestamp,
    std::span<const double> values, std::uint32_t occurrence);
// The key of a record decoded from frame bytes: what the frame's packet holds (its store and
// every value, the spacecraft's own clock among them), so that the copies of one frame that
// stations received, in whatever container, are one record, while two transmissions, whose
// clocks differ, never are.
std::uint64_t FrameRecordKey(model::Store store, std::span<const double> values);

// Turns the records the parser and the beacon decoder finish into history records: their
// source (set by whoever runs the reading), key and receive time. Records finished while the
// model is marked wait until the mark goes, and are dropped when the model returns to it.
class Recorder : public model::RecordTap {
public:
    // `clockMs` gives the time the program reads a record (milliseconds since 1970, UTC).
    explicit Recorder(std::function<std::int64_t()> clockMs = {});

    // The source (and station, when known) of the parser's records from now on; each call
    // starts a new reading of it. `lastWrittenMs` is when a file was last written (its
    // modification time), for a source that gives times of day and no date: see
    // RecordFinished. A stream has none; its times of day are placed by the time they are read.
    void SetLogSource(std::string name, std::string station = {},
        std::optional<std::int64_t> lastWrittenMs = std::nullopt);
    // The same for the beacon decoder's records.
    void SetBeaconSource(std::string name, std::string station = {},
        std::optional<std::int64_t> lastWrittenMs = std::nullopt);
    // Makes `name` the source of the parser's (or the beacon decoder's) records again, going
    // on with its reading where it was, or starts one (of `station`): for records of several
    // sources that come in turns (a followed log and listening ports, a beacon archive
    // followed beside a beacon file).
    void UseLogSource(const std::string& name, const std::string& station = {});
    void UseBeaconSource(const std::string& name, const std::string& station = {});

    // A record's receive time is its time stamp's: a date and a time of day as they stand.
    // A time of day alone takes its date from what the source holds (the date it named last,
    // or, before any, the first date it names), and failing that lies in the 24 hours before
    // the file was last written (before the time it is read, for a stream; an hour's grace
    // for a clock a little ahead); such a time is marked as inferred. A record with no time
    // at all takes the time it is read, marked so.
    void RecordFinished(const model::FinishedRecord& record) override;
    void Marked() override;
    void RestoredToMark() override;
    void Unmarked() override;

    // The records that stand, handed over and forgotten here.
    std::vector<HistoryRecord> Take();
    std::size_t ready() const { return mark_ ? mark_->records : pending_.size(); }

private:
    // How often each content hash was seen: an open-addressing table of the hashes alone,
    // since a night's log asks it a hundred thousand times and nearly every record is seen
    // once; the few seen again are counted beside it.
    class Seen {
    public:
        // The count before this sighting, and counts it.
        std::uint32_t Count(std::uint64_t hash);

    private:
        std::vector<std::uint64_t> slots_; // hash 0: empty
        std::size_t used_ = 0;
        std::unordered_map<std::uint64_t, std::uint32_t> again_; // sightings after the first
    };
    struct Reading {
        std::string name;
        std::string station;
        std::uint64_t sourceState
            = 0; // the name hashed, which every key of the reading begins with
        Seen seen;
        std::optional<std::int64_t> dayMs;
        std::int64_t lastMs = 0;
        std::optional<std::int64_t> lastWrittenMs;
        // Records with a time of day but no date yet (places in pending_, and the time of
        // day): the first date the reading names is theirs.
        std::vector<std::pair<std::size_t, std::int64_t>> undated;
    };
    struct Mark {
        std::size_t records;
        Reading log;
        Reading beacon;
    };

    static void Start(Reading& reading, std::string name, std::string station,
        std::optional<std::int64_t> lastWrittenMs = std::nullopt);
    // Parks `reading` and makes the one of `name` current.
    void Use(Reading& reading, const std::string& name, const std::string& station);
    // Makes room for more pending records.
    void GrowPending();

    std::function<std::int64_t()> clockMs_;
    Reading log_;
    Reading beacon_;
    // Readings of sources not in turn now, by kind (log or beacon) and name.
    std::map<std::pair<bool, std::string>, Reading> parked_;
    std::vector<HistoryRecord> pending_;
    std::optional<Mark> mark_;
};

// Milliseconds since 1970 now, UTC.
std::int64_t NowUtcMs();

} // namespace quillmoor::history
