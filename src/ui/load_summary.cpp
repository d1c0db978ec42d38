// SPDX-License-Identifier: ISC
#include "ui/load_summary.h"

#include <QStringList>
#include <set>
#include <string>

namespace quillmoor::ui {
namespace {

// Adds the singular or plural noun to the number: (1, "beacon", "beacons") gives "1 beacon" and
// (26, ...) gives "26 beacons".
QString Count(std::uint64_t count, const char* one, const char* many)
{
    return QStringLiteral("%1 %2").arg(count).arg(QLatin1String(count == 1 ? one : many));
}

} // namespace

LoadCounts LoadCounts::Of(const model::Model& model)
{
    // The frame count is the number of captures the model holds.
    return {model.wodCount(), model.transceiverCount(), model.ebn0Count(), model.beaconCount(),
        model.captures.size()};
}

bool LoadCounts::GrewFrom(const LoadCounts& before) const
{
    // Any difference counts, a fall after Clear Records included, not only growth.
    return wod != before.wod || transceiver != before.transceiver || ebn0 != before.ebn0
        || beacons != before.beacons || frames != before.frames;
}

bool LoadCounts::OnlyBeaconsSince(const LoadCounts& before) const
{
    // Beacons must have risen strictly while every other count stays exactly where it was.
    return beacons > before.beacons && wod == before.wod && transceiver == before.transceiver
        && ebn0 == before.ebn0 && frames == before.frames;
}

QString LoadSummaryText(const model::Model& model, const LoadCounts& before)
{
    const LoadCounts now = LoadCounts::Of(model);
    // Counts only grow while records come; after Clear Records they start again from nothing.
    const auto since = [](std::uint64_t after, std::uint64_t start) {
        // With 100 before and 130 now, this gives 30. With 100 before and 30 now, after a reset,
        // it gives 30, counting everything from the restart.
        return after >= start ? after - start : after;
    };
    QStringList parts;
    if (const std::uint64_t beacons = since(now.beacons, before.beacons); beacons > 0) {
        std::set<std::string> stations;
        // Store indices are read from 1. With 5 beacons before and 8 now, records 6, 7 and 8 are
        // read. After a reset the reading starts from record 1 again.
        const std::uint64_t first = now.beacons >= before.beacons ? before.beacons + 1 : 1;
        // Indices above kStoreCapacity are never read, so stations are collected only from records
        // the store can hold. Records that Read does not return are skipped.
        for (std::uint64_t index = first; index <= now.beacons && index <= model::kStoreCapacity;
             ++index) {
            if (const model::TelemetryRecord* record
                = model.beaconStore.Read(static_cast<std::int64_t>(index)))
                stations.insert(record->stations.begin(), record->stations.end());
        }
        QString text = Count(beacons, "beacon", "beacons");
        // The station clause appears only when the read records name at least one station.
        if (!stations.empty())
            text += QStringLiteral(" from ") + Count(stations.size(), "station", "stations");
        parts << text;
    }
    if (const std::uint64_t wod = since(now.wod, before.wod); wod > 0)
        parts << Count(wod, "WOD record", "WOD records");
    if (const std::uint64_t transceiver = since(now.transceiver, before.transceiver);
        transceiver > 0)
        parts << Count(transceiver, "transceiver record", "transceiver records");
    if (const std::uint64_t ebn0 = since(now.ebn0, before.ebn0); ebn0 > 0)
        parts << Count(ebn0, "Eb/N0 reading", "Eb/N0 readings");
    if (now.frames != before.frames)
        parts << Count(since(now.frames, before.frames), "frame", "frames");
    // The parts are joined in the fixed order beacons, WOD, transceiver, Eb/N0, frames; no part at
    // all gives an empty string.
    return parts.join(QStringLiteral(", "));
}

} // namespace quillmoor::ui
