// SPDX-License-Identifier: ISC
#pragma once

#include "present/plot_source.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quillmoor::ui {

// The choices of the plot's range picker, in its order.
enum class PlotRange { kThisPass, kLast24Hours, kAll, kFromTo };

// The readings the plot asks for: its channels over one range.
struct PlotRequest {
    PlotRange range = PlotRange::kThisPass;
    present::TimeSpan fromTo; // the span of kFromTo
    // The pass the window holds in memory (the span of kThisPass), found by the window: the
    // records in memory are read on its thread only.
    std::optional<present::TimeSpan> pass;
    std::vector<int> channels;
    // Whether the names of the stations the readings name come with them, for a source that
    // the window may not ask.
    bool stationNames = false;
};

// What a request read.
struct PlotReadings {
    std::optional<present::TimeSpan> span; // nothing when no reading has a time
    std::vector<std::vector<present::PlotPoint>> points; // one per channel asked for
    std::size_t undated = 0; // each store counted once
    std::size_t atReadTime = 0;
    std::map<std::int32_t, std::string> stationNames; // when asked for
};

// Reads `request` from `source`, on whichever thread uses the source; the source's PassSpan
// is never asked (the request gives it).
PlotReadings ReadPlot(present::PlotSource& source, const PlotRequest& request);

} // namespace quillmoor::ui
