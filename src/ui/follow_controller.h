// SPDX-License-Identifier: ISC
#pragma once

#include "frames/frame_decoder.h"
#include "ingest/container_follow.h"
#include "ingest/log_follow.h"
#include "model/model.h"
#include "ui/load_summary.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFileSystemWatcher>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QScrollBar;
class QSocketNotifier;
class QWidget;

namespace quillmoor::ui {

// Asks for one file to follow (a name not there yet may be typed): the chosen path, or nothing
// when the dialog was cancelled.
using FollowChooser = std::function<std::optional<QString>(QWidget* parent, const QString& title)>;
std::optional<QString> ChooseFollowedFile(QWidget* parent, const QString& title);

// Asks where to listen for frames: one of the demod flowgraphs' ports by name, or any
// "[ADDRESS:]PORT" typed in; nothing when the dialog was cancelled.
using ListenChooser = std::function<std::optional<QString>(QWidget* parent)>;
std::optional<QString> ChooseListenAddress(QWidget* parent);
// The "[ADDRESS:]PORT" of the dialog's choice: a demod port offered by name ("B0 60063", or
// "B0" typed alone) gives its port number; anything else is taken as typed.
QString ListenAddressOfChoice(const QString& chosen);

class ChannelPanel;
class WidgetWindowPort;

// The status line's words for a pass that has filled a store.
inline constexpr char kStoreFullMessage[]
    = "store full: newer records are counted, not kept; Clear to start anew";

// Follows a receiver log (or a file of frames) and a beacon file while they grow, and listens
// for the frames demod flowgraphs send. A change is noticed by a
// file-system notification (for standard input, by its descriptor becoming readable), with a
// slow poll as the fallback where notifications do not arrive; reads are coalesced to at most
// kReadsPerSecond, so a receiver writing line by line costs one parse and one redraw per
// tenth of a second. After each read the panel shows the selected channel's store again;
// the record scroll bar follows the newest record only when it stood on the last one.
// A listening port is watched through its sockets' notifiers and read in the same coalesced
// reads, so a demod sending frame by frame never holds the window up.
class FollowController : public QObject {
    Q_OBJECT
public:
    static constexpr int kReadsPerSecond = 10;
    static constexpr int kPollIntervalMs = 2000;

    struct Hooks {
        // True while the open command parses: reads wait until it is done.
        std::function<bool()> busy;
        // Shows a text on the status line.
        std::function<void(const QString&)> showStatus;
        // Appends complete beacon lines to the beacon box.
        std::function<void(const std::vector<std::string>&)> appendBeaconLines;
        // Told before the followed log's records come (a read, its end), and before those of
        // the port listened on at "HOST:PORT", so that each record is known by its source.
        std::function<void()> readingLog;
        std::function<void(const std::string& address)> readingPort;
    };

    FollowController(model::Model& model, WidgetWindowPort& port, ChannelPanel& panel,
        QScrollBar& scrollBar, Hooks hooks, QObject* parent = nullptr);
    ~FollowController() override;

    // Starts following a log ("-" for standard input) or a beacon file in place of the one
    // followed before. A folder or a device is refused: false, with the reason in `error`.
    bool FollowLog(const std::string& path, std::string* error);
    bool FollowBeacons(const std::string& path, std::string* error);

    // Starts listening for a demod flowgraph's frames on "[ADDRESS:]PORT" (127.0.0.1 unless
    // an address is given), beside whatever is followed already. A malformed address or a port
    // that cannot be taken is refused: false, with the reason in `error`, which names the port.
    bool Listen(const std::string& address, std::string* error);

    // Ends both follows and all listening: the log's partial line is read as its last line,
    // and the record each source left open is ended, as at the end of a file.
    void Stop();

    // Reads what has come now, whatever the coalescing says (the tests, Clear).
    void ReadNow();

    // Forgets that a store filled and when data came, after the records were cleared.
    void ForgetPass();

    bool following() const { return log_ || beacons_ || !listening_.empty(); }
    // Whether `path` names the followed log or beacon file: the same file under any name.
    bool FollowsFile(const std::string& path) const;
    // The addresses listened on, as "HOST:PORT".
    QStringList listening() const;
    // The status text as the last read left it.
    const QString& statusText() const { return status_; }
    // Whether the status text warns: a store is full, or a followed file was truncated or
    // replaced and read again.
    bool statusWarns() const { return storeFull_ || restartNoticed_; }

private:
    struct Listening;

    void Schedule();
    // Ends the notifications, the poll and the coalescing, as Stop does.
    void StopWatching();
    // Reads what the listening ports hold; true when a read was cut at its cap.
    bool ReadListening(bool& data);
    void EnableNotifiers(bool on);
    void Read();
    void Watch();
    // Starts watching a log or beacon file just taken up, and reads what it holds now.
    void StartWatching(const std::string& path);
    void ShowStatus();
    void WatchInput(int descriptor);
    QString Describe(const std::string& path, const ingest::TailStep& step, bool& restarted);
    void InTurn(const Listening& listening);
    void LogInTurn();

    model::Model& model_;
    WidgetWindowPort& port_;
    ChannelPanel& panel_;
    QScrollBar& scrollBar_;
    Hooks hooks_;

    std::unique_ptr<ingest::ContainerFollower> log_;
    std::unique_ptr<ingest::LineFollower> beacons_;
    QFileSystemWatcher watcher_;
    QTimer poll_;
    QTimer coalesce_;
    QElapsedTimer sinceRead_;
    QSocketNotifier* input_ = nullptr;
    // One receiver's packet decoders for all listening ports, as for the files of a run.
    frames::FrameDecoder decoder_ {{.dumpImages = false, .headerBlocks = false}};
    std::vector<std::unique_ptr<Listening>> listening_;
    QStringList listenNotices_; // what the listeners said during the last read

    QDateTime lastData_;
    LoadCounts readStart_; // what the stores held when the follow started
    QString notice_; // a restart or an error noticed by the last reads
    QString status_;
    bool storeFull_ = false;
    bool restartNoticed_ = false; // notice_ tells of a restart
};

} // namespace quillmoor::ui
