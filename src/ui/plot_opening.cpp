// SPDX-License-Identifier: ISC
#include "ui/plot_opening.h"

#include "model/catalogue.h"

namespace quillmoor::ui {
namespace {

bool HasReadings(present::PlotSource& source, int channel, const present::TimeSpan& span)
{
    return channel >= 0 && channel < model::kChannelCount
        && !source.Load(channel, span.fromMs, span.toMs).empty();
}

// The channels the user asked for (the remembered ones, else the selected one) that have
// readings in `span`; with `any`, else the first channel that has.
std::vector<int> ChannelsWithReadings(present::PlotSource& source, int selected,
    const std::vector<int>& remembered, const present::TimeSpan& span, bool any)
{
    if (!any) {
        std::vector<int> kept;
        for (const int channel : remembered) {
            if (HasReadings(source, channel, span))
                kept.push_back(channel);
        }
        if (kept.empty() && HasReadings(source, selected, span))
            kept.push_back(selected);
        return kept;
    }
    for (int channel = 0; channel < model::kChannelCount; ++channel) {
        if (HasReadings(source, channel, span))
            return {channel};
    }
    return {};
}

} // namespace

PlotOpening ChoosePlotOpening(
    present::PlotSource& source, int selected, const std::vector<int>& remembered)
{
    return ChoosePlotOpening(source, source.PassSpan(), selected, remembered);
}

PlotOpening ChoosePlotOpening(present::PlotSource& source,
    const std::optional<present::TimeSpan>& pass, int selected, const std::vector<int>& remembered)
{
    // The channels asked for come before the pass: they are shown over all readings rather
    // than replaced by others of the pass.
    const std::optional<present::TimeSpan> all = source.Span();
    for (const bool any : {false, true}) {
        if (pass) {
            PlotOpening opening {
                true, ChannelsWithReadings(source, selected, remembered, *pass, any)};
            if (!opening.channels.empty())
                return opening;
        }
        if (all) {
            PlotOpening opening {
                false, ChannelsWithReadings(source, selected, remembered, *all, any)};
            if (!opening.channels.empty())
                return opening;
        }
    }
    return {};
}

} // namespace quillmoor::ui
