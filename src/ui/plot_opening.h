// SPDX-License-Identifier: ISC
#pragma once

#include "present/plot_source.h"

#include <optional>
#include <vector>

namespace quillmoor::ui {

// What the plot window shows when it opens.
struct PlotOpening {
    bool thisPass = false; // the pass being received; else all readings
    std::vector<int> channels; // empty when no channel has a reading
};

// The range that holds readings and the channels to show there: the channels of the last run
// (`remembered`) that have readings, else the selected channel if it has, in the current pass
// when it holds them, else over all readings; when none of them has any, the first channel in
// catalogue order with readings in the pass, else over all readings.
PlotOpening ChoosePlotOpening(
    present::PlotSource& source, int selected, const std::vector<int>& remembered = {});
// The same with the pass found elsewhere: for a source read on a thread of its own, while the
// records in memory are read on the window's.
PlotOpening ChoosePlotOpening(present::PlotSource& source,
    const std::optional<present::TimeSpan>& pass, int selected,
    const std::vector<int>& remembered = {});

} // namespace quillmoor::ui
