// SPDX-License-Identifier: ISC
#include "ui/history_plot_source.h"

#include "history/history_query.h"
#include "model/catalogue.h"

namespace quillmoor::ui {

// db_ answers the whole-mission queries; memory_ reads the records in memory for the pass span and
// record times, with ownStation for the records that name no station.
HistoryPlotSource::HistoryPlotSource(std::unique_ptr<history::History> db,
    const model::Model& records, std::function<std::string()> ownStation)
    : db_(std::move(db))
    , memory_(records, std::move(ownStation))
{
}

// The SQLite handle is wrapped in a FileHistory and handed to the general constructor.
HistoryPlotSource::HistoryPlotSource(std::unique_ptr<history::HistoryDb> db,
    const model::Model& records, std::function<std::string()> ownStation)
    : HistoryPlotSource(
        std::unique_ptr<history::History>(std::make_unique<history::FileHistory>(std::move(db))),
        records, std::move(ownStation))
{
}

std::vector<present::PlotPoint> HistoryPlotSource::Load(
    int channel, std::int64_t fromMs, std::int64_t toMs)
{
    // The query runs for any channel; only a channel inside the catalogue is remembered for
    // AtReadTime.
    const std::vector<history::SeriesPoint> found = db_->QueryChannel(channel, fromMs, toMs);
    if (channel >= 0 && channel < model::kChannelCount) {
        // Keyed by store, so channels that share a store share one entry and one count.
        ReadTimeCount& loaded
            = loaded_[model::Catalogue()[static_cast<std::size_t>(channel)].store];
        // A new span or number of readings drops the count; a second Load over the same span that
        // again finds, say, 50 readings keeps it.
        if (loaded.fromMs != fromMs || loaded.toMs != toMs || loaded.readings != found.size())
            loaded = {fromMs, toMs, found.size(), std::nullopt};
    }
    std::vector<present::PlotPoint> points;
    points.reserve(found.size());
    // Each point keeps its time, value, store and station id.
    for (const history::SeriesPoint& point : found)
        points.push_back({point.utcMs, point.value, point.store, point.stationId});
    return points;
}

std::size_t HistoryPlotSource::AtReadTime(int channel)
{
    if (channel < 0 || channel >= model::kChannelCount)
        return 0;
    const model::Store store = model::Catalogue()[static_cast<std::size_t>(channel)].store;
    const auto known = loaded_.find(store);
    // No Load of this store yet: there is no span to count over.
    if (known == loaded_.end())
        return 0;
    ReadTimeCount& loaded = known->second;
    // Asked for once per entry; a read that fails stores 0, which stands until a Load changes the
    // entry.
    if (!loaded.count) {
        // A history that cannot be read now counts none; the readings say the rest.
        loaded.count = db_->CountAtReadTime(store, loaded.fromMs, loaded.toMs).value_or(0);
    }
    return *loaded.count;
}

std::optional<present::TimeSpan> HistoryPlotSource::Span()
{
    // The span of all the history holds, not the pass's.
    const std::optional<std::pair<std::int64_t, std::int64_t>> span = db_->TimeSpan();
    if (!span)
        return std::nullopt;
    return present::TimeSpan {span->first, span->second};
}

std::string HistoryPlotSource::StationName(std::int32_t stationId)
{
    const auto known = stationNames_.find(stationId);
    if (known != stationNames_.end())
        return known->second;
    // The first answer for an id is kept, whatever it is, and given on every later move of the
    // pointer.
    return stationNames_[stationId] = db_->StationName(stationId);
}

ChosenPlotSource ChoosePlotSource(const std::string& historyPath, const std::string& refusal,
    const model::Model& records, std::function<std::string()> ownStation)
{
    ChosenPlotSource chosen;
    std::string where;
    std::string error;
    // With no path, the records in memory are used at once and the sentence says no history is
    // kept.
    if (!historyPath.empty()) {
        // A history the window may not write (another user's shared one) is still read.
        if (std::unique_ptr<history::History> db
            = history::OpenHistory(historyPath, history::HistoryDb::Access::kReadOnly, &error)) {
            where = db->where();
            // ownStation is moved here or in the fallback below, never both: the fallback runs
            // only when no source was made.
            chosen.source = std::make_unique<HistoryPlotSource>(
                std::move(db), records, std::move(ownStation));
            chosen.history = true;
        }
    }
    if (!chosen.source)
        chosen.source = std::make_unique<present::ModelPlotSource>(records, std::move(ownStation));
    // `where` stays empty when the open failed, so PlotOrigin takes `error` as the reason.
    chosen.origin = PlotOrigin(historyPath, where, error, refusal);
    return chosen;
}

std::string PlotOrigin(const std::string& historyPath, const std::string& where,
    const std::string& readError, const std::string& refusal)
{
    if (!where.empty()) {
        std::string origin = "Readings of every pass, from the history " + where;
        // Example: a history opened for reading while the window was refused writing gives the
        // read-only sentence with the refusal after it.
        if (!refusal.empty())
            origin += ", read only: what the window reads is not kept there. " + refusal;
        return origin;
    }
    std::string why = refusal;
    // A refusal wins over the read error.
    if (!historyPath.empty() && refusal.empty())
        why = "The history cannot be read: " + readError;
    return why.empty() ? "Readings of the records in memory (no history kept)"
                       : "Readings of the records in memory only. " + why;
}

std::unique_ptr<present::PlotSource> HistoryOnlySource(std::unique_ptr<history::History> db)
{
    // Never written: the same empty records for every thread.
    static const model::Model noRecords;
    // The memory side reads this shared empty model, so the pass span and record times come from
    // no records.
    return std::make_unique<HistoryPlotSource>(std::move(db), noRecords);
}

} // namespace quillmoor::ui
