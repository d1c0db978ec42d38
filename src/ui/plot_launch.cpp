// SPDX-License-Identifier: ISC
#include "ui/plot_launch.h"

#include "ui/channel_panel.h"
#include "ui/history_keeper.h"
#include "ui/history_plot_source.h"
#include "ui/plot_opening.h"
#include "ui/plot_settings.h"
#include "ui/plot_widget.h"
#include "ui/plot_window.h"
#include "ui/window_widgets.h"

#include <QPointer>
#include <QScrollBar>
#include <algorithm>

namespace quillmoor::ui {
namespace {

bool AnyReadings(PlotWindow& plot)
{
    const std::vector<PlotWidget::Trace>& traces = plot.plot().traces();
    return std::any_of(traces.begin(), traces.end(),
        [](const PlotWidget::Trace& trace) { return !trace.series.utcMs.empty(); });
}

} // namespace

PlotWindow* CreatePlotWindow(HistoryKeeper& history, const model::Model& model, ChannelPanel& panel,
    QScrollBar& scrollBar, const QRect& available, QWidget* parent)
{
    // The records in memory that name no station were received at the one this program
    // runs at, as it is set when the plot asks.
    ChosenPlotSource chosen = ChoosePlotSource(history.path(), history.refusal().toStdString(),
        model, [keeper = QPointer<HistoryKeeper>(&history)] {
            return keeper ? keeper->station() : std::string();
        });
    if (chosen.history)
        history.Flush(); // what was read so far is in the plot from the start
    present::PlotSource& source = *chosen.source;
    auto* plot = new PlotWindow(std::move(chosen.source), parent);
    plot->SetOrigin(QString::fromLocal8Bit(chosen.origin.c_str()));
    // New records reach the plot as the history commits them, or, without a history, as
    // they reach the chart; the scroll bar moves its mark.
    if (chosen.history)
        QObject::connect(&history, &HistoryKeeper::batchWritten, plot, &PlotWindow::SourceChanged);
    else
        QObject::connect(&panel, &ChannelPanel::chartRequested, plot, &PlotWindow::SourceChanged);
    QObject::connect(&scrollBar, &QScrollBar::valueChanged, plot, &PlotWindow::SetCurrentRecord);
    plot->SetLimits(panel.limits());
    QObject::connect(&panel, &ChannelPanel::limitsChanged, plot,
        [plot, &panel] { plot->SetLimits(panel.limits()); });

    // The last run's view, where it still shows readings; else the readings there are.
    const PlotMemory memory = LoadPlotMemory();
    bool restored = false;
    if (!memory.channels.empty() && memory.range) {
        plot->SetChannels(memory.channels);
        plot->SetRange(static_cast<PlotWindow::Range>(*memory.range), memory.fromMs, memory.toMs);
        restored = AnyReadings(*plot);
    }
    if (restored) {
        for (int axis = 0; axis < 2; ++axis)
            if (memory.axes[static_cast<std::size_t>(axis)])
                plot->plot().SetValueView(axis, memory.axes[static_cast<std::size_t>(axis)]);
    } else {
        const PlotOpening opening
            = ChoosePlotOpening(source, panel.selectedChannel(), memory.channels);
        plot->SetChannels(opening.channels.empty() ? std::vector<int> {panel.selectedChannel()}
                                                   : opening.channels);
        plot->SetRange(opening.thisPass ? PlotWindow::Range::kThisPass : PlotWindow::Range::kAll);
    }
    plot->SetCurrentRecord(scrollBar.value());
    plot->SetRemembered(true);

    // Inside the screen's available area, whatever its scale.
    QSize size = memory.size.isValid() ? memory.size : plot->size();
    if (available.isValid()) {
        size = size.boundedTo(available.size() - kFrameAllowance);
        plot->setMinimumSize(plot->minimumSizeHint().boundedTo(size));
        plot->resize(size);
        plot->move(OpeningPosition(available, plot->size() + kFrameAllowance));
    } else {
        plot->resize(size);
    }
    return plot;
}

} // namespace quillmoor::ui
