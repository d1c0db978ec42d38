// SPDX-License-Identifier: ISC
#pragma once

#include "model/catalogue.h"
#include "model/model.h"
#include "present/headless_window.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

namespace quillmoor::testing_support {

// A model and the headless window it is shown in, as a parse needs them.
struct Session {
    model::Model model;
    present::HeadlessWindow window {model};
};

// Text helpers that name what differs, so a failed comparison says where to look.
inline std::string Where(std::string_view store, std::int64_t index, std::string_view what)
{
    return std::string(store) + " record " + std::to_string(index) + ": " + std::string(what);
}

inline bool IsFresh(const model::TelemetryRecord& record)
{
    static constexpr decltype(record.slots) kZero {};
    return record.timestamp.empty()
        && std::memcmp(record.slots.data(), kZero.data(), sizeof kZero) == 0;
}

inline bool IsFresh(const model::EbN0Record& record)
{
    return std::bit_cast<std::uint64_t>(record.value) == 0 && record.timestamp.empty();
}

// The first difference between two stores, record by record and bit by bit, or "".
inline std::string StoreDifference(std::string_view name,
    const model::RecordStore<model::TelemetryRecord>& a,
    const model::RecordStore<model::TelemetryRecord>& b)
{
    if (a.Count() != b.Count())
        return std::string(name) + " counters " + std::to_string(a.Count()) + " and "
            + std::to_string(b.Count());
    for (std::int64_t i = 0; i <= static_cast<std::int64_t>(model::kStoreCapacity); ++i) {
        const model::TelemetryRecord& x = *a.Read(i);
        const model::TelemetryRecord& y = *b.Read(i);
        if (x.timestamp != y.timestamp)
            return Where(name, i, "time stamps '" + x.timestamp + "' and '" + y.timestamp + "'");
        for (int channel = 0; channel < model::kChannelCount; ++channel) {
            const double u = x.slots[static_cast<std::size_t>(channel)];
            const double v = y.slots[static_cast<std::size_t>(channel)];
            if (std::bit_cast<std::uint64_t>(u) != std::bit_cast<std::uint64_t>(v))
                return Where(name, i,
                    "channel " + std::to_string(channel) + " holds " + std::to_string(u) + " and "
                        + std::to_string(v));
        }
    }
    return {};
}

inline std::string StoreDifference(std::string_view name,
    const model::RecordStore<model::EbN0Record>& a, const model::RecordStore<model::EbN0Record>& b)
{
    if (a.Count() != b.Count())
        return std::string(name) + " counters " + std::to_string(a.Count()) + " and "
            + std::to_string(b.Count());
    for (std::int64_t i = 0; i <= static_cast<std::int64_t>(model::kStoreCapacity); ++i) {
        const model::EbN0Record& x = *a.Read(i);
        const model::EbN0Record& y = *b.Read(i);
        if (x.timestamp != y.timestamp
            || std::bit_cast<std::uint64_t>(x.value) != std::bit_cast<std::uint64_t>(y.value))
            return Where(name, i, "differs");
    }
    return {};
}

// The first difference between two models (every record of every store, the counters and
// the working values), or "" when they are the same.
inline std::string ModelDifference(const model::Model& a, const model::Model& b)
{
    for (const std::string& difference : {StoreDifference("WOD", a.wodStore, b.wodStore),
             StoreDifference("transceiver", a.transceiverStore, b.transceiverStore),
             StoreDifference("Eb/N0", a.ebn0Store, b.ebn0Store),
             StoreDifference("beacon", a.beaconStore, b.beaconStore)}) {
        if (!difference.empty())
            return difference;
    }
    if (a.currentTimestamp != b.currentTimestamp)
        return "currentTimestamp '" + a.currentTimestamp + "' and '" + b.currentTimestamp + "'";
    if (a.currentSection != b.currentSection)
        return "currentSection '" + a.currentSection + "' and '" + b.currentSection + "'";
    return {};
}

// The first difference between what two headless windows were given, or "".
inline std::string WindowDifference(
    const present::HeadlessWindow& a, const present::HeadlessWindow& b)
{
    if (a.Hexdump() != b.Hexdump())
        return "hexdumps of " + std::to_string(a.Hexdump().size()) + " and "
            + std::to_string(b.Hexdump().size()) + " characters differ";
    if (a.message != b.message)
        return "messages '" + a.message + "' and '" + b.message + "'";
    if (a.counterText != b.counterText)
        return "counters '" + a.counterText + "' and '" + b.counterText + "'";
    if (a.navigator.position() != b.navigator.position()
        || a.navigator.maximum() != b.navigator.maximum())
        return "record navigation differs";
    if (a.selectedChannel != b.selectedChannel)
        return "selected channels " + std::to_string(a.selectedChannel) + " and "
            + std::to_string(b.selectedChannel);
    return {};
}

// What must hold of a telemetry store whatever the input: index 0 is never written, no
// record beyond the counter holds anything (so the counter never falls below the records
// stored), and only the store's own channels hold values, all of them finite.
inline std::string TelemetryStoreViolation(std::string_view name,
    const model::RecordStore<model::TelemetryRecord>& store, model::Store kind)
{
    if (!IsFresh(*store.Read(0)))
        return Where(name, 0, "written");
    const auto channels = model::Catalogue();
    const std::int64_t used = static_cast<std::int64_t>(store.Stored());
    for (std::int64_t i = 1; i <= static_cast<std::int64_t>(model::kStoreCapacity); ++i) {
        const model::TelemetryRecord& record = *store.Read(i);
        if (i > used) {
            if (!IsFresh(record))
                return Where(name, i, "written beyond the counter");
            continue;
        }
        for (int channel = 0; channel < model::kChannelCount; ++channel) {
            const double value = record.slots[static_cast<std::size_t>(channel)];
            if (!std::isfinite(value))
                return Where(name, i, "channel " + std::to_string(channel) + " not finite");
            if (channels[static_cast<std::size_t>(channel)].store != kind && value != 0.0)
                return Where(name, i, "foreign channel " + std::to_string(channel) + " written");
        }
    }
    return {};
}

inline std::string ModelViolation(const model::Model& model)
{
    for (const std::string& violation :
        {TelemetryStoreViolation("WOD", model.wodStore, model::Store::kWod),
            TelemetryStoreViolation(
                "transceiver", model.transceiverStore, model::Store::kTransceiver),
            TelemetryStoreViolation("beacon", model.beaconStore, model::Store::kBeacon)}) {
        if (!violation.empty())
            return violation;
    }
    if (!IsFresh(*model.ebn0Store.Read(0)))
        return Where("Eb/N0", 0, "written");
    const std::int64_t used = static_cast<std::int64_t>(model.ebn0Store.Stored());
    for (std::int64_t i = 1; i <= static_cast<std::int64_t>(model::kStoreCapacity); ++i) {
        const model::EbN0Record& record = *model.ebn0Store.Read(i);
        if (i > used && !IsFresh(record))
            return Where("Eb/N0", i, "written beyond the counter");
        if (!std::isfinite(record.value))
            return Where("Eb/N0", i, "not finite");
    }
    return {};
}

// What must hold of a headless window whatever the input: the selected channel is one of the
// catalogue's.
inline std::string WindowViolation(const present::HeadlessWindow& window)
{
    if (window.selectedChannel < 0 || window.selectedChannel >= model::kChannelCount)
        return "selected channel " + std::to_string(window.selectedChannel);
    return {};
}

} // namespace quillmoor::testing_support
