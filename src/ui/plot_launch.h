// SPDX-License-Identifier: ISC
#pragma once

#include "model/model.h"

#include <QRect>

class QScrollBar;
class QWidget;

namespace quillmoor::ui {

class ChannelPanel;
class HistoryKeeper;
class PlotWindow;

// Makes the plot window for the main window: on the history when the window keeps one, else
// on the records in memory; wired to new records, the scroll bar's record and the limits; on
// the channels and range of the last run when they hold readings, else on the range that holds
// them and the selected channel (or the first with readings); sized to fit `available`.
PlotWindow* CreatePlotWindow(HistoryKeeper& history, const model::Model& model, ChannelPanel& panel,
    QScrollBar& scrollBar, const QRect& available, QWidget* parent);

} // namespace quillmoor::ui
