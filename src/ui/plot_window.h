// SPDX-License-Identifier: ISC
#pragma once

#include "present/plot_source.h"
#include "settings/limits.h"
#include "ui/plot_settings.h"

#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QComboBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

namespace quillmoor::ui {

class PlotWidget;

// Asks where to save an export: the chosen path, or empty when the user cancelled.
using SaveChooser = std::function<QString(
    QWidget* parent, const QString& caption, const QString& suggestedName, const QString& filter)>;

// The plot window: channels chosen from the catalogue drawn over UTC time, a range picker,
// "Reset", the hover readout, and exports of the visible readings as CSV and of the plot as
// PNG and SVG. It reads its readings only through a PlotSource, so the records in memory and
// the history of every pass look the same to it.
class PlotWindow : public QWidget {
    Q_OBJECT

public:
    // The choices of the range picker, in its order.
    enum class Range { kThisPass, kLast24Hours, kAll, kFromTo };

    explicit PlotWindow(std::unique_ptr<present::PlotSource> source, QWidget* parent = nullptr);
    ~PlotWindow() override;

    // Plots these channels, in this order (those beyond a second unit are left out).
    void SetChannels(const std::vector<int>& channels);
    // Adds or removes one channel, as ticking its box does. Returns whether it is plotted.
    bool ShowChannel(int channel, bool shown);
    const std::vector<int>& channels() const { return channels_; }

    // Picks a range and loads the channels' readings over it. For kFromTo, `fromMs` and
    // `toMs` give the span; otherwise the edits show the span chosen.
    void SetRange(Range range, std::int64_t fromMs = 0, std::int64_t toMs = 0);
    Range range() const { return range_; }

    // Loads the readings again, as after new records arrived; a view the user zoomed stays.
    void Reload();

    // The exports; the status line says what was written or why not. Each file is written
    // whole or not at all, beside its name and renamed into place: a symbolic link at the
    // name is replaced, never followed.
    bool ExportCsv(const QString& path);
    bool ExportPng(const QString& path);
    bool ExportSvg(const QString& path);
    void SetSaveChooser(SaveChooser chooser) { chooseSave_ = std::move(chooser); }

    // What the window would keep for the next run, and whether it keeps it when it is hidden
    // or closed.
    PlotMemory Memory() const;
    void SetRemembered(bool remembered) { remembered_ = remembered; }
    QString crosshairText() const;

    // The station's limits, drawn on each channel's trace as on the trend chart.
    void SetLimits(const settings::Limits& limits);

    // Says where the readings come from: the history of every pass, or the records in memory
    // and why.
    void SetOrigin(const QString& text);
    QString originText() const;

    PlotWidget& plot() { return *plot_; }
    QString statusText() const;
    QString readoutText() const;

public Q_SLOTS:
    // The source's readings changed: reload soon (once for a burst of changes) if shown.
    void SourceChanged();
    // The main window moved to record `position`: mark its time.
    void SetCurrentRecord(int position);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void BuildChannelList(QWidget* parent);
    void OnItemChanged(QTreeWidgetItem* item, int column);
    void OnFilterChanged(const QString& text);
    void OnRangePicked(int index);
    void OnFromToEdited();
    void Export(const QString& caption, const QString& suggested, const QString& filter,
        bool (PlotWindow::*write)(const QString&));
    std::optional<present::TimeSpan> RangeSpan() const;
    void LoadTraces(bool fit);
    void UpdateMarker();
    // The From and To edits show the time axis's span.
    void SyncEdits();
    void ShowStatus(const QString& text, bool failure = false);
    // Says that `path` was saved, or why not (`failure`); true when it was.
    bool Saved(const QString& path, const QString& failure);
    QColor FreeColour() const;

    std::unique_ptr<present::PlotSource> source_;
    std::vector<int> channels_;
    std::vector<QColor> colours_; // one per channel, kept while it is plotted
    settings::Limits limits_;
    Range range_ = Range::kThisPass;
    std::int64_t fromToFromMs_ = 0;
    std::int64_t fromToToMs_ = 0;
    int currentPosition_ = 0;
    bool reloadPending_ = false;
    // The span loaded last, to tell a view the user zoomed from one that shows it all.
    double loadedFromMs_ = 0.0;
    double loadedToMs_ = 0.0;

    PlotWidget* plot_ = nullptr;
    QTreeWidget* channelList_ = nullptr;
    QLineEdit* filter_ = nullptr;
    QComboBox* rangeBox_ = nullptr;
    QDateTimeEdit* fromEdit_ = nullptr;
    QDateTimeEdit* toEdit_ = nullptr;
    QLabel* readout_ = nullptr;
    QLabel* crosshair_ = nullptr;
    QLabel* status_ = nullptr;
    bool remembered_ = false;
    QLabel* origin_ = nullptr;
    QTimer* reloadTimer_ = nullptr;
    SaveChooser chooseSave_;
    bool updatingList_ = false;
};

} // namespace quillmoor::ui
