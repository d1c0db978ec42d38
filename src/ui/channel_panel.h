// SPDX-License-Identifier: ISC
#pragma once

#include "model/catalogue.h"
#include "model/model.h"
#include "present/navigator.h"
#include "settings/limits.h"
#include "ui/value_box.h"

#include <QObject>
#include <array>
#include <cstdint>

class QLabel;
class QLineEdit;
class QRadioButton;
class QScrollBar;
class QWidget;

namespace quillmoor::ui {

// The channel panel: for every channel a selector Option1(i), a value box Text1(i) and a unit
// label Label1(i), with the record scroll bar HScroll1, the counter Text2 and the time-stamp
// label Label2. One position addresses all four stores; the range and position live in a
// RecordNavigator, so an empty store can read "#1 / 0", which a scroll bar cannot hold.
//
// Refreshes can be batched: while a batch is open, the scroll bar, the counter text, the value
// boxes and the chart are only marked stale and are brought up to date once, when the batch closes
// or the window gets a yield. Since they only ever show the latest state, the result is what a
// refresh after every step would have left.
class ChannelPanel : public QObject, public model::CaptionSink {
    Q_OBJECT
public:
    // Creates the 163 channel widgets: channels of tab t on `tabCanvases[t]`, the Eb/N0
    // channel on `client`. The navigation widgets are the window's.
    ChannelPanel(model::Model& model, const std::array<QWidget*, 4>& tabCanvases, QWidget* client,
        QScrollBar* scrollBar, QLineEdit* counter, QLabel* timestamp);

    void SetCaption(int channel, std::string_view caption) override;
    void SetUnit(int channel, std::string_view unit) override;

    // Empties every value box.
    void ClearValues();

    // Back to the start-up state: no channel highlighted or switched on, channel 0 the chart's,
    // the scroll bar at 1 of its full range, counter, value boxes and time stamp empty.
    void Reset();

    // Selects channel k: highlights its value box, switches every other selector off (a click
    // has already switched k's own on; a selection by the parser or the beacon decoder leaves
    // it as it was), sets the range from k's store, rewrites the counter, fills the panel at
    // the current position and asks for k's chart.
    void SelectChannel(int channel);

    // Sets the maximum from a store counter (above 32767 nothing changes). When a smaller
    // maximum moves the position, the panel is refreshed as for a move of the scroll bar.
    void SetScrollMaximum(std::uint64_t count);

    // "#position / maximum" into Text2.
    void ShowRecordCounter();

    // Every value box and Label2 from the records at the current position.
    void ShowRecord();

    // The limits the value boxes are coloured by: amber outside the warning range, red outside
    // the alarm range, for a record that a store holds. The ranges go into each box's tooltip.
    void SetLimits(settings::Limits limits);
    const settings::Limits& limits() const { return limits_; }
    // Where the value shown in a channel's box stands.
    settings::Level level(int channel) const { return levels_[Index(channel)]; }
    // The background of a value box: white, light yellow for the selected channel, amber for
    // a warning and red for an alarm (a selected box out of range keeps its level's colour
    // and shows its value in bold).
    static QColor Background(settings::Level level, bool selected);

    void BeginBatch();
    void EndBatch();
    // Brings stale parts up to date now, even inside a batch.
    void Flush();
    // Lets user events handled during a yield act at once; returns the depth to restore.
    int SuspendBatch();
    void ResumeBatch(int depth);

    const present::RecordNavigator& navigator() const { return navigator_; }
    // The channel last selected, which the chart shows.
    int selectedChannel() const { return selectedChannel_; }
    QRadioButton* option(int channel) const { return options_[Index(channel)]; }
    ValueBox* valueBox(int channel) const { return values_[Index(channel)]; }
    QLabel* unitLabel(int channel) const { return units_[Index(channel)]; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

Q_SIGNALS:
    // DrawChart for a channel: emitted by every selection (once per batch).
    void chartRequested(int channel);
    // "Limits…" was chosen in a value box's context menu.
    void limitsRequested(int channel);
    // The value boxes show the records at `position` now.
    void recordShown(int position);
    // The levels of the values shown were worked out again (a new record, new limits).
    void levelsWritten();
    // The limits changed.
    void limitsChanged();

private:
    static std::size_t Index(int channel) { return static_cast<std::size_t>(channel); }
    void CreateChannel(int channel, QWidget* parent);
    void OnScrollBarMoved(int position);
    void OnSelectorClicked(int channel);
    void Highlight(int channel);
    void Colour(int channel);
    void WriteLevels(int position);
    void SyncScrollBar();
    void WriteCounter();
    void WriteRecord();
    void RequestChart();

    model::Model& model_;
    QScrollBar* scrollBar_;
    QLineEdit* counter_;
    QLabel* timestamp_;
    present::RecordNavigator navigator_;
    char decimalSeparator_ = '.';
    int selectedChannel_ = 0; // the channel the chart shows
    int highlighted_ = -1;
    int checkedSelectors_ = 0; // how many selectors are switched on

    std::array<QRadioButton*, model::kChannelCount> options_ {};
    std::array<ValueBox*, model::kChannelCount> values_ {};
    std::array<QLabel*, model::kChannelCount> units_ {};
    settings::Limits limits_ {model::kChannelCount};
    std::array<settings::Level, model::kChannelCount> levels_ {};

    int batchDepth_ = 0;
    bool scrollBarStale_ = false;
    bool counterStale_ = false;
    bool recordStale_ = false;
    bool chartStale_ = false;
};

} // namespace quillmoor::ui
