// SPDX-License-Identifier: ISC
#pragma once

#include "model/record_store.h"

#include <string>
#include <vector>

namespace quillmoor {

// What the trend chart plots for one channel: a row per record of the channel's store.
struct ChartData {
    std::string caption; // the chart frame's caption: "caption (unit)" or "caption"
    std::vector<double> values; // row i + 1 is values[i]
    std::vector<std::string> labels; // one per row
    int labelStep
        = 0; // 0: automatic labelling (40 rows or fewer); else a tick and label every d rows
};

ChartData BuildChartData(const Model& model, int channel);

} // namespace quillmoor
