// SPDX-License-Identifier: ISC
#pragma once

#include "present/plot_axes.h"

#include <QSize>
#include <QString>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace quillmoor::ui {

// What the plot window keeps from one run to the next: its channels, range (with the span of
// From–to), the value axes a user set, and its size. Kept with QSettings in the user's config
// folder ($XDG_CONFIG_HOME/quillmoor/plot.ini).
struct PlotMemory {
    std::vector<int> channels;
    std::optional<int> range; // a PlotWindow::Range
    std::int64_t fromMs = 0;
    std::int64_t toMs = 0;
    std::array<std::optional<present::ValueSpan>, 2> axes; // a set value axis, else following
    QSize size;
    bool empty() const { return channels.empty() && !range && !size.isValid(); }
};

PlotMemory LoadPlotMemory();
void SavePlotMemory(const PlotMemory& memory);
// The file it is kept in.
QString PlotMemoryPath();

} // namespace quillmoor::ui
