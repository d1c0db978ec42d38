// SPDX-License-Identifier: ISC
#pragma once

#include "settings/limits.h"

#include <QObject>
#include <QString>
#include <string>

class QWidget;

namespace quillmoor::ui {

class ChannelPanel;
class StatusLine;
class TrendChart;

// The station's limits.ini in the window: read at start-up into the panel (and the chart of
// the selected channel), edited channel by channel with the Limits… dialog and written back.
// What the panel and chart show is always what the file holds after a save.
class StationLimits : public QObject {
    Q_OBJECT
public:
    StationLimits(std::string path, ChannelPanel& panel, TrendChart& chart, StatusLine& status,
        QWidget* window);

    // Reads the file again; its bad lines, or why it cannot be read, go to the status line.
    void Load();
    // Shows the dialog of a channel's ranges; OK saves them.
    void Edit(int channel);
    // Writes a channel's ranges into the file and loads it. Returns false, with the reason on
    // the status line, when it cannot.
    bool Save(int channel, const settings::ChannelLimits& limits);

    const std::string& path() const { return path_; }

private:
    std::string path_;
    ChannelPanel& panel_;
    TrendChart& chart_;
    StatusLine& status_;
    QWidget* window_;
};

// Reads the station's limits file. `warning` gets what the status line should say about it
// (its bad lines, or why it cannot be read), or stays empty; a missing file is no limits and
// nothing to say.
settings::Limits LoadStationLimits(const std::string& path, QString& warning);

} // namespace quillmoor::ui
