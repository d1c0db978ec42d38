// SPDX-License-Identifier: ISC
#include "history/record_merge.h"

#include "history/history_db.h"
#include "history/recorder.h"
#include "history/sqlite_statement.h"
#include "history/value_codec.h"

#include <algorithm>
#include <span>
#include <sqlite3.h>
#include <unordered_map>
#include <utility>

namespace quillmoor::history {
namespace {

// Keeps only the records of a batch not in `gone` (places, ascending), moving the places the
// other tables name down to match; a batch left with none goes.
int DropFromBatch(sqlite3* db, std::int64_t batch, const std::vector<std::int64_t>& gone)
{
    // Loads the batch whose places are dropped; a missing row counts as corruption, since the
    // caller named a batch it found earlier.
    Statement select(
        db, "SELECT count, times, read_times, inferred, stamps FROM batches WHERE id = ?");
    select.BindInt64(1, batch);
    if (const int rc = select.Step(); rc != SQLITE_ROW)
        return rc == SQLITE_DONE ? SQLITE_CORRUPT : rc;
    const auto count = static_cast<std::size_t>(select.Int64(0));
    std::vector<std::int64_t> times;
    std::vector<std::string> stamps;
    if (!DecodeDeltas(select.Blob(1), count, times) || !DecodeTexts(select.Blob(4), count, stamps))
        return SQLITE_CORRUPT;
    // Copied into owned strings before the Reset below, after which SQLite's column data for this
    // row may no longer be read; a NULL inferred column becomes an empty string, which Bit reads
    // as all clear.
    const std::string readTimes(select.Blob(2));
    const std::string inferred = select.IsNull(3) ? std::string() : std::string(select.Blob(3));
    select.Reset();

    // Places outside 0..count-1 are ignored and a repeated place only clears the same flag again,
    // so `kept` counts distinct surviving places.
    std::vector<bool> keep(count, true);
    for (const std::int64_t pos : gone)
        if (pos >= 0 && static_cast<std::size_t>(pos) < count)
            keep[static_cast<std::size_t>(pos)] = false;
    // Shared by the deletes below and by the second update of each table in `moves`.
    const std::string suffix = " WHERE batch = " + std::to_string(batch);
    const std::size_t kept = static_cast<std::size_t>(std::count(keep.begin(), keep.end(), true));
    // Every place went: the batch's rows in the other tables and the batch itself are deleted, and
    // nothing is shifted.
    if (kept == 0) {
        for (const char* table : {"columns", "record_stations", "record_sources"})
            if (const int rc = Execute(db, (std::string("DELETE FROM ") + table + suffix).c_str());
                rc != SQLITE_OK)
                return rc;
        return Execute(db, ("DELETE FROM batches WHERE id = " + std::to_string(batch)).c_str());
    }

    // The places that stay, moved down; the tables keyed by place are moved through negative
    // places first, so that no two rows meet on the way.
    if (int rc = Execute(db, "DELETE FROM temp.shift"); rc != SQLITE_OK)
        return rc;
    // A shift row is written only for a place that actually moves. Example: count 5 and gone {1,
    // 3} keep places 0, 2, 4; place 0 stays, and the rows (2, 1) and (4, 2) are inserted.
    Statement shift(db, "INSERT INTO temp.shift(old, new) VALUES(?, ?)");
    std::vector<std::int64_t> newTimes;
    std::vector<std::string> newStamps;
    // Fresh flag strings sized for the kept records, one byte per eight, so SetBit never writes
    // past them; they start all clear.
    std::string newRead((kept + 7) / 8, '\0');
    std::string newInferred((kept + 7) / 8, '\0');
    for (std::size_t i = 0, to = 0; i < count; ++i) {
        if (!keep[i])
            continue;
        if (to != i) {
            shift.Reset();
            shift.BindInt64(1, static_cast<std::int64_t>(i));
            shift.BindInt64(2, static_cast<std::int64_t>(to));
            if (const int rc = shift.Step(); rc != SQLITE_DONE)
                return rc;
        }
        newTimes.push_back(times[i]);
        newStamps.push_back(std::move(stamps[i]));
        SetBit(newRead, to, Bit(readTimes, i));
        SetBit(newInferred, to, Bit(inferred, i));
        ++to;
    }
    // Rows of the places that went were moved or dropped by the caller; the rest move down.
    const std::string moves
        = "UPDATE records SET pos = s.new FROM temp.shift s WHERE records.batch = "
        + std::to_string(batch)
        + " AND records.pos = s.old;"
          "UPDATE record_stations SET pos = -1 - s.new FROM temp.shift s WHERE"
          " record_stations.batch = "
        + std::to_string(batch)
        + " AND record_stations.pos = s.old;"
          "UPDATE record_stations SET pos = -1 - pos"
        + suffix
        + " AND pos < 0;"
          "UPDATE record_sources SET pos = -1 - s.new FROM temp.shift s WHERE"
          " record_sources.batch = "
        + std::to_string(batch)
        + " AND record_sources.pos = s.old;"
          "UPDATE record_sources SET pos = -1 - pos"
        + suffix + " AND pos < 0;";
    // Kept places with no shift row stay where they are. For record_stations and record_sources, a
    // row at old place 4 first becomes -1 - 2 = -3, then -1 - (-3) = 2; the second statement of
    // each pair touches only the negative rows the first one made.
    if (const int rc = Execute(db, moves.c_str()); rc != SQLITE_OK)
        return rc;

    // Each column's values are thinned with the same `keep` flags as the times, so value i still
    // belongs to record i.
    Statement columns(db, "SELECT channel, vals FROM columns WHERE batch = ?");
    Statement rewrite(db, "UPDATE columns SET vals = ? WHERE batch = ? AND channel = ?");
    columns.BindInt64(1, batch);
    // Rewritten values are gathered first and written only after the SELECT has finished, so the
    // columns table is not updated under an open scan of it.
    std::vector<std::pair<int, std::string>> rewritten;
    std::vector<double> values;
    std::vector<double> keptValues;
    int step;
    while ((step = columns.Step()) == SQLITE_ROW) {
        // A column that does not decode to the batch's old count of values is reported as
        // corruption.
        if (!DecodeValues(columns.Blob(1), count, values))
            return SQLITE_CORRUPT;
        keptValues.clear();
        for (std::size_t i = 0; i < count; ++i)
            if (keep[i])
                keptValues.push_back(values[i]);
        rewritten.emplace_back(columns.Int(0), EncodeValues(keptValues));
    }
    if (step != SQLITE_DONE)
        return step;
    for (const auto& [channel, vals] : rewritten) {
        rewrite.Reset();
        rewrite.BindBlob(1, vals);
        rewrite.BindInt64(2, batch);
        rewrite.BindInt(3, channel);
        if (const int rc = rewrite.Step(); rc != SQLITE_DONE)
            return rc;
    }
    // `kept` is at least one here, so `newTimes` is not empty and both iterators may be
    // dereferenced.
    const auto [low, high] = std::minmax_element(newTimes.begin(), newTimes.end());
    Statement update(db,
        "UPDATE batches SET count = ?, times = ?, read_times = ?, inferred = ?, stamps = ?,"
        " first_ms = ?, last_ms = ? WHERE id = ?");
    update.BindInt64(1, static_cast<std::int64_t>(kept));
    update.BindBlob(2, EncodeDeltas(newTimes));
    update.BindBlob(3, newRead);
    // When no inferred bit is set the column is stored as NULL, which the readers above and in
    // TakeEarlierTimes treat as all clear.
    if (std::any_of(newInferred.begin(), newInferred.end(), [](char c) { return c != 0; }))
        update.BindBlob(4, newInferred);
    else
        update.BindNull(4);
    update.BindBlob(5, EncodeTexts(newStamps));
    update.BindInt64(6, *low);
    update.BindInt64(7, *high);
    update.BindInt64(8, batch);
    const int rc = update.Step();
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

} // namespace

void SetBit(std::string& bits, std::size_t i, bool on)
{
    // Bit i lives in byte i / 8 at bit i % 8, so i = 10 is bit 2 of byte 1. The caller must supply
    // at least i / 8 + 1 bytes; nothing here checks it.
    if (on)
        bits[i / 8] = static_cast<char>(bits[i / 8] | (1 << (i % 8)));
    else
        bits[i / 8] = static_cast<char>(bits[i / 8] & ~(1 << (i % 8)));
}

bool Bit(std::string_view bits, std::size_t i)
{
    // A place past the end of the string reads as false, so a short or empty flag string means all
    // clear.
    return i / 8 < bits.size() && ((static_cast<unsigned char>(bits[i / 8]) >> (i % 8)) & 1);
}

int TakeEarlierTimes(sqlite3* db, const std::map<std::int64_t, std::vector<OtherTime>>& others)
{
    Statement select(
        db, "SELECT count, times, read_times, inferred, source FROM batches WHERE id = ?");
    Statement keep(db,
        "INSERT OR IGNORE INTO record_sources(batch, pos, source, utc_ms, read_time)"
        " VALUES(?, ?, ?, ?, ?)");
    Statement update(db,
        "UPDATE batches SET times = ?, read_times = ?, inferred = ?, first_ms = ?, last_ms = ?"
        " WHERE id = ?");
    std::vector<std::int64_t> times;
    // Batches are visited in ascending id order, as the map keeps them; several times in one list
    // may name the same place.
    for (const auto& [batch, list] : others) {
        select.Reset();
        select.BindInt64(1, batch);
        if (const int rc = select.Step(); rc != SQLITE_ROW)
            return rc == SQLITE_DONE ? SQLITE_CORRUPT : rc;
        const auto count = static_cast<std::size_t>(select.Int64(0));
        if (!DecodeDeltas(select.Blob(1), count, times))
            return SQLITE_CORRUPT;
        std::string readTimes(select.Blob(2));
        // A NULL inferred column becomes all clear bytes, and both strings are padded to the
        // batch's size so that SetBit below stays in bounds.
        std::string inferred
            = select.IsNull(3) ? std::string((count + 7) / 8, '\0') : std::string(select.Blob(3));
        const std::int64_t firstSource = select.Int64(4);
        readTimes.resize((count + 7) / 8);
        inferred.resize((count + 7) / 8);
        bool changed = false;
        for (const OtherTime& other : list) {
            const auto pos = static_cast<std::size_t>(other.pos);
            // Out-of-range places are skipped, and so is any other time that is itself a read
            // time: such a time never replaces one.
            if (pos >= count || other.readTime)
                continue;
            const bool heldIsRead = Bit(readTimes, pos);
            // A held source time gives way only to an earlier time: held 1000 and other 900
            // replace it, other 1100 does not. A held read time gives way to any source time, even
            // a later one.
            if (!heldIsRead && other.utcMs >= times[pos])
                continue;
            // The time being displaced is filed under the batch's own source. Because of OR
            // IGNORE, when a second time replaces the same place, the row from the first
            // replacement stays, so the first source keeps its original time.
            keep.Reset();
            keep.BindInt64(1, batch);
            keep.BindInt64(2, other.pos);
            keep.BindInt64(3, firstSource);
            keep.BindInt64(4, times[pos]);
            keep.BindInt(5, heldIsRead ? 1 : 0);
            if (const int rc = keep.Step(); rc != SQLITE_DONE)
                return rc;
            // The new time came from a source, so its read flag is cleared, and its inferred flag
            // is the one the other source gave.
            times[pos] = other.utcMs;
            SetBit(readTimes, pos, false);
            SetBit(inferred, pos, other.dateInferred);
            changed = true;
        }
        // A batch where no time changed is not rewritten. When count is zero no place passes the
        // check above, so the minmax below always sees a non-empty list.
        if (!changed)
            continue;
        const auto [low, high] = std::minmax_element(times.begin(), times.end());
        update.Reset();
        update.BindBlob(1, EncodeDeltas(times));
        update.BindBlob(2, readTimes);
        if (std::any_of(inferred.begin(), inferred.end(), [](char c) { return c != 0; }))
            update.BindBlob(3, inferred);
        else
            update.BindNull(3);
        update.BindInt64(4, *low);
        update.BindInt64(5, *high);
        update.BindInt64(6, batch);
        if (const int rc = update.Step(); rc != SQLITE_DONE)
            return rc;
    }
    return SQLITE_OK;
}

// Makes the copies of one frame that several sources brought one record, for a history
// written while every source kept its own: records of the frame stores whose values are
// alike, from different sources, become the first one, with every station and source of the
// others and the earliest receive time. Equal records of one source stay apart, as they
// always were. Every record of those stores is then found by its frame key too, so that a
// frame read again later meets it.
int MergeFrameCopies(sqlite3* db)
{
    // Station id to name. Below, operator[] adds an empty name for an id not in the table, and a
    // station with an empty name is not added to a record.
    std::map<std::int64_t, std::string> stationNames;
    {
        Statement names(db, "SELECT id, name FROM stations");
        while (names.Step() == SQLITE_ROW)
            stationNames[names.Int64(0)] = names.Text(1);
    }
    struct Held {
        std::int64_t batch;
        std::int64_t pos;
        std::int64_t source;
        std::int64_t station;
    };
    struct Copy {
        Held copy;
        Held into;
        std::int64_t utcMs;
        bool readTime;
    };
    // Frame key to the first place that held it. Batches are read in id order, so the record that
    // stays is the earliest one.
    std::unordered_map<std::uint64_t, Held> first;
    std::vector<Copy> copies;
    {
        Statement batches(db,
            "SELECT id, store, count, times, read_times, source, station FROM batches"
            " WHERE store IN (?, ?) ORDER BY id");
        // Only records of these two stores are merged and given frame keys.
        batches.BindInt(1, static_cast<int>(model::Store::kWod));
        batches.BindInt(2, static_cast<int>(model::Store::kTransceiver));
        Statement columns(db, "SELECT channel, vals FROM columns WHERE batch = ?");
        Statement alias(db, "INSERT OR IGNORE INTO records(key, batch, pos) VALUES(?, ?, ?)");
        std::vector<std::int64_t> times;
        std::vector<double> column;
        std::vector<double> values;
        int step;
        while ((step = batches.Step()) == SQLITE_ROW) {
            const std::int64_t id = batches.Int64(0);
            const auto store = static_cast<model::Store>(batches.Int(1));
            const auto count = static_cast<std::size_t>(batches.Int64(2));
            if (!DecodeDeltas(batches.Blob(3), count, times))
                continue; // a damaged batch is left as it is
            const std::string readTimes(batches.Blob(4));
            const std::int64_t source = batches.Int64(5);
            const std::int64_t station = batches.Int64(6);
            // Values are rebuilt row by row from the per-channel columns: with 3 channels, channel
            // k of record i sits at i * 3 + k. A column outside the store's channel range, or one
            // that does not decode, is skipped, and its values stay 0.0.
            const int firstChannel = FirstChannel(store);
            const auto channels = static_cast<std::size_t>(ChannelCount(store));
            values.assign(count * channels, 0.0);
            columns.Reset();
            columns.BindInt64(1, id);
            while (columns.Step() == SQLITE_ROW) {
                const int k = columns.Int(0) - firstChannel;
                if (k < 0 || static_cast<std::size_t>(k) >= channels
                    || !DecodeValues(columns.Blob(1), count, column))
                    continue;
                for (std::size_t i = 0; i < count; ++i)
                    values[i * channels + static_cast<std::size_t>(k)] = column[i];
            }
            for (std::size_t i = 0; i < count; ++i) {
                const std::uint64_t key = FrameRecordKey(
                    store, std::span<const double>(values.data() + i * channels, channels));
                const Held here {id, static_cast<std::int64_t>(i), source, station};
                // On first sight of a key, the key is added to records, pointing at this place; OR
                // IGNORE leaves any row already held under that key.
                const auto [found, isNew] = first.try_emplace(key, here);
                if (isNew) {
                    alias.Reset();
                    alias.BindInt64(1, static_cast<std::int64_t>(key));
                    alias.BindInt64(2, id);
                    alias.BindInt64(3, static_cast<std::int64_t>(i));
                    if (const int rc = alias.Step(); rc != SQLITE_DONE)
                        return rc;
                    continue;
                }
                // A copy from the same source as the first holder stays a record of its own.
                if (found->second.source == source)
                    continue;
                // A copy takes along its own receive time and read flag, which may later replace
                // the kept record's time.
                copies.push_back({here, found->second, times[i], Bit(readTimes, i)});
            }
        }
        if (step != SQLITE_DONE)
            return step;
    }
    // Nothing to merge: the temp tables are never made, and no batch is touched.
    if (copies.empty())
        return SQLITE_OK;

    // `moved` maps each copy's place to the place of the record it joins. `shift` is the scratch
    // table that DropFromBatch clears and fills, so that function may run only while this table
    // exists.
    int rc = Execute(db,
        "CREATE TEMP TABLE moved(batch INTEGER, pos INTEGER, to_batch INTEGER, to_pos INTEGER,"
        " PRIMARY KEY(batch, pos)) WITHOUT ROWID;"
        "CREATE TEMP TABLE shift(old INTEGER PRIMARY KEY, new INTEGER) WITHOUT ROWID;");
    if (rc != SQLITE_OK)
        return rc;
    Statement moved(db, "INSERT OR IGNORE INTO temp.moved VALUES(?, ?, ?, ?)");
    Statement addSource(db,
        "INSERT OR IGNORE INTO record_sources(batch, pos, source, utc_ms, read_time)"
        " VALUES(?, ?, ?, ?, ?)");
    Statement stationsOf(db, "SELECT station FROM record_stations WHERE batch = ? AND pos = ?");
    Statement addStation(
        db, "INSERT OR IGNORE INTO record_stations(batch, pos, station) VALUES(?, ?, ?)");
    std::map<std::int64_t, std::vector<OtherTime>> others;
    std::map<std::int64_t, std::vector<std::int64_t>> gone;
    for (const Copy& c : copies) {
        // The copy's source is listed on the kept record with the copy's time; OR IGNORE leaves a
        // row that source already has there.
        addSource.Reset();
        addSource.BindInt64(1, c.into.batch);
        addSource.BindInt64(2, c.into.pos);
        addSource.BindInt64(3, c.copy.source);
        addSource.BindInt64(4, c.utcMs);
        addSource.BindInt(5, c.readTime ? 1 : 0);
        if ((rc = addSource.Step()) != SQLITE_DONE)
            return rc;
        // The stations of a copy are the station of its batch, if that station has a name, plus
        // the stations already listed for the copy's place.
        std::vector<std::int64_t> stations;
        if (!stationNames[c.copy.station].empty())
            stations.push_back(c.copy.station);
        stationsOf.Reset();
        stationsOf.BindInt64(1, c.copy.batch);
        stationsOf.BindInt64(2, c.copy.pos);
        while (stationsOf.Step() == SQLITE_ROW)
            stations.push_back(stationsOf.Int64(0));
        for (const std::int64_t station : stations) {
            // The kept record's own batch station is not listed again as an extra station.
            if (station == c.into.station)
                continue;
            addStation.Reset();
            addStation.BindInt64(1, c.into.batch);
            addStation.BindInt64(2, c.into.pos);
            addStation.BindInt64(3, station);
            if ((rc = addStation.Step()) != SQLITE_DONE)
                return rc;
        }
        // The copy's time is offered to the kept record, never as an inferred date.
        others[c.into.batch].push_back({c.into.pos, c.utcMs, c.readTime, false});
        moved.Reset();
        moved.BindInt64(1, c.copy.batch);
        moved.BindInt64(2, c.copy.pos);
        moved.BindInt64(3, c.into.batch);
        moved.BindInt64(4, c.into.pos);
        if ((rc = moved.Step()) != SQLITE_DONE)
            return rc;
        gone[c.copy.batch].push_back(c.copy.pos);
    }
    // Times are taken, and keys and listings moved, while every place still has its old number.
    // DropFromBatch then shifts places, and kept records in the same batches move with them, so
    // doing this later would leave `into` places pointing at the wrong records.
    if ((rc = TakeEarlierTimes(db, others)) != SQLITE_OK)
        return rc;
    // Every key of a copy now finds the record it became; what was listed with the copy
    // itself is the record's now.
    rc = Execute(db,
        "UPDATE records SET batch = m.to_batch, pos = m.to_pos FROM temp.moved m"
        " WHERE records.batch = m.batch AND records.pos = m.pos;"
        "DELETE FROM record_stations WHERE (batch, pos) IN (SELECT batch, pos FROM temp.moved);"
        "DELETE FROM record_sources WHERE (batch, pos) IN (SELECT batch, pos FROM temp.moved);");
    if (rc != SQLITE_OK)
        return rc;
    for (auto& [batch, places] : gone) {
        std::sort(places.begin(), places.end());
        // Each batch that lost copies is compacted; a batch left empty is deleted.
        if ((rc = DropFromBatch(db, batch, places)) != SQLITE_OK)
            return rc;
    }
    // The temp tables are dropped only on success; an error return above leaves them in place.
    return Execute(db, "DROP TABLE temp.moved; DROP TABLE temp.shift;");
}

} // namespace quillmoor::history
