// SPDX-License-Identifier: ISC
#pragma once

#include "present/plot_trace.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace quillmoor::present {

// The name of a record store as the plot shows it ("WOD", "Transceiver", "Eb/N0", "Beacon").
std::string StoreName(std::int32_t store);

// A channel's caption with its unit in brackets, or its caption alone when it has none.
std::string ChannelTitle(int channel);

// The hover readout of one reading: its time, the channel's caption, the value in the
// channel's display format with its unit, the store and the station.
std::string ReadoutText(
    int channel, std::int64_t utcMs, double value, std::int32_t store, const std::string& station);

// One plotted channel and the readings to write of it.
struct CsvTrace {
    int channel = 0;
    const PlotSeries* series = nullptr;
};

// The readings of `traces` from `fromMs` to `toMs` as CSV text: a header, then one row per
// reading (channel by channel, each in time order) with its UTC time, channel number,
// caption, unit, value (every digit it has), store and station. Text cells that a
// spreadsheet would run as a formula get a leading apostrophe.
std::string VisibleCsv(const std::vector<CsvTrace>& traces, double fromMs, double toMs,
    const std::function<std::string(std::int32_t)>& stationName);

} // namespace quillmoor::present
