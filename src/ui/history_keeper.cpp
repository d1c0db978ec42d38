// SPDX-License-Identifier: ISC
#include "ui/history_keeper.h"

#include "history/history.h"
#include "ingest/log_follow.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

namespace quillmoor::ui {
namespace {

// How often what the parser finished goes to the writer: one transaction a second at most
// while a log is read or followed.
constexpr int kHandOverMs = 1000;
// How long the beacon box must be still before its records are kept.
constexpr int kBeaconsStillMs = 2000;

QString FromBytes(const std::string& text)
{
    return QString::fromLocal8Bit(text.c_str());
}

} // namespace

HistoryKeeper::HistoryKeeper(model::Model& model, const std::string& path,
    std::function<void(const QString&)> showFailure, QObject* parent)
    : QObject(parent)
    , model_(model)
    , path_(path)
    , showFailure_(std::move(showFailure))
{
    if (path_.empty())
        return;
    // The writer's thread reports here through the event loop; a report that arrives after
    // the window has gone is dropped with it.
    QPointer<HistoryKeeper> self(this);
    opening_ = true;
    writer_ = std::make_unique<history::HistoryWriter>(
        [location = path_](std::string* error) {
            return history::OpenHistory(location, history::HistoryDb::Access::kReadWrite, error);
        },
        [self](const std::string& error) {
            QMetaObject::invokeMethod(
                self.data(),
                [self, error] {
                    if (self)
                        self->Opened(error);
                },
                Qt::QueuedConnection);
        },
        [self](const history::BatchResult& result, const std::string& error) {
            QMetaObject::invokeMethod(
                self.data(),
                [self, waiting = result.waiting] {
                    if (self)
                        self->ShowWaiting(waiting);
                },
                Qt::QueuedConnection);
            if (error.empty()) {
                if (result.added > 0)
                    QMetaObject::invokeMethod(
                        self.data(),
                        [self] {
                            if (self)
                                Q_EMIT self->batchWritten();
                        },
                        Qt::QueuedConnection);
                return;
            }
            QMetaObject::invokeMethod(
                self.data(),
                [self, text = FromBytes(error)] {
                    if (self && self->showFailure_)
                        self->showFailure_(text);
                },
                Qt::QueuedConnection);
        });
    model_.recordTap = &recorder_;
    beaconRecorder_.SetBeaconSource(std::string(history::kBeaconBoxSource));

    handOver_ = new QTimer(this);
    handOver_->setInterval(kHandOverMs);
    connect(handOver_, &QTimer::timeout, this, &HistoryKeeper::HandOver);
    handOver_->start();
    beaconsStill_ = new QTimer(this);
    beaconsStill_->setSingleShot(true);
    beaconsStill_->setInterval(kBeaconsStillMs);
    connect(
        beaconsStill_, &QTimer::timeout, this, [this] { writer_->Add(beaconRecorder_.Take()); });
}

void HistoryKeeper::Opened(const std::string& error)
{
    opening_ = false;
    if (!error.empty()) {
        // The window runs on without history: what was read meanwhile is let go with the
        // writer, whose thread has nothing left to wait for.
        refusal_ = QStringLiteral("No history: ") + FromBytes(error);
        if (model_.recordTap == &recorder_ || model_.recordTap == &beaconRecorder_)
            model_.recordTap = nullptr;
        handOver_->stop();
        beaconsStill_->stop();
        recorder_.Take();
        beaconRecorder_.Take();
        writer_.reset();
        if (showFailure_)
            showFailure_(refusal_);
    }
    Q_EMIT settled();
}

HistoryKeeper::~HistoryKeeper()
{
    if (model_.recordTap == &recorder_ || model_.recordTap == &beaconRecorder_)
        model_.recordTap = nullptr;
    if (writer_) {
        writer_->Add(recorder_.Take());
        writer_->Add(beaconRecorder_.Take());
    }
    // The writer writes what is queued before its thread ends.
}

std::string HistoryKeeper::SourceName(const std::string& path)
{
    std::string name = history::LogSourceName(path);
    // A shared history names a log by its path: it sees none of this machine's files, and the
    // window does not wait behind a server that is being reached. A file history knows the
    // files it was given under other names, and is asked on the writer's thread.
    if (history::IsServerLocation(path_))
        return name;
    const std::function<void(history::History&)> naming
        = [&](history::History& db) { name = db.SourceName(path); };
    writer_->Call(naming);
    return name;
}

void HistoryKeeper::SetStation(const std::string& station)
{
    // A reading under way keeps the station it started with: what it read so far and what
    // it reads on came from the same place.
    station_ = station;
}

void HistoryKeeper::ReadingLog(const std::string& path)
{
    if (!writer_)
        return;
    HandOver();
    // A beacon archive's reports are the log's records too. A log that gives times of day
    // only has them placed before the file was last written, as the command-line tool does.
    const std::string name = SourceName(path);
    std::optional<std::int64_t> written;
    const QFileInfo file(QString::fromLocal8Bit(path.c_str()));
    if (file.isFile())
        written = file.lastModified().toMSecsSinceEpoch();
    recorder_.SetLogSource(name, station_, written);
    recorder_.SetBeaconSource(name, station_, written);
}

void HistoryKeeper::LogsRead()
{
    if (!writer_)
        return;
    HandOver();
    // The followed log goes on where its reading was.
    if (!followed_.empty())
        recorder_.UseLogSource(followed_, station_);
    recorder_.UseBeaconSource(followedBeacons_, station_);
}

void HistoryKeeper::FollowingLog(const std::string& path)
{
    if (!writer_)
        return;
    HandOver();
    followed_ = SourceName(path);
    recorder_.SetLogSource(followed_, station_);
}

void HistoryKeeper::FollowingBeacons(const std::string& path)
{
    if (!writer_)
        return;
    HandOver();
    followedBeacons_ = SourceName(path);
    recorder_.SetBeaconSource(followedBeacons_, station_);
}

void HistoryKeeper::ReadingFollowedLog()
{
    if (writer_ && !followed_.empty())
        recorder_.UseLogSource(followed_, station_);
}

void HistoryKeeper::ReadingPort(const std::string& address)
{
    if (writer_)
        recorder_.UseLogSource("listen " + address, station_);
}

void HistoryKeeper::MirrorBeacons(const std::function<void()>& mirror)
{
    if (!writer_) {
        mirror();
        return;
    }
    // The box is decoded whole: what an earlier decoding of it left waiting is superseded.
    beaconRecorder_.Take();
    beaconRecorder_.SetBeaconSource(std::string(history::kBeaconBoxSource), station_);
    model_.recordTap = &beaconRecorder_;
    mirror();
    model_.recordTap = &recorder_;
    beaconsStill_->start();
}

void HistoryKeeper::ModelReplaced()
{
    if (writer_)
        model_.recordTap = &recorder_;
}

void HistoryKeeper::Flush()
{
    if (!writer_)
        return;
    HandOver();
    if (beaconsStill_->isActive()) {
        beaconsStill_->stop();
        writer_->Add(beaconRecorder_.Take());
    }
    writer_->Flush();
}

void HistoryKeeper::WhenWritten(QObject* context, std::function<void()> then)
{
    QPointer<QObject> receiver(context);
    if (!writer_) {
        QMetaObject::invokeMethod(
            this,
            [receiver, then = std::move(then)] {
                if (receiver)
                    then();
            },
            Qt::QueuedConnection);
        return;
    }
    HandOver();
    if (beaconsStill_->isActive()) {
        beaconsStill_->stop();
        writer_->Add(beaconRecorder_.Take());
    }
    QPointer<HistoryKeeper> self(this);
    writer_->Then([self, receiver, then = std::move(then)] {
        QMetaObject::invokeMethod(
            self.data(),
            [receiver, then] {
                if (receiver)
                    then();
            },
            Qt::QueuedConnection);
    });
}

void HistoryKeeper::ShowWaiting(std::size_t waiting)
{
    if (waiting == waiting_)
        return;
    const bool sent = waiting == 0;
    waiting_ = waiting;
    if (!showFailure_)
        return;
    const QString where = FromBytes(history::ShownLocation(path_));
    showFailure_(sent
            ? QStringLiteral("The records that waited on this machine were sent to %1").arg(where)
            : QStringLiteral("%1 %2 on this machine for %3, to be sent once it can "
                             "be reached")
                  .arg(waiting)
                  .arg(waiting == 1 ? QStringLiteral("record waits")
                                    : QStringLiteral("records wait"))
                  .arg(where));
}

void HistoryKeeper::HandOver()
{
    if (writer_ && recorder_.ready() > 0)
        writer_->Add(recorder_.Take());
}

} // namespace quillmoor::ui
