// SPDX-License-Identifier: ISC
#include "ui/plot_reading.h"

#include "model/catalogue.h"
#include "present/plot_axes.h"

#include <set>

namespace quillmoor::ui {
namespace {

std::optional<present::TimeSpan> RangeSpan(present::PlotSource& source, const PlotRequest& request)
{
    switch (request.range) {
    case PlotRange::kThisPass:
        return request.pass;
    case PlotRange::kLast24Hours: {
        // The day up to the newest reading: a live pass ends now, an archive at its last pass.
        const std::optional<present::TimeSpan> all = source.Span();
        if (!all)
            return std::nullopt;
        return present::TimeSpan {all->toMs - present::kMsPerDay, all->toMs};
    }
    case PlotRange::kAll:
        return source.Span();
    case PlotRange::kFromTo:
        return request.fromTo;
    }
    return std::nullopt;
}

} // namespace

PlotReadings ReadPlot(present::PlotSource& source, const PlotRequest& request)
{
    PlotReadings readings;
    readings.span = RangeSpan(source, request);
    readings.points.resize(request.channels.size());
    if (!readings.span)
        return readings;
    // Channels of one store lack the same records: each store's count is said once.
    std::set<model::Store> counted;
    std::set<std::int32_t> stations;
    for (std::size_t i = 0; i < request.channels.size(); ++i) {
        const int channel = request.channels[i];
        if (channel < 0 || channel >= model::kChannelCount)
            continue;
        readings.points[i] = source.Load(channel, readings.span->fromMs, readings.span->toMs);
        if (counted.insert(model::Catalogue()[static_cast<std::size_t>(channel)].store).second) {
            readings.undated += source.Undated(channel);
            readings.atReadTime += source.AtReadTime(channel);
        }
        if (request.stationNames) {
            // A pass's readings come mostly from one station after another.
            std::optional<std::int32_t> last;
            for (const present::PlotPoint& point : readings.points[i]) {
                if (point.stationId != last)
                    stations.insert(point.stationId);
                last = point.stationId;
            }
        }
    }
    for (const std::int32_t station : stations)
        readings.stationNames.emplace(station, source.StationName(station));
    return readings;
}

} // namespace quillmoor::ui
