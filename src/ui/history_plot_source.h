// SPDX-License-Identifier: ISC
#pragma once

#include "history/history.h"
#include "model/model.h"
#include "present/plot_source.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace quillmoor::ui {

// The history of every pass as the plot's source. Readings come from the history file through
// a read-only connection of the plot's own (the writer thread keeps its own), so "All" and
// "Last 24 h" span the whole mission; "this pass" and the main window's current record are
// those of the records in memory, whose readings the history holds too once written.
class HistoryPlotSource : public present::PlotSource {
public:
    HistoryPlotSource(std::unique_ptr<history::History> db, const model::Model& records,
        std::function<std::string()> ownStation = {});
    // The same for an SQLite history file.
    HistoryPlotSource(std::unique_ptr<history::HistoryDb> db, const model::Model& records,
        std::function<std::string()> ownStation = {});

    std::vector<present::PlotPoint> Load(
        int channel, std::int64_t fromMs, std::int64_t toMs) override;
    std::optional<present::TimeSpan> Span() override;
    std::optional<present::TimeSpan> PassSpan() override { return memory_.Span(); }
    std::string StationName(std::int32_t stationId) override;
    // Counted over the span of the last Load of the channel's store. A history file reads whole
    // records to tell them (about 20 times the time of a Load; a server counts them itself), so
    // a count stands until the span or the number of the store's readings in it changes.
    std::size_t AtReadTime(int channel) override;
    std::optional<std::int64_t> RecordTime(int channel, std::int64_t position) override
    {
        return memory_.RecordTime(channel, position);
    }

private:
    std::unique_ptr<history::History> db_;
    present::ModelPlotSource memory_;
    // Names asked for already: the readout asks for one on every move of the pointer.
    std::map<std::int32_t, std::string> stationNames_;
    // What the last Load of a store found (its span and how many readings), and the records
    // at their read time counted for it.
    struct ReadTimeCount {
        std::int64_t fromMs = 0;
        std::int64_t toMs = 0;
        std::size_t readings = 0;
        std::optional<std::size_t> count; // nothing until asked for this load
    };
    std::map<model::Store, ReadTimeCount> loaded_;
};

// The plot's source and the sentence that says where its readings come from.
struct ChosenPlotSource {
    std::unique_ptr<present::PlotSource> source;
    std::string origin;
    bool history = false;
};

// The history at `historyPath` when it opens for reading, also when the window may not write it
// (`refusal`, the window's sentence on why it keeps no history, then says so); else the records
// in memory, and why: `refusal`, the failure to open the file for reading, or no history asked
// for ("" path, --no-history). `ownStation` names the station this program runs at, for the
// records in memory that name none.
ChosenPlotSource ChoosePlotSource(const std::string& historyPath, const std::string& refusal,
    const model::Model& records, std::function<std::string()> ownStation = {});

// The sentence that says where the plot's readings come from, as ChoosePlotSource gives it:
// `where` names the history at `historyPath` as it opened for reading, "" when it did not
// (`readError` then says why).
std::string PlotOrigin(const std::string& historyPath, const std::string& where,
    const std::string& readError, const std::string& refusal);

// The history alone as the plot's source, for a thread of its own: the records in memory are
// the window's and read on its thread, so the pass and the main window's record are none here.
std::unique_ptr<present::PlotSource> HistoryOnlySource(std::unique_ptr<history::History> db);

} // namespace quillmoor::ui
