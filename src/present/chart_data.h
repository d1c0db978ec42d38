// SPDX-License-Identifier: ISC
#pragma once

#include "model/catalogue.h"
#include "model/model.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quillmoor::present {

// What the trend chart plots for one channel: a row per record of the channel's store.
struct ChartData {
    // The chart frame's caption: "caption (unit)" or "caption".
    std::string caption;
    // The channel's unit (possibly empty) and display format, for the value under the pointer.
    std::string unit;
    model::Format format = model::Format::kGeneral;
    // Row i + 1 is values[i], labelled labels[i].
    std::vector<double> values;
    std::vector<std::string> labels;
    // 0: automatic labelling (40 rows or fewer); else a tick and a label every d rows.
    int labelStep = 0;
    // The store's counter; above 1000 only the first 1000 rows exist.
    std::uint64_t recordCount = 0;
};

// The chart of `channel` over every stored record of its store. Rows follow the store's
// counter; a counter above 1000 (and so any counter beyond the 32767 a row count could
// hold) gives the 1000 records the store keeps. A channel outside 0..162 gives no rows.
ChartData BuildChartData(const model::Model& model, int channel);

// The row-axis label step for `rows` rows: 0 (automatic) up to 40 rows, else rows / 40
// rounded to the nearest integer with ties to the even one.
int ChartLabelStep(std::int64_t rows);

// The label of a row from its record's time stamp: characters 12 to 19 (the time of day of
// "yyyy-mm-dd hh:mm:ss"), whole Eb/N0 stamps below 11 characters, whole beacon stamps.
std::string ChartRowLabel(model::Store store, const std::string& timestamp);

} // namespace quillmoor::present
