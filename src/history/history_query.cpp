// SPDX-License-Identifier: ISC
#include "history/history_query.h"

#include "history/sqlite_statement.h"
#include "history/value_codec.h"
#include "model/catalogue.h"

#include <algorithm>
#include <limits>
#include <map>

namespace quillmoor::history {

namespace {

// The number of a record's stations together: its batch's station and the further ones.
std::int32_t StationsOf(HistoryDb& db, std::int32_t first, const std::vector<std::int64_t>& more)
{
    // The first station's name leads and each further one follows after ", ", with empty names
    // skipped: first "A" and further ids naming "" and "B" give "A, B".
    std::string names = StationName(db, first);
    for (const std::int64_t id : more) {
        const std::string name = StationName(db, static_cast<std::int32_t>(id));
        if (name.empty())
            continue;
        if (!names.empty())
            names += ", ";
        names += name;
    }
    // The joined text, not the ids, is what gets an id, so two sets naming the same stations in
    // the same order share one.
    return db.StationSetId(names);
}

} // namespace

std::vector<SeriesPoint> QueryChannel(
    HistoryDb& db, int channel, std::int64_t fromUtcMs, std::int64_t toUtcMs)
{
    std::vector<SeriesPoint> points;
    if (channel < 0 || channel >= model::kChannelCount || fromUtcMs > toUtcMs)
        return points;
    const model::Store store = model::Catalogue()[static_cast<std::size_t>(channel)].store;
    // The points are counted first, so that a million of them are placed once.
    {
        // A batch overlaps [from, to] when it starts no later than `to` and ends no earlier than
        // `from`. The sum counts all its points, including ones skipped below as out of range.
        Statement total(db.handle(),
            "SELECT coalesce(sum(count), 0) FROM batches WHERE store = ?1 AND first_ms <= ?3"
            " AND last_ms >= ?2");
        total.BindInt(1, static_cast<int>(store));
        total.BindInt64(2, fromUtcMs);
        total.BindInt64(3, toUtcMs);
        if (total.Step() == SQLITE_ROW)
            points.reserve(static_cast<std::size_t>(total.Int64(0)));
    }
    // The further stations of the records in range that several stations received: such a
    // record's points name all of them.
    std::map<std::pair<std::int64_t, std::int64_t>, std::vector<std::int64_t>> moreStations;
    {
        // Keyed by batch and place in the batch; each entry lists the further station ids in
        // ascending order, so one set always gives one key below.
        Statement more(db.handle(),
            "SELECT r.batch, r.pos, r.station FROM record_stations r JOIN batches b"
            " ON b.id = r.batch WHERE b.store = ?1 AND b.first_ms <= ?3 AND b.last_ms >= ?2"
            " ORDER BY r.batch, r.pos, r.station");
        more.BindInt(1, static_cast<int>(store));
        more.BindInt64(2, fromUtcMs);
        more.BindInt64(3, toUtcMs);
        while (more.Step() == SQLITE_ROW)
            moreStations[{more.Int64(0), more.Int64(1)}].push_back(more.Int64(2));
    }
    // The left join keeps batches with no column for this channel; their vals field is NULL and
    // their points get 0.0.
    Statement select(db.handle(),
        "SELECT b.count, b.times, b.station, c.vals, b.id FROM batches b LEFT JOIN columns c"
        " ON c.batch = b.id AND c.channel = ?1 WHERE b.store = ?2 AND b.first_ms <= ?4"
        " AND b.last_ms >= ?3 ORDER BY b.first_ms, b.id");
    select.BindInt(1, channel);
    select.BindInt(2, static_cast<int>(store));
    select.BindInt64(3, fromUtcMs);
    select.BindInt64(4, toUtcMs);
    std::vector<std::int64_t> times;
    std::vector<double> values;
    std::map<std::vector<std::int64_t>, std::int32_t> setIds;
    // Batches come by first time, yet a batch's points can fall before the previous batch's last
    // point; this flag notes any step back, so the final sort runs only then.
    bool sorted = true;
    while (select.Step() == SQLITE_ROW) {
        const auto count = static_cast<std::size_t>(select.Int64(0));
        // A batch whose times or values cannot be decoded is skipped whole rather than failing the
        // query.
        if (!DecodeDeltas(select.Blob(1), count, times))
            continue;
        const auto station = static_cast<std::int32_t>(select.Int64(2));
        const std::int64_t batch = select.Int64(4);
        // The first entry at or after (batch, 0) shows whether this batch has any record with
        // further stations, so other batches skip a map search per point.
        const auto firstMore = moreStations.lower_bound({batch, 0});
        if (select.IsNull(3))
            values.assign(count, 0.0);
        else if (!DecodeValues(select.Blob(3), count, values))
            continue;
        // Starting from the previous point's time lets the order check span batches; `from` is a
        // floor every kept point meets.
        std::int64_t last = points.empty() ? fromUtcMs : points.back().utcMs;
        for (std::size_t i = 0; i < count; ++i) {
            const std::int64_t time = times[i];
            if (time < fromUtcMs || time > toUtcMs)
                continue;
            sorted = sorted && time >= last;
            last = time;
            std::int32_t named = station;
            if (firstMore != moreStations.end() && firstMore->first.first == batch) {
                if (const auto more = moreStations.find({batch, static_cast<std::int64_t>(i)});
                    more != moreStations.end()) {
                    // Names are looked up once per set of stations, not once per point.
                    std::vector<std::int64_t> ids {station};
                    ids.insert(ids.end(), more->second.begin(), more->second.end());
                    // The ids, receiving station first, form the key; the 0 is filled on first
                    // sight, so StationsOf and its name lookups run once per distinct set.
                    const auto [set, added] = setIds.try_emplace(std::move(ids), 0);
                    if (added)
                        set->second = StationsOf(db, station, more->second);
                    named = set->second;
                }
            }
            points.push_back({time, values[i], static_cast<std::int32_t>(store), named});
        }
    }
    // Batches of different sources may overlap in time.
    if (!sorted)
        std::stable_sort(points.begin(), points.end(),
            [](const SeriesPoint& a, const SeriesPoint& b) { return a.utcMs < b.utcMs; });
    return points;
}

std::string StationName(HistoryDb& db, std::int32_t stationId)
{
    // Ids handed out for joined station sets are answered by the database object; any other id is
    // looked up in the stations table, and no row gives "".
    if (const std::string* names = db.StationSet(stationId))
        return *names;
    Statement select(db.handle(), "SELECT name FROM stations WHERE id = ?");
    select.BindInt64(1, stationId);
    return select.Step() == SQLITE_ROW ? std::string(select.Text(0)) : std::string();
}

std::optional<std::pair<std::int64_t, std::int64_t>> TimeSpan(HistoryDb& db)
{
    Statement select(db.handle(), "SELECT min(first_ms), max(last_ms) FROM batches");
    if (select.Step() != SQLITE_ROW || select.IsNull(0))
        return std::nullopt;
    return std::pair {select.Int64(0), select.Int64(1)};
}

bool ReadRecords(HistoryDb& db, const RecordFilter& filter, std::vector<StoredRecord>& records,
    std::string* error)
{
    sqlite3* handle = db.handle();
    // A missing bound becomes the widest int64 value, so the overlap test and the per-record range
    // check let every time through.
    const std::int64_t from = filter.fromUtcMs.value_or(std::numeric_limits<std::int64_t>::min());
    const std::int64_t to = filter.toUtcMs.value_or(std::numeric_limits<std::int64_t>::max());
    // All station and source names are read once into maps, so each batch's ids resolve without
    // further queries.
    std::map<std::int64_t, std::string> stationNames;
    {
        Statement names(handle, "SELECT id, name FROM stations");
        while (names.Step() == SQLITE_ROW)
            stationNames[names.Int64(0)] = names.Text(1);
    }
    // Further stations of records several stations received, by batch and place.
    std::map<std::pair<std::int64_t, std::int64_t>, std::vector<std::string>> moreStations;
    {
        Statement all(handle, "SELECT batch, pos, station FROM record_stations");
        while (all.Step() == SQLITE_ROW)
            moreStations[{all.Int64(0), all.Int64(1)}].push_back(stationNames[all.Int64(2)]);
    }

    // Further sources of records several sources brought, by batch and place, in the order
    // the history first met them.
    std::map<std::int64_t, std::string> sourceNames;
    {
        Statement names(handle, "SELECT id, name FROM sources");
        while (names.Step() == SQLITE_ROW)
            sourceNames[names.Int64(0)] = names.Text(1);
    }
    struct Receipt {
        std::int64_t source;
        SourceReceipt receipt;
    };
    std::map<std::pair<std::int64_t, std::int64_t>, std::vector<Receipt>> moreSources;
    // A history of an older schema read without being written has no such tables yet.
    const bool sourcesKept = db.version() >= 3;
    if (sourcesKept) {
        Statement all(handle,
            "SELECT batch, pos, source, utc_ms, read_time FROM record_sources"
            " ORDER BY batch, pos, source");
        // Rows for one record arrive together, ordered by source id, each with that source's own
        // receive time and read-time flag.
        while (all.Step() == SQLITE_ROW)
            moreSources[{all.Int64(0), all.Int64(1)}].push_back(
                {all.Int64(2), {sourceNames[all.Int64(2)], all.Int64(3), all.Int64(4) != 0}});
    }

    // Before version 3 there is no inferred column, so NULL is selected there and later columns
    // keep their numbers; the inner join leaves out a batch whose source has no row.
    Statement batches(handle,
        std::string("SELECT b.id, b.store, b.count, b.times, b.read_times, b.stamps, s.name,"
                    " b.station, ")
            + (sourcesKept ? "b.inferred" : "NULL")
            + ", b.source FROM batches b JOIN sources s ON s.id = b.source"
              " WHERE b.first_ms <= ?2"
              " AND b.last_ms >= ?1 ORDER BY b.first_ms, b.id");
    batches.BindInt64(1, from);
    batches.BindInt64(2, to);
    Statement columns(handle, "SELECT channel, vals FROM columns WHERE batch = ?");
    std::vector<std::int64_t> times;
    std::vector<std::string> stamps;
    std::vector<double> column;
    // Records already in the vector are kept; only those added from here on are filtered and
    // sorted.
    const std::size_t before = records.size();
    int step;
    while ((step = batches.Step()) == SQLITE_ROW) {
        const std::int64_t id = batches.Int64(0);
        const auto store = static_cast<model::Store>(batches.Int(1));
        const auto count = static_cast<std::size_t>(batches.Int64(2));
        const std::string_view readTimes = batches.Blob(4);
        if (!DecodeDeltas(batches.Blob(3), count, times)
            || !DecodeTexts(batches.Blob(5), count, stamps) || readTimes.size() < (count + 7) / 8) {
            if (error)
                *error = db.path() + " is damaged (a batch of records cannot be read)";
            return false;
        }
        const std::string source(batches.Text(6));
        const std::string& station = stationNames[batches.Int64(7)];
        // A NULL inferred bitmap, or one shorter than the batch, reads as not inferred for the
        // records it does not cover.
        const std::string_view inferred = batches.IsNull(8) ? std::string_view() : batches.Blob(8);
        const std::int64_t sourceId = batches.Int64(9);
        const int first = FirstChannel(store);
        const auto channels = static_cast<std::size_t>(ChannelCount(store));
        const std::size_t start = records.size();
        for (std::size_t i = 0; i < count; ++i) {
            StoredRecord record;
            record.store = store;
            record.utcMs = times[i];
            // Record i's flag is bit i % 8 of byte i / 8, lowest bit first: record 10 reads bit 2
            // of byte 1.
            record.readTime = (static_cast<unsigned char>(readTimes[i / 8]) >> (i % 8)) & 1;
            record.dateInferred = i / 8 < inferred.size()
                && ((static_cast<unsigned char>(inferred[i / 8]) >> (i % 8)) & 1);
            record.timestamp = std::move(stamps[i]);
            record.source = source;
            // The first source with its own time (kept beside it when another source's
            // earlier time became the record's), then the others.
            record.sources.push_back({source, record.utcMs, record.readTime, record.dateInferred});
            if (const auto more = moreSources.find({id, static_cast<std::int64_t>(i)});
                more != moreSources.end()) {
                for (const Receipt& other : more->second) {
                    // A receipt from the batch's own source replaces the front entry with the time
                    // it kept; receipts from any other source follow in turn.
                    if (other.source == sourceId)
                        record.sources.front() = other.receipt;
                    else
                        record.sources.push_back(other.receipt);
                }
            }
            if (!station.empty())
                record.stations.push_back(station);
            if (const auto more = moreStations.find({id, static_cast<std::int64_t>(i)});
                more != moreStations.end())
                record.stations.insert(
                    record.stations.end(), more->second.begin(), more->second.end());
            // Every channel starts at 0.0, so a channel with no stored column, or one that cannot
            // be decoded, reads as zero.
            record.values.assign(channels, 0.0);
            records.push_back(std::move(record));
        }
        columns.Reset();
        columns.BindInt64(1, id);
        while (columns.Step() == SQLITE_ROW) {
            // Stored channel numbers are global; subtracting the store's first gives the slot, so
            // 42 in a store starting at 40 is slot 2. Numbers outside the store are ignored.
            const int channel = columns.Int(0) - first;
            if (channel < 0 || static_cast<std::size_t>(channel) >= channels
                || !DecodeValues(columns.Blob(1), count, column))
                continue;
            // This batch's records sit unfiltered from `start` on, which is why filtering waits
            // until the columns are in.
            for (std::size_t i = 0; i < count; ++i)
                records[start + i].values[static_cast<std::size_t>(channel)] = column[i];
        }
        // Only the records in range and of the station stay.
        const auto outside = [&](const StoredRecord& record) {
            if (record.utcMs < from || record.utcMs > to)
                return true;
            return filter.station
                && std::find(record.stations.begin(), record.stations.end(), *filter.station)
                == record.stations.end();
        };
        records.erase(std::remove_if(records.begin() + static_cast<std::ptrdiff_t>(start),
                          records.end(), outside),
            records.end());
    }
    // The loop ends on any result other than a row; only SQLITE_DONE means every batch was read.
    if (step != SQLITE_DONE) {
        if (error)
            *error = db.path() + ": " + sqlite3_errmsg(handle);
        return false;
    }
    // Records of different batches can interleave in time; the stable sort of the new records
    // keeps equal times in batch and place order.
    std::stable_sort(records.begin() + static_cast<std::ptrdiff_t>(before), records.end(),
        [](const StoredRecord& a, const StoredRecord& b) { return a.utcMs < b.utcMs; });
    return true;
}

} // namespace quillmoor::history
