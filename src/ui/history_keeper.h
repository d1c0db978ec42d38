// SPDX-License-Identifier: ISC
#pragma once

#include "history/history_writer.h"
#include "history/recorder.h"
#include "model/model.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <string>

class QTimer;

namespace quillmoor::ui {

// The window's side of the history: it taps the model for every finished record and hands
// them, a batch at a time, to a writer thread, so that opening or following a log never waits
// for the disk. The history is opened on that thread too, since a server that does not answer
// is given up on only after seconds; the records read meanwhile wait for it there. The beacon
// box is decoded whole on every change, so its records are handed over only once the box has
// been still for a moment (a line half typed is no record).
class HistoryKeeper : public QObject {
    Q_OBJECT
public:
    // Opens the history at `path` on the writer's thread; "" keeps none. `showFailure` puts a
    // failure on the status line, through the event loop: the history refused (the window then
    // runs without one) or a batch lost.
    HistoryKeeper(model::Model& model, const std::string& path,
        std::function<void(const QString&)> showFailure, QObject* parent = nullptr);
    ~HistoryKeeper() override;

    // Whether records are kept: the history is open, or being opened.
    bool active() const { return writer_ != nullptr; }
    // Whether the history is still being opened.
    bool opening() const { return opening_; }
    // Why there is no history: the sentence shown when the history was refused, else "" (also
    // while it is being opened).
    const QString& refusal() const { return refusal_; }
    const std::string& path() const { return path_; }

    // The station this program runs at ("" for none): the records of every reading started
    // from now on whose source names no station of its own (a receiver log, a KISS capture,
    // a port listened on, the beacon box) are kept as received there. A record that names
    // its stations (a frame archive's, a beacon archive report's) keeps them.
    void SetStation(const std::string& station);
    const std::string& station() const { return station_; }

    // The records that follow come from this log (the open command, one log after another).
    void ReadingLog(const std::string& path);
    // The open command is done: what it read goes to the writer, and a followed log is again
    // the source of the parser's records.
    void LogsRead();
    // A followed log ("-" for standard input) is now the source of the parser's records.
    void FollowingLog(const std::string& path);
    // A followed beacon file ("-" for standard input) is now the source of the beacon
    // decoder's records outside the box.
    void FollowingBeacons(const std::string& path);
    // The followed log's records come now (its reads alternate with the ports').
    void ReadingFollowedLog();
    // The records of the port listened on at "HOST:PORT" come now.
    void ReadingPort(const std::string& address);
    // Runs `mirror` (the beacon box decoded whole) with the box's own recorder as the tap.
    void MirrorBeacons(const std::function<void()>& mirror);
    // The model was replaced by a fresh one: the tap goes back on.
    void ModelReplaced();
    // Hands everything that stands to the writer now and waits until it is written.
    void Flush();
    // Hands everything that stands to the writer now and runs `then` here, through the event
    // loop, once it is written (or once the history was refused), unless `context` is gone.
    void WhenWritten(QObject* context, std::function<void()> then);

    // How many records wait on this machine for a shared history that could not be reached.
    std::size_t waiting() const { return waiting_; }

Q_SIGNALS:
    // The writer committed a batch that added records to the history.
    void batchWritten();
    // The history was opened, or refused (refusal() then says why).
    void settled();

private:
    // The writer's thread opened the history (`error` empty) or was refused.
    void Opened(const std::string& error);
    void HandOver();
    // Says on the status line how many records wait, when that changes, and when they are sent.
    void ShowWaiting(std::size_t waiting);
    // The name the history keeps the records read from `path` under: the same file under
    // any name has one.
    std::string SourceName(const std::string& path);

    model::Model& model_;
    std::string path_;
    std::function<void(const QString&)> showFailure_;
    QString refusal_;
    bool opening_ = false;
    history::Recorder recorder_;
    history::Recorder beaconRecorder_;
    std::string station_;
    std::size_t waiting_ = 0;
    std::string followed_;
    std::string followedBeacons_;
    std::unique_ptr<history::HistoryWriter> writer_;
    QTimer* handOver_ = nullptr;
    QTimer* beaconsStill_ = nullptr;
};

} // namespace quillmoor::ui
