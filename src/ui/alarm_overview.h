// SPDX-License-Identifier: ISC
#pragma once

#include "model/model.h"
#include "settings/limits.h"

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <array>
#include <string>
#include <vector>

class QAction;
class QIcon;
class QTabWidget;
class QTreeWidget;

namespace quillmoor::ui {

class ChannelPanel;
class StatusLine;

// A value out of one of its channel's ranges, at the record the panel shows.
struct AlarmEntry {
    int channel = 0;
    double value = 0.0;
    std::string text; // the value as its box shows it
    settings::Level level = settings::Level::kNormal;
    settings::Range range; // the range the value left
    std::string timestamp; // the record's own time stamp, as its store holds it
    std::vector<std::string> stations; // the stations that received it, when known
};

// Every value at record `position` of its channel's store that lies outside a range of
// `limits`: alarms first, then warnings, each in channel order. Only records a store holds
// count, as on the panel: the zeros of an empty store were never received.
std::vector<AlarmEntry> CollectAlarms(
    const model::Model& model, const settings::Limits& limits, int position);

// The worst level on each channel tab (the Eb/N0 channel sits on none).
std::array<settings::Level, 4> TabLevels(const std::vector<AlarmEntry>& alarms);

// The mark of a level: a red octagon for an alarm, an amber triangle for a warning, each with
// an exclamation mark, so the two differ in shape as well as in colour; nothing when normal.
QIcon LevelIcon(settings::Level level);

// The "Alarms" window: one row per value out of range, with its channel, value, the range it
// left, its level, the record's time and its stations. A click on a row asks for the channel.
class AlarmsWindow : public QWidget {
    Q_OBJECT
public:
    explicit AlarmsWindow(QWidget* parent = nullptr);
    void SetAlarms(const model::Model& model, const std::vector<AlarmEntry>& alarms);
    QTreeWidget& list() { return *list_; }

Q_SIGNALS:
    void channelChosen(int channel);

private:
    QTreeWidget* list_ = nullptr;
};

// Shows at a glance where values are out of range: a mark on each channel tab that holds one,
// an indicator at the status line's end, and the Alarms window, all following the panel's record
// as it moves and as records arrive.
class AlarmOverview : public QObject {
    Q_OBJECT
public:
    AlarmOverview(const model::Model& model, ChannelPanel& panel, QTabWidget& tabs,
        StatusLine& status, QWidget* window);

    // Reads the levels at the panel's record again; the panel calls for it after each refresh.
    void Refresh();
    // Shows the Alarms window, creating it when there is none.
    void ShowList();

    const std::vector<AlarmEntry>& alarms() const { return alarms_; }
    AlarmsWindow* listWindow() const { return list_; }
    QAction* indicator() const { return indicator_; }

private:
    void ChooseChannel(int channel);

    const model::Model& model_;
    ChannelPanel& panel_;
    QTabWidget& tabs_;
    QWidget* window_;
    QAction* indicator_ = nullptr;
    QPointer<AlarmsWindow> list_;
    std::vector<AlarmEntry> alarms_;
};

} // namespace quillmoor::ui
