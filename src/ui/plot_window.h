// SPDX-License-Identifier: ISC
#pragma once

#include "present/plot_source.h"
#include "settings/limits.h"
#include "ui/plot_reader.h"
#include "ui/plot_reading.h"
#include "ui/plot_settings.h"

#include <QString>
#include <QWidget>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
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
// the history of every pass look the same to it. The history is read through a PlotReader of
// its own thread: while it reads, the window stays live and says so, and what a newer request
// asks for is shown rather than what an older one found.
class PlotWindow : public QWidget {
    Q_OBJECT

public:
    // The choices of the range picker, in its order.
    using Range = PlotRange;

    // Reads `source` on the window's thread.
    explicit PlotWindow(std::unique_ptr<present::PlotSource> source, QWidget* parent = nullptr);
    // Reads through `reader`; `memory` gives the pass in memory and the main window's record,
    // which are read on the window's thread.
    PlotWindow(std::unique_ptr<present::PlotSource> memory, std::unique_ptr<PlotReader> reader,
        QWidget* parent = nullptr);
    ~PlotWindow() override;

    // Reads the source of the window's thread from now on (the records in memory, once the
    // history could not be opened), and loads the readings again. What the reader before was
    // reading is dropped.
    void ReadSourceHere();
    // Runs `task` through the reader, after the readings asked for so far; its delivery
    // counts as a reading under way until it is told.
    void Post(PlotReader::Task task);
    // Something the readings wait for besides the reader (what the main window read being
    // written to the history) begins or ends: it counts as reading.
    void BeginWaiting();
    void EndWaiting();
    // Whether readings are being read, or waited for.
    bool reading() const { return underWay_ + waiting_ > 0; }
    // Runs `then` once every reading asked for so far is shown: at once when none is under way.
    void WhenRead(std::function<void()> then);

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
    // Asks for the channels' readings over the range; `fit` fits the view to them once shown.
    void LoadTraces(bool fit);
    // Shows what request `generation` read, unless a newer one asks for another view since.
    void ShowReadings(std::uint64_t generation, const PlotRequest& request, PlotReadings readings);
    // One delivery told: a reading under way the less.
    void Told();
    // Nothing read or waited for any more: the status line leaves its "reading", and what
    // waited for the readings runs.
    void Settle();
    std::string StationName(std::int32_t stationId);
    void UpdateMarker();
    // The From and To edits show the time axis's span.
    void SyncEdits();
    void ShowStatus(const QString& text, bool failure = false);
    // Says that `path` was saved, or why not (`failure`); true when it was.
    bool Saved(const QString& path, const QString& failure);
    QColor FreeColour() const;

    std::unique_ptr<present::PlotSource> source_;
    std::unique_ptr<PlotReader> reader_;
    // The newest request, which the reader's thread reads while an older one is skipped.
    std::shared_ptr<std::atomic<std::uint64_t>> newest_
        = std::make_shared<std::atomic<std::uint64_t>>(0);
    int underWay_ = 0;
    int waiting_ = 0;
    bool fitPending_ = false;
    std::vector<std::function<void()>> whenRead_;
    // The names of the stations the history's readings name, which came with them.
    std::map<std::int32_t, std::string> stationNames_;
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
