// SPDX-License-Identifier: ISC
#pragma once

#include "export/places.h"
#include "ingest/log_run.h"
#include "model/model.h"
#include "settings/configuration.h"
#include "ssdv/assembler.h"
#include "ui/follow_controller.h"
#include "ui/log_list.h"

#include <QMainWindow>
#include <QPointer>
#include <QRect>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QAction;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QScrollBar;
class QTimer;

namespace quillmoor::ui {

class AboutWindow;
class AlarmOverview;
class ImagesWindow;
class PlotWindow;
class ChannelPanel;
class HistoryKeeper;
class RecordScrollBar;
class StationLimits;
class StatusLine;
class TabControl;
class TrendChart;
class WidgetWindowPort;

// Shows the file dialog for logs: the chosen full paths, or nothing when it was cancelled.
using LogChooser = std::function<std::optional<QStringList>(QWidget* parent)>;

struct MainWindowOptions {
    // The folder that holds the executable: conf.ini is read from it, exports go into it,
    // unless `places` says otherwise.
    QString applicationFolder;
    // Where conf.ini, the exports and the snapshots are; the default is everything in the
    // application folder.
    std::optional<exports::Places> places;
    // The file dialog; the default is QFileDialog with multiple selection.
    LogChooser chooseLogs;
    // The history file (--history); without it conf.ini's HISTORY, else the user's data
    // folder. `noHistory` (--no-history) keeps none.
    std::optional<std::string> historyPath;
    bool noHistory = false;
    // The screen's available area the window opens on; the default is the primary screen's.
    // Where the form does not fit it, the form sits in a scroll area of a resizable window.
    std::optional<QRect> availableScreen;
};

// The main window Form1. It builds the widgets in their places, runs the start-up (captions
// and units, conf.ini) and wires each widget's event to the operation behind it; the work
// itself is done by the channel panel, the open command's steps, the parser, the beacon
// decoder and the exports.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(MainWindowOptions options, QWidget* parent = nullptr);
    ~MainWindow() override;

    // "Open Text File": restore captions and units, empty the value boxes, ask for logs, and
    // prepare and parse the latest choice in sorted order (again, when the dialog is
    // cancelled). Does nothing while a parse runs.
    void OpenTextFile();

    // Opens logs as if they had been chosen in the dialog (command line, dropped files).
    void OpenLogs(const QStringList& paths);

    // "Follow Log…" and "Follow Beacon File…" with a path already chosen ("-" for standard
    // input); a refusal goes to the status line. Returns whether following started.
    bool FollowLog(const QString& path);
    bool FollowBeaconFile(const QString& path);
    // "Listen for Frames…" with an address already chosen ("[ADDRESS:]PORT"); a refusal (a port
    // in use) goes to the status line. Returns whether listening started.
    bool ListenForFrames(const QString& address);
    // "Stop Following".
    void StopFollowing();
    // "Clear Records": every store and counter, the hexdump and beacon boxes, the message
    // label, the panel and the chart as at start-up.
    void ClearRecords();
    FollowController& follow() { return *follow_; }
    void SetFollowChooser(FollowChooser choose) { chooseFollowed_ = std::move(choose); }
    void SetListenChooser(ListenChooser choose) { chooseListen_ = std::move(choose); }

    // "Station Name…" with a name already chosen: the station this program runs at, kept as
    // STATION in conf.ini, names the station of what is read from now on from sources that
    // name none ("" for none). A name that cannot be kept (a control character in it, a
    // conf.ini that cannot be written) is refused on the status line and changes nothing.
    // Returns whether the name was kept.
    bool SetStationName(const QString& name);
    // The dialog that asks for the name: the name chosen, or nothing when it was cancelled.
    using StationChooser
        = std::function<std::optional<QString>(QWidget* parent, const QString& current)>;
    void SetStationChooser(StationChooser choose) { chooseStation_ = std::move(choose); }

    // Draws a channel over all records of its store and names it in Frame1's caption.
    void DrawChart(int channel);

    // The "S" button.
    void TakeSnapshot();

    // The station's limits.ini, by which the value boxes and the chart are coloured.
    StationLimits& limits() { return *limits_; }

    // The alarm marks on the tabs, the status line's indicator and the Alarms list.
    AlarmOverview& alarms() { return *alarms_; }

    // The form Form1's client area, whether or not it sits in a scroll area.
    QWidget* form() const { return form_; }

    // Shows the About window, creating it when there is none.
    void ShowAbout();

    // Shows the Images window, creating it when there is none.
    void ShowImages();
    // Assembles the pictures of the hexdump box's frames, for the frame count and the window.
    void UpdateImages();

    // "Plot…": shows the plot window, creating it when there is none: on the history when the
    // window keeps one, else on the records in memory.
    void ShowPlot();
    PlotWindow* plotWindow() const;

    bool parsing() const { return parsing_; }
    model::Model& model() { return *model_; }
    ChannelPanel& panel() { return *panel_; }
    WidgetWindowPort& port() { return *port_; }
    const LogList& logList() const { return logList_; }
    const settings::Configuration& configuration() const { return configuration_; }
    const std::string& currentLogPath() const { return currentLogPath_; }
    HistoryKeeper& history() { return *history_; }
    void SetLogChooser(LogChooser chooseLogs) { chooseLogs_ = std::move(chooseLogs); }

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    enum class FollowedFile { kLog, kBeacons };
    // Starts following a log or a beacon file; a failure shows on the status line.
    bool Follow(const QString& path, FollowedFile file);
    void BuildWidgets(QWidget* client);
    void BuildHexdumpTab(QWidget* canvas);
    void BuildChartFrame(QWidget* client);
    void BuildBottomBar(QWidget* client);
    void BuildMenus();
    void RestoreCaptionsAndClearValues();
    void ParseLogList();
    void OnBeaconTextChanged();
    void AppendBeaconLines(const std::vector<std::string>& lines);
    void AppendBeaconRow(frames::BeaconRow&& row);
    void BuildFollowMenu(QMenu* file);
    std::string HexdumpText();
    // The pictures of the captured frames, or of the box's lines once the user has edited it.
    ssdv::ImageAssembler CapturedImages();
    void ShowStatus(const QString& text);
    void ShowFirstRunHint();

    std::unique_ptr<model::Model> model_;
    // Taps the model, so it goes before the model does.
    std::unique_ptr<HistoryKeeper> history_;
    QString applicationFolder_;
    exports::Places places_;
    LogChooser chooseLogs_;
    settings::Configuration configuration_;
    LogList logList_;
    std::string currentLogPath_; // the log parsed last, which names snapshots

    QWidget* form_ = nullptr;
    TabControl* tabs_ = nullptr;
    QPlainTextEdit* beaconBox_ = nullptr; // Text5
    QPlainTextEdit* hexdumpBox_ = nullptr; // Text6
    QLabel* binaryLabel_ = nullptr; // Label3
    QLabel* messageLabel_ = nullptr; // Label4
    QLabel* timestampLabel_ = nullptr; // Label2
    QGroupBox* chartFrame_ = nullptr; // Frame1
    TrendChart* chart_ = nullptr; // MSChart1
    QCheckBox* barsBox_ = nullptr; // Check1
    QPushButton* snapshotButton_ = nullptr; // Command1
    StatusLine* statusLine_ = nullptr; // Text4
    QLineEdit* counterBox_ = nullptr; // Text2
    RecordScrollBar* scrollBar_ = nullptr; // HScroll1
    QProgressBar* progress_ = nullptr;
    QAction* openAction_ = nullptr;
    FollowController* follow_ = nullptr;
    FollowChooser chooseFollowed_ = ChooseFollowedFile;
    ListenChooser chooseListen_ = ChooseListenAddress;
    StationChooser chooseStation_; // empty: an input dialog
    QPointer<AboutWindow> about_;
    QPointer<ImagesWindow> images_;
    bool hexdumpEdited_ = false; // the user changed the hexdump box: it overrides the frames
    QPointer<PlotWindow> plot_;
    QLabel* frameCountLabel_ = nullptr;
    QTimer* imagesTimer_ = nullptr;

    ChannelPanel* panel_ = nullptr;
    StationLimits* limits_ = nullptr;
    AlarmOverview* alarms_ = nullptr;
    std::unique_ptr<WidgetWindowPort> port_;

    bool parsing_ = false;
    bool stopRequested_ = false;
    bool centred_ = false;
};

} // namespace quillmoor::ui
