// SPDX-License-Identifier: ISC
#include "ui/follow_controller.h"

#include "frames/frame_listener.h"
#include "ingest/frame_route.h"
#include "model/catalogue.h"
#include "present/navigator.h"
#include "ui/channel_panel.h"
#include "ui/widget_window_port.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QScrollBar>
#include <QSocketNotifier>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <new>
#include <sys/stat.h>

namespace quillmoor::ui {
namespace {

QString Shown(const std::string& path)
{
    // Standard input is named in words on the status line. Every other path is decoded from the
    // file system's encoding.
    if (path == ingest::kStandardInputName)
        return QStringLiteral("standard input");
    return QFile::decodeName(path.c_str());
}

// The stored records of the channel's store that the scroll bar can reach.
int LastRecord(const model::Model& model, int channel)
{
    const std::uint64_t count
        = model.Count(model::Catalogue()[static_cast<std::size_t>(channel)].store);
    // The count is clamped to the navigator's limit. Read compares it with the scroll position, so
    // a store holding more records than the bar can reach still counts as "on the last record" at
    // the bar's end.
    return static_cast<int>(std::min<std::uint64_t>(
        count, static_cast<std::uint64_t>(present::RecordNavigator::kMaximumLimit)));
}

bool AnyStoreFull(const model::Model& model)
{
    // The test is strictly greater: a store holding exactly kStoreCapacity records is not yet
    // reported as full.
    return std::max(
               {model.wodCount(), model.transceiverCount(), model.ebn0Count(), model.beaconCount()})
        > model::kStoreCapacity;
}

} // namespace

std::optional<QString> ChooseFollowedFile(QWidget* parent, const QString& title)
{
    // A name that does not exist yet may be typed: following starts once the file appears.
    QFileDialog dialog(parent, title);
    // AnyFile accepts a name that does not exist yet, while AcceptOpen keeps the dialog an Open
    // dialog rather than a Save dialog.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setNameFilters(
        {QStringLiteral("Text files (*.txt *.log)"), QStringLiteral("All files (*)")});
    // Only the first selected path is used. A cancelled dialog, or one with nothing selected,
    // gives nothing.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().front();
}

QString ListenAddressOfChoice(const QString& chosen)
{
    const QString text = chosen.trimmed();
    // For a port named N with number P, the text "n" or "N P" gives "P". "N Q", with Q not equal
    // to P, matches no port and comes back unchanged, as does any address.
    const QStringList words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const frames::DemodPort& port : frames::kDemodPorts) {
        const QString name
            = QString::fromLatin1(port.name.data(), static_cast<qsizetype>(port.name.size()));
        const QString number = QString::number(port.port);
        if (!words.isEmpty() && words.size() <= 2
            && words.front().compare(name, Qt::CaseInsensitive) == 0
            && (words.size() == 1 || words.back() == number))
            return number;
    }
    return text;
}

std::optional<QString> ChooseListenAddress(QWidget* parent)
{
    // The demod flowgraphs' ports by the channel each serves; any other "[ADDRESS:]PORT" may
    // be typed over them.
    QStringList items;
    // The items have the "name number" shape, so choosing one unedited passes the two-word match
    // in ListenAddressOfChoice.
    for (const frames::DemodPort& port : frames::kDemodPorts)
        items << QStringLiteral("%1 %2")
                     .arg(QString::fromLatin1(
                         port.name.data(), static_cast<qsizetype>(port.name.size())))
                     .arg(port.port);
    bool accepted = false;
    // The third item is preselected, and the editable flag lets any address be typed over the
    // offered items.
    const QString chosen = QInputDialog::getItem(parent, QStringLiteral("Listen for Frames"),
        QStringLiteral("Demod port, or [address:]port:"), items, 2, true, &accepted);
    if (!accepted || chosen.trimmed().isEmpty())
        return std::nullopt;
    return ListenAddressOfChoice(chosen);
}

// A port listened on: the listener hands its frames to a route of its own into the model, and
// a notifier on each of its sockets says when there is something to take.
struct FollowController::Listening {
    // The route is declared before the listener, so it is built first. The listener is handed
    // route.Output(), so reordering these members would give it a route not yet constructed.
    Listening(model::Model& model, present::WindowPort& port, frames::FrameDecoder& decoder,
        const frames::ListenAddress& address, std::function<void(const std::string&)> notice)
        : route(model, port, decoder)
        , listener(address, route.Output(), std::move(notice))
    {
    }

    ingest::FrameRoute route;
    frames::FrameListener listener;
    std::unique_ptr<QSocketNotifier> accept;
    // This notifier watches the current connection. It is null while no demod is connected, and
    // ReadListening replaces it when the connection changes.
    std::unique_ptr<QSocketNotifier> data;

    std::string SourceName() const { return "listen " + listener.address().Text(); }
};

// The poll repeats every kPollIntervalMs, and the watcher's signals only schedule a read. The
// single-shot coalesce_ is the only path into Read. sinceRead_ starts here so the first Schedule
// can compute its spacing.
FollowController::FollowController(model::Model& model, WidgetWindowPort& port, ChannelPanel& panel,
    QScrollBar& scrollBar, Hooks hooks, QObject* parent)
    : QObject(parent)
    , model_(model)
    , port_(port)
    , panel_(panel)
    , scrollBar_(scrollBar)
    , hooks_(std::move(hooks))
{
    poll_.setInterval(kPollIntervalMs);
    connect(&poll_, &QTimer::timeout, this, &FollowController::Schedule);
    coalesce_.setSingleShot(true);
    connect(&coalesce_, &QTimer::timeout, this, &FollowController::Read);
    connect(&watcher_, &QFileSystemWatcher::fileChanged, this, &FollowController::Schedule);
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, &FollowController::Schedule);
    sinceRead_.start();
}

FollowController::~FollowController() = default;

bool FollowController::FollowLog(const std::string& path, std::string* error)
{
    if (!ingest::CheckFollowable(path, error))
        return false;
    // The former log is drained inside one batch before it is replaced. LogInTurn comes first so
    // the hooks attribute its last records to the log, and Finish ends the record it left open. A
    // refused path never reaches this, so the current follow stays as it was.
    if (log_) {
        panel_.BeginBatch();
        LogInTurn();
        log_->Finish();
        port_.ShowHeld();
        panel_.EndBatch();
    }
    log_ = std::make_unique<ingest::ContainerFollower>(model_, port_, path);
    StartWatching(path);
    return true;
}

void FollowController::StartWatching(const std::string& path)
{
    // Every start takes a new baseline of all store counts, so the status line reports only what
    // has been read since then.
    readStart_ = LoadCounts::Of(model_);
    notice_.clear();
    restartNoticed_ = false;
    if (path == ingest::kStandardInputName)
        WatchInput(STDIN_FILENO);
    Watch();
    poll_.start();
    ShowStatus();
    // A zero-delay shot reads whatever the file already holds at the next turn of the event loop,
    // without waiting for a change.
    coalesce_.start(0);
}

bool FollowController::FollowBeacons(const std::string& path, std::string* error)
{
    if (!ingest::CheckFollowable(path, error))
        return false;
    beacons_ = std::make_unique<ingest::LineFollower>(path);
    StartWatching(path);
    return true;
}

bool FollowController::Listen(const std::string& text, std::string* error)
{
    frames::ListenAddress address;
    if (!frames::ParseListenAddress(text, address, error))
        return false;
    // An address already listened on is not opened a second time; the call simply succeeds.
    for (const auto& listening : listening_) {
        const frames::ListenAddress& taken = listening->listener.address();
        if (taken.port == address.port && taken.host == address.host)
            return true; // listening there already
    }
    auto listening = std::make_unique<Listening>(
        model_, port_, decoder_, address, [this](const std::string& notice) {
            // Listener notices are collected here and moved into the status line by the next Read.
            listenNotices_ << QString::fromLocal8Bit(notice.c_str());
        });
    // When Open fails, the half-built listener is discarded, so nothing is added to listening_.
    if (!listening->listener.Open(error))
        return false;
    listening->route.SetSourceName(listening->SourceName());
    listening->accept = std::make_unique<QSocketNotifier>(
        listening->listener.listenDescriptor(), QSocketNotifier::Read);
    connect(
        listening->accept.get(), &QSocketNotifier::activated, this, &FollowController::Schedule);
    listening_.push_back(std::move(listening));
    notice_.clear();
    restartNoticed_ = false;
    poll_.start();
    ShowStatus();
    return true;
}

bool FollowController::FollowsFile(const std::string& path) const
{
    // A plain string match is tried first. If `path` exists, the device and inode are compared as
    // well, so another spelling of the path or a hard link to the followed file also matches.
    // Standard input never matches.
    struct stat named { };
    const bool exists = ::stat(path.c_str(), &named) == 0;
    for (const ingest::FileTail* tail :
        {log_ ? &log_->tail() : nullptr, beacons_ ? &beacons_->tail() : nullptr}) {
        if (!tail || tail->standardInput())
            continue;
        struct stat followed { };
        if (tail->path() == path
            || (exists && ::stat(tail->path().c_str(), &followed) == 0
                && followed.st_dev == named.st_dev && followed.st_ino == named.st_ino))
            return true;
    }
    return false;
}

QStringList FollowController::listening() const
{
    QStringList addresses;
    for (const auto& listening : listening_)
        addresses << QString::fromStdString(listening->listener.address().Text());
    return addresses;
}

void FollowController::EnableNotifiers(bool on)
{
    if (input_)
        input_->setEnabled(on);
    for (const auto& listening : listening_) {
        listening->accept->setEnabled(on);
        if (listening->data)
            listening->data->setEnabled(on);
    }
}

bool FollowController::ReadListening(bool& data)
{
    // The cap is 4 << 20 bytes, 4 MiB per port per read, which keeps one read short.
    constexpr std::size_t kMostPerRead = std::size_t {4} << 20;
    bool more = false;
    for (const auto& listening : listening_) {
        // InTurn comes before Poll, so the records the poll produces are known by this port's
        // address.
        InTurn(*listening);
        const std::size_t bytes = listening->listener.Poll(kMostPerRead);
        // `data` is only ever raised, never lowered, so a value the caller set to true stays true.
        data = data || bytes > 0;
        more = more || bytes >= kMostPerRead;
        // The connection changes as demods come and go; the notifier follows it.
        const int descriptor = listening->listener.connectionDescriptor();
        // A negative descriptor means no connection, and then the stale notifier is simply
        // dropped. A new one starts enabled; Read enables all notifiers after the read anyway.
        if (!listening->data || listening->data->socket() != descriptor) {
            listening->data.reset();
            if (descriptor >= 0) {
                listening->data
                    = std::make_unique<QSocketNotifier>(descriptor, QSocketNotifier::Read);
                connect(listening->data.get(), &QSocketNotifier::activated, this,
                    &FollowController::Schedule);
            }
        }
    }
    return more;
}

void FollowController::WatchInput(int descriptor)
{
    // Only one input notifier exists. It is parented to the controller, so it goes with the
    // controller unless it is deleted earlier.
    if (input_)
        return;
    input_ = new QSocketNotifier(descriptor, QSocketNotifier::Read, this);
    connect(input_, &QSocketNotifier::activated, this, &FollowController::Schedule);
}

void FollowController::StopWatching()
{
    // The listening sockets' notifiers are left alone here. Stop removes them together with
    // listening_.
    coalesce_.stop();
    poll_.stop();
    if (!watcher_.files().isEmpty())
        watcher_.removePaths(watcher_.files());
    if (!watcher_.directories().isEmpty())
        watcher_.removePaths(watcher_.directories());
    delete input_;
    input_ = nullptr;
}

void FollowController::Stop()
{
    if (!following())
        return;
    // Watching ends first, so no timer or notification can start a read while the sources are
    // being finished.
    StopWatching();

    QStringList what;
    panel_.BeginBatch();
    QString heard;
    if (!listening_.empty()) {
        // The addresses are put into words before listening_ is cleared below.
        heard = QStringLiteral("listening on ") + listening().join(QStringLiteral(", "));
        for (const auto& listening : listening_) {
            InTurn(*listening);
            listening->route.Finish();
        }
        port_.ShowHeld();
        listening_.clear();
        listenNotices_.clear();
    }
    if (log_) {
        what << Shown(log_->tail().path());
        LogInTurn();
        log_->Finish();
        port_.ShowHeld();
        log_.reset();
    }
    if (beacons_) {
        what << Shown(beacons_->tail().path());
        // The partial line must be taken before reset destroys the follower. It is handed over as
        // the last beacon line.
        const std::string last = beacons_->TakePartialLine();
        beacons_.reset();
        if (!last.empty() && hooks_.appendBeaconLines)
            hooks_.appendBeaconLines({last});
    }
    panel_.EndBatch();
    notice_.clear();
    restartNoticed_ = false;
    // With both files, `what` holds the log and then the beacon file, giving "stopped following
    // LOG and BEACONS". The port text, if any, is joined after them with " and ".
    if (!what.isEmpty())
        what.front().prepend(QStringLiteral("following "));
    if (!heard.isEmpty())
        what << heard;
    status_ = QStringLiteral("stopped ") + what.join(QStringLiteral(" and "));
    if (hooks_.showStatus)
        hooks_.showStatus(status_);
}

void FollowController::InTurn(const Listening& listening)
{
    if (hooks_.readingPort)
        hooks_.readingPort(listening.listener.address().Text());
}

void FollowController::LogInTurn()
{
    if (hooks_.readingLog)
        hooks_.readingLog();
}

void FollowController::ReadNow()
{
    // The pending shot is stopped so that the scheduled read does not run again right after this
    // one.
    coalesce_.stop();
    Read();
}

void FollowController::ForgetPass()
{
    // The cleared stores make a new baseline, and a full store or an old notice no longer applies.
    readStart_ = LoadCounts::Of(model_);
    storeFull_ = false;
    restartNoticed_ = false;
    lastData_ = {};
    notice_.clear();
    // The cleared model holds no sources: the ports' frames name theirs again.
    for (const auto& listening : listening_)
        listening->route.SetSourceName(listening->SourceName());
    if (log_)
        log_->NameSourceAgain();
    if (following())
        ShowStatus();
}

void FollowController::Schedule()
{
    // A pending read will take this change too, so nothing more is scheduled.
    if (!following() || coalesce_.isActive())
        return;
    // At most kReadsPerSecond reads: a change right after a read waits for the rest of the
    // tenth of a second, and everything that arrives meanwhile goes into the same read.
    const qint64 spacing = 1000 / kReadsPerSecond;
    // With kReadsPerSecond at 10, the spacing is 100 ms. If the last read started 30 ms ago, the
    // wait is 70 ms; after 100 ms or more it is 0.
    const qint64 wait = std::max<qint64>(0, spacing - sinceRead_.elapsed());
    EnableNotifiers(false); // a readable descriptor would signal again and again
    coalesce_.start(static_cast<int>(wait));
}

QString FollowController::Describe(
    const std::string& path, const ingest::TailStep& step, bool& restarted)
{
    const QString shown = Shown(path);
    if (!step.error.empty())
        return QStringLiteral("cannot follow %1: %2")
            .arg(shown, QString::fromLocal8Bit(step.error.c_str()));
    if (step.missing)
        return QStringLiteral("waiting for %1 to appear").arg(shown);
    if (step.restart == ingest::FollowRestart::kTruncated) {
        restarted = true;
        return QStringLiteral("%1 was truncated: read again from its start").arg(shown);
    }
    if (step.restart == ingest::FollowRestart::kReplaced) {
        restarted = true;
        return QStringLiteral("%1 was replaced: read again from its start").arg(shown);
    }
    if (step.restart == ingest::FollowRestart::kOverwritten) {
        restarted = true;
        return QStringLiteral("%1 was overwritten: read again from its start").arg(shown);
    }
    if (step.ended)
        return QStringLiteral("%1 ended").arg(shown);
    return {};
}

void FollowController::Read()
{
    if (!following())
        return;
    // While the open command parses, the read retries after one spacing. sinceRead_ is not
    // restarted, because nothing was read.
    if (hooks_.busy && hooks_.busy()) {
        coalesce_.start(1000 / kReadsPerSecond);
        return;
    }
    sinceRead_.restart();
    // The position is compared before the read, because new records raise the maximum and would
    // otherwise make the bar look as if it had left the last record.
    const bool onLast
        = panel_.navigator().position() >= LastRecord(model_, panel_.selectedChannel());

    // The read runs start to end without handing events to the window: nothing else may parse
    // between two of its lines. It is short, since each read takes at most a few megabytes.
    port_.SetYieldInterval(INT_MAX);
    panel_.BeginBatch();
    bool data = false;
    bool more = false;
    bool ended = false;
    bool restarted = false;
    QStringList notices;
    // A read whose line outgrows the memory there is ends the follow with a message; the
    // window goes on with what it has.
    std::string outOfMemory;
    const auto take = [&](const std::string& path, const ingest::TailStep& step) {
        data = data || step.bytes > 0;
        more = more || step.more;
        ended = ended || step.ended;
        const QString notice = Describe(path, step, restarted);
        if (!notice.isEmpty())
            notices << notice;
        for (const std::string& text : step.notices)
            notices << QString::fromLocal8Bit(text.c_str());
    };
    if (log_) {
        LogInTurn();
        try {
            take(log_->tail().path(), log_->Read());
        } catch (const std::bad_alloc&) {
            outOfMemory = log_->tail().path();
        }
        for (const std::string& said : log_->TakeNotices())
            notices << QString::fromLocal8Bit(said.c_str());
    }
    // When the log read ran out of memory, the beacon file is skipped, but the ports below are
    // still read.
    if (beacons_ && outOfMemory.empty()) {
        std::vector<std::string> lines;
        try {
            take(beacons_->tail().path(), beacons_->Read(lines));
        } catch (const std::bad_alloc&) {
            outOfMemory = beacons_->tail().path();
        }
        if (!lines.empty() && hooks_.appendBeaconLines)
            hooks_.appendBeaconLines(lines);
    }
    more = ReadListening(data) || more;
    notices << listenNotices_;
    listenNotices_.clear();
    port_.ShowHeld();
    // Selecting the same channel again takes the scroll range from the grown store. Inside the
    // batch, the panel and chart are refreshed only once, at EndBatch.
    if (data)
        panel_.SelectChannel(panel_.selectedChannel());
    panel_.EndBatch();
    port_.SetYieldInterval(WidgetWindowPort::kDefaultYieldIntervalMs);
    if (!outOfMemory.empty()) {
        // The line held is dropped, not handed over: it is what outgrew the memory.
        if (log_ && log_->tail().path() == outOfMemory)
            log_.reset();
        else
            beacons_.reset();
        if (following())
            Stop();
        else
            StopWatching();
        // restartNoticed_ is raised only while the hook draws, so statusWarns() is true while this
        // message is shown. The return keeps ShowStatus from replacing the message.
        restartNoticed_ = true; // shown as a warning
        status_ = QStringLiteral("cannot follow %1: %2")
                      .arg(Shown(outOfMemory), QString::fromLocal8Bit(std::strerror(ENOMEM)));
        if (hooks_.showStatus)
            hooks_.showStatus(status_);
        restartNoticed_ = false;
        return;
    }

    // Like a terminal: a user reading older records is left there.
    if (data && onLast)
        scrollBar_.setValue(scrollBar_.maximum());
    if (data)
        lastData_ = QDateTime::currentDateTime();
    // A restart or a problem stays on the status line until the next one; a waiting path
    // is said only while it waits.
    if (!notices.isEmpty() || data) {
        notice_ = notices.join(QStringLiteral("; "));
        restartNoticed_ = restarted;
    }
    // Once a store has filled, the flag stays set until ForgetPass.
    storeFull_ = storeFull_ || AnyStoreFull(model_);
    ShowStatus();
    // A file may have appeared or been replaced during the read, so the watched paths are brought
    // up to date.
    Watch();
    EnableNotifiers(true);
    // Once standard input has ended, its descriptor would keep reading as readable, so its
    // notifier goes.
    if (ended && input_) {
        delete input_;
        input_ = nullptr;
    }
    // A read cut off at a cap schedules the next read at once, so a backlog is worked off at the
    // coalesced rate.
    if (more)
        Schedule();
}

void FollowController::Watch()
{
    // A file renamed away or removed drops out of the watcher; its folder tells when a new
    // file takes the name.
    QStringList wanted;
    // A file's folder is always watched, and the file itself only once it exists. A log that is
    // missing at first is noticed through its folder, and the next Watch adds the file.
    for (const ingest::FileTail* tail :
        {log_ ? &log_->tail() : nullptr, beacons_ ? &beacons_->tail() : nullptr}) {
        if (!tail || tail->standardInput())
            continue;
        const QString path = QFile::decodeName(tail->path().c_str());
        const QFileInfo info(path);
        wanted << info.absolutePath();
        if (info.exists())
            wanted << info.absoluteFilePath();
    }
    QStringList watched = watcher_.files() + watcher_.directories();
    QStringList gone;
    // Only the difference is applied. Paths wanted already stay watched, and a folder shared by
    // the log and the beacon file is added once.
    for (const QString& path : watched) {
        if (!wanted.contains(path))
            gone << path;
    }
    if (!gone.isEmpty())
        watcher_.removePaths(gone);
    QStringList added;
    for (const QString& path : wanted) {
        if (!watched.contains(path) && !added.contains(path))
            added << path;
    }
    if (!added.isEmpty())
        watcher_.addPaths(added);
}

void FollowController::ShowStatus()
{
    if (!following())
        return;
    QStringList what;
    if (log_)
        what << Shown(log_->tail().path());
    if (beacons_)
        what << QStringLiteral("beacons from ") + Shown(beacons_->tail().path());
    QString text;
    if (!what.isEmpty())
        text = QStringLiteral("following ") + what.join(QStringLiteral(" and "));
    // The port part is joined with " and " only when a file part precedes it. Otherwise the text
    // starts with "listening on".
    if (!listening_.empty())
        text += (text.isEmpty() ? QString() : QStringLiteral(" and "))
            + QStringLiteral("listening on ") + listening().join(QStringLiteral(", "));
    // A read with no data so far shows "; no data yet". Otherwise it shows the wall-clock time of
    // the last data.
    text += lastData_.isValid()
        ? QStringLiteral("; last data at ") + lastData_.toString(QStringLiteral("HH:mm:ss"))
        : QStringLiteral("; no data yet");
    // What the follow read so far, kind by kind.
    if (const QString read = LoadSummaryText(model_, readStart_); !read.isEmpty())
        text += QStringLiteral("; read ") + read;
    if (!notice_.isEmpty())
        text += QStringLiteral("; ") + notice_;
    // A full store puts its warning first, with the usual status text in parentheses after it.
    if (storeFull_)
        text = QLatin1String(kStoreFullMessage) + QStringLiteral(" (") + text + QLatin1Char(')');
    status_ = text;
    if (hooks_.showStatus)
        hooks_.showStatus(status_);
}

} // namespace quillmoor::ui
