// SPDX-License-Identifier: ISC
#pragma once

#include "model/model.h"

#include <QString>
#include <cstddef>
#include <cstdint>

namespace quillmoor::ui {

// How many records of each kind the stores have counted, and the frames captured.
struct LoadCounts {
    std::uint64_t wod = 0;
    std::uint64_t transceiver = 0;
    std::uint64_t ebn0 = 0;
    std::uint64_t beacons = 0;
    std::size_t frames = 0;

    static LoadCounts Of(const model::Model& model);
    // Whether anything at all came since `before`.
    bool GrewFrom(const LoadCounts& before) const;
    // Whether beacons came since `before`, and nothing else.
    bool OnlyBeaconsSince(const LoadCounts& before) const;
};

// What was read since `before`, kind by kind, for the status line: "867 beacons from 26
// stations, 12 WOD records, 3 transceiver records, 40 Eb/N0 readings, 29 frames". The stations
// are those the new beacon records the stores hold name. Empty when nothing came.
QString LoadSummaryText(const model::Model& model, const LoadCounts& before);

} // namespace quillmoor::ui
