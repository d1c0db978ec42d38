// SPDX-License-Identifier: ISC
#include "present/plot_source.h"

#include "model/catalogue.h"
#include "present/plot_axes.h"

#include <algorithm>
#include <array>

namespace quillmoor::present {

namespace {

std::int64_t StoredRecords(const model::Model& records, model::Store store)
{
    // Counts are capped at kStoreCapacity, so indexes beyond what a store holds are never read.
    return static_cast<std::int64_t>(std::min(records.Count(store), model::kStoreCapacity));
}

// The midnight of the first record of `store` whose stamp names a date and time.
std::optional<std::int64_t> FirstDate(const model::Model& records, model::Store store)
{
    const std::int64_t stored = StoredRecords(records, store);
    for (std::int64_t index = 1; index <= stored; ++index) {
        const std::string* stamp = records.Timestamp(store, index);
        if (const std::optional<std::int64_t> instant
            = stamp ? ParseUtcTimestamp(*stamp) : std::nullopt)
            return *instant - (((*instant % kMsPerDay) + kMsPerDay) % kMsPerDay);
    }
    return std::nullopt;
}

} // namespace

std::vector<std::optional<std::int64_t>> RecordTimes(
    const model::Model& records, model::Store store)
{
    const std::int64_t stored = StoredRecords(records, store);
    // One slot more than the records, so that the index equals the record number; slot 0 stays
    // empty.
    std::vector<std::optional<std::int64_t>> times(static_cast<std::size_t>(stored + 1));
    std::optional<std::int64_t> date = FirstDate(records, store);
    // A store with no dated record of its own borrows the date of the first dated record of WOD,
    // transceiver, then Eb/N0, skipping itself.
    for (const model::Store other :
        std::array {model::Store::kWod, model::Store::kTransceiver, model::Store::kEbN0}) {
        if (!date && other != store)
            date = FirstDate(records, other);
    }
    std::optional<std::int64_t> lastTimeOfDay;
    for (std::int64_t index = 1; index <= stored; ++index) {
        const std::string* stamp = records.Timestamp(store, index);
        if (stamp == nullptr)
            continue;
        std::optional<std::int64_t>& time = times[static_cast<std::size_t>(index)];
        // A full stamp resets the running date and clock, so the time-only stamps after it count
        // from this one.
        if (const std::optional<std::int64_t> instant = ParseUtcTimestamp(*stamp)) {
            time = instant;
            const std::int64_t timeOfDay = ((*instant % kMsPerDay) + kMsPerDay) % kMsPerDay;
            date = *instant - timeOfDay;
            lastTimeOfDay = timeOfDay;
        } else if (const std::optional<std::int64_t> timeOfDay = ParseTimeOfDay(*stamp)) {
            // A time of day with no date anywhere yet gets no instant and leaves the clock
            // unchanged.
            if (!date)
                continue;
            // A clock that goes back by more than half a day has passed midnight.
            if (lastTimeOfDay && *timeOfDay + kMsPerDay / 2 < *lastTimeOfDay)
                *date += kMsPerDay;
            // With the last stamp at 23:59:50, a stamp of 00:00:10 is more than half a day earlier
            // and falls on the next date. A stamp of 12:00 after 13:00 stays on the same date.
            time = *date + *timeOfDay;
            lastTimeOfDay = timeOfDay;
        }
    }
    return times;
}

std::vector<PlotPoint> ModelPlotSource::Load(int channel, std::int64_t fromMs, std::int64_t toMs)
{
    std::vector<PlotPoint> points;
    // An unknown channel gives no points and leaves the undated counts as they were.
    if (channel < 0 || channel >= model::kChannelCount)
        return points;
    const model::Store store = model::Catalogue()[static_cast<std::size_t>(channel)].store;
    const std::vector<std::optional<std::int64_t>> times = RecordTimes(model_, store);
    // Every record without an instant is counted, whatever the range. The count replaces the
    // channel's previous one.
    std::size_t undated = 0;
    for (std::size_t index = 1; index < times.size(); ++index) {
        if (!times[index]) {
            ++undated;
            continue;
        }
        const std::int64_t t = *times[index];
        const double* value = model_.Value(channel, static_cast<std::int64_t>(index));
        // Records outside fromMs..toMs, or with no value for this channel, are skipped without
        // being counted as undated.
        if (t < fromMs || t > toMs || value == nullptr)
            continue;
        points.push_back({t, *value, static_cast<std::int32_t>(store),
            StationId(store, static_cast<std::int64_t>(index))});
    }
    undated_[static_cast<std::size_t>(channel)] = undated;
    return points;
}

std::int32_t ModelPlotSource::StationId(model::Store store, std::int64_t index)
{
    // Only WOD, transceiver and beacon records are searched for station names here; any other
    // store gets id 0.
    const model::RecordStore<model::TelemetryRecord>* records = store == model::Store::kWod
        ? &model_.wodStore
        : store == model::Store::kTransceiver ? &model_.transceiverStore
        : store == model::Store::kBeacon      ? &model_.beaconStore
                                              : nullptr;
    const model::TelemetryRecord* record = records ? records->Read(index) : nullptr;
    if (!record)
        return 0;
    std::string names;
    for (const std::string& station : record->stations)
        names += (names.empty() ? "" : ", ") + station;
    // A record that names no station falls back to the program's own station, when one was
    // supplied and it is not empty.
    if (names.empty() && ownStation_)
        names = ownStation_();
    if (names.empty())
        return 0;
    // Ids are handed out from 1 in the order names are first seen, and a name keeps its id. So
    // StationName(id) reads element id-1, and "A, B" and "B, A" get different ids.
    const auto [known, added]
        = stationIds_.emplace(names, static_cast<std::int32_t>(stationNames_.size() + 1));
    if (added)
        stationNames_.push_back(names);
    return known->second;
}

std::string ModelPlotSource::StationName(std::int32_t stationId)
{
    // An id of 0, a negative id, or one never handed out gives an empty name.
    return stationId >= 1 && static_cast<std::size_t>(stationId) <= stationNames_.size()
        ? stationNames_[static_cast<std::size_t>(stationId - 1)]
        : std::string();
}

std::optional<TimeSpan> ModelPlotSource::Span()
{
    std::optional<TimeSpan> span;
    // Every store's times are rebuilt on each call, so the span follows the records as they
    // change.
    for (const model::Store store : {model::Store::kWod, model::Store::kTransceiver,
             model::Store::kEbN0, model::Store::kBeacon}) {
        for (const std::optional<std::int64_t>& time : RecordTimes(model_, store)) {
            if (!time)
                continue;
            if (!span)
                span = TimeSpan {*time, *time};
            span->fromMs = std::min(span->fromMs, *time);
            span->toMs = std::max(span->toMs, *time);
        }
    }
    return span;
}

std::optional<std::int64_t> ModelPlotSource::RecordTime(int channel, std::int64_t position)
{
    if (channel < 0 || channel >= model::kChannelCount || position < 1)
        return std::nullopt;
    const std::vector<std::optional<std::int64_t>> times
        = RecordTimes(model_, model::Catalogue()[static_cast<std::size_t>(channel)].store);
    // Positions past the stored records, including those beyond kStoreCapacity, give nothing.
    if (position >= static_cast<std::int64_t>(times.size()))
        return std::nullopt;
    return times[static_cast<std::size_t>(position)];
}

std::size_t ModelPlotSource::Undated(int channel)
{
    // Zero for an unknown channel, and for a channel no Load has counted yet.
    if (channel < 0 || channel >= model::kChannelCount)
        return 0;
    return undated_[static_cast<std::size_t>(channel)];
}

} // namespace quillmoor::present
