// SPDX-License-Identifier: ISC
#pragma once

#include "model/model.h"
#include "present/plot_trace.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quillmoor::present {

// The first and last instant of a set of readings, in milliseconds since 1970 UTC.
struct TimeSpan {
    std::int64_t fromMs = 0;
    std::int64_t toMs = 0;
};

// Where the plot window gets its readings: the records in memory, or the history of every
// pass. The window knows nothing else of either.
class PlotSource {
public:
    virtual ~PlotSource() = default;

    // The readings of `channel` from `fromMs` to `toMs` (both included), in any order.
    virtual std::vector<PlotPoint> Load(int channel, std::int64_t fromMs, std::int64_t toMs) = 0;

    // The instants of the first and last reading held, or nothing when none has a time.
    virtual std::optional<TimeSpan> Span() = 0;

    // The span of the pass being received: the records the window holds now.
    virtual std::optional<TimeSpan> PassSpan() = 0;

    // The name of a station, empty when it is not known.
    virtual std::string StationName(std::int32_t stationId) = 0;

    // The instant of the record at `position` of `channel`'s store in the main window, which
    // the plot marks; nothing when that record has no time.
    virtual std::optional<std::int64_t> RecordTime(int channel, std::int64_t position) = 0;

    // How many readings of `channel` the last Load left out for want of a date and time.
    virtual std::size_t Undated(int /*channel*/) { return 0; }

    // How many readings of `channel` the last Load placed at the time the program read their
    // record, whose source gave no receive time.
    virtual std::size_t AtReadTime(int /*channel*/) { return 0; }
};

// The instants of a store's records 1..stored (element 0 is record 0, which is never
// written, and has none). A stamp with a date and time is that instant. A time of day alone
// (the ASM lines' "hh:mm:ss", the beacons' "hh:mm") takes the date of the last dated record
// before it in the same store, a day later when the clock went back past midnight; before the
// first dated record, the date of the first dated record of the store, else of the other
// stores (WOD, transceiver, Eb/N0 in turn). A stamp with neither has no instant.
std::vector<std::optional<std::int64_t>> RecordTimes(
    const model::Model& records, model::Store store);

// The records of the stores in memory as a plot source, their time stamps read as UTC.
class ModelPlotSource : public PlotSource {
public:
    // `ownStation` gives the name of the station this program runs at ("" for none), which
    // a record that names no station of its own was received by.
    explicit ModelPlotSource(
        const model::Model& records, std::function<std::string()> ownStation = {})
        : model_(records)
        , ownStation_(std::move(ownStation))
    {
    }

    std::vector<PlotPoint> Load(int channel, std::int64_t fromMs, std::int64_t toMs) override;
    std::optional<TimeSpan> Span() override;
    std::optional<TimeSpan> PassSpan() override { return Span(); }
    // The stations a record names (a frame's, a beacon report's), joined by ", "; for a
    // record that names none, the station this program runs at.
    std::string StationName(std::int32_t stationId) override;
    std::optional<std::int64_t> RecordTime(int channel, std::int64_t position) override;
    std::size_t Undated(int channel) override;

private:
    // The id of a record's stations; 0 for none.
    std::int32_t StationId(model::Store store, std::int64_t index);

    const model::Model& model_;
    std::function<std::string()> ownStation_;
    std::vector<std::string> stationNames_; // id 1 is element 0
    std::map<std::string, std::int32_t> stationIds_;
    std::vector<std::size_t> undated_ = std::vector<std::size_t>(model::kChannelCount, 0);
};

} // namespace quillmoor::present
