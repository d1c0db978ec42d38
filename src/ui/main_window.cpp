// SPDX-License-Identifier: ISC
#include "ui/main_window.h"

#include "beacon/beacon_decoder.h"
#include "export/frame_export.h"
#include "export/frame_images.h"
#include "history/history_place.h"
#include "ingest/log_file.h"
#include "model/catalogue.h"
#include "present/chart_data.h"
#include "present/plot_source.h"
#include "ui/about_window.h"
#include "ui/alarm_overview.h"
#include "ui/application_setup.h"
#include "ui/channel_panel.h"
#include "ui/grid_layout.h"
#include "ui/hexdump_exports.h"
#include "ui/history_keeper.h"
#include "ui/images_window.h"
#include "ui/log_dialog.h"
#include "ui/open_progress.h"
#include "ui/plot_launch.h"
#include "ui/plot_window.h"
#include "ui/run_notices.h"
#include "ui/snapshot.h"
#include "ui/station_limits.h"
#include "ui/tab_control.h"
#include "ui/trend_chart.h"
#include "ui/widget_window_port.h"
#include "ui/window_widgets.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QInputDialog>
#include <QKeySequence>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <new>

namespace quillmoor::ui {
namespace {

// The tab of the beacon box and the beacon channels.
constexpr int kBeaconTab = 3;
// Used together with kBeaconTab: ParseLogList selects this channel after a run that brought
// beacons only.
constexpr int kBeaconChannelShown = 147;

// All geometry is given in twips and converted here. For example, Place(120, 120, 10695, 4695)
// gives the tab control's rectangle in pixels.
QRect Place(int left, int top, int width, int height)
{
    return {TwipsToPixels(left), TwipsToPixels(top), TwipsToPixels(width), TwipsToPixels(height)};
}

// Creates the widget as a child of `parent`, so Qt deletes it with the parent. The object name it
// gets here is what the widget is found by.
template <typename Widget> Widget* Make(QWidget* parent, const char* name, const QRect& place)
{
    auto* widget = new Widget(parent);
    widget->setObjectName(QLatin1String(name));
    widget->setGeometry(place);
    return widget;
}

// A 9.75-point bold face taken from the widget's own font, used for the message and timestamp
// labels and the chart frame's caption.
QFont BoldFont(const QWidget* widget)
{
    QFont font = widget->font();
    font.setPointSizeF(9.75);
    font.setBold(true);
    return font;
}

// The window's own face, set explicitly so that children of a bold frame do not inherit the
// frame's bold caption font.
QFont PlainFont(const QWidget* window)
{
    QFont font = window->font();
    font.setPointSizeF(font.pointSizeF());
    font.setBold(false);
    return font;
}

// Copies the widget's palette, changes one role and sets it back, so the widget's other colours
// stay as they were.
void SetTextColour(QWidget* widget, QPalette::ColorRole role, const QColor& colour)
{
    QPalette palette = widget->palette();
    palette.setColor(role, colour);
    widget->setPalette(palette);
}

// Converts a path to the local 8-bit file-name encoding, which the std::string paths handed to the
// rest of the program use.
std::string ToBytes(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

} // namespace

// Options given by the caller replace the places, log chooser and screen; without them the program
// finds its places in the application folder and uses the real file dialog. Widgets and menus are
// built before the configuration is read, because the configuration then sets the snapshot
// button's visibility.
MainWindow::MainWindow(MainWindowOptions options, QWidget* parent)
    : QMainWindow(parent,
        Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
            | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
    , model_(std::make_unique<model::Model>())
    , applicationFolder_(std::move(options.applicationFolder))
    , places_(options.places ? std::move(*options.places)
                             : exports::PlacesInFolder(ToBytes(applicationFolder_)))
    , chooseLogs_(
          options.chooseLogs ? std::move(options.chooseLogs) : LogChooser(ChooseLogsWithDialog))
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Quillmoor (Kestrow)"));
    // The snapshot makes this colour transparent, so it must be exactly 240, 240, 240.
    QPalette background = palette();
    background.setColor(QPalette::Window, QColor(240, 240, 240));
    background.setColor(QPalette::Button, QColor(240, 240, 240));
    setPalette(background);
    setAcceptDrops(true);

    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("Form1Client"));
    // The client area has a fixed size, so the window cannot be resized beyond what the form
    // needs.
    client->setFixedSize(TwipsToPixels(10935), TwipsToPixels(10530));
    form_ = client;
    setCentralWidget(client);
    BuildWidgets(client);
    BuildMenus();
    const QScreen* screen = QGuiApplication::primaryScreen();
    // A screen given in the options is used first, then the primary screen's available area. With
    // no screen at all, an empty rectangle is passed.
    FitFormToScreen(*this, form_,
        options.availableScreen ? *options.availableScreen
            : screen            ? screen->availableGeometry()
                                : QRect());

    // Start-up: captions and units, the image path's default, then conf.ini and the limits
    // beside it.
    model::ApplyCaptionsAndUnits(*panel_);
    configuration_ = settings::ReadConfigurationFile(places_.configFile, places_.defaultImagePath);
    snapshotButton_->setVisible(configuration_.snapshotButtonVisible);
    const std::size_t slash = places_.configFile.rfind('/');
    // The limits file sits in the same folder as conf.ini. For "/a/b/conf.ini" that is "/a/b/"
    // followed by kLimitsFileName. When the config path has no slash, only the file name is used.
    limits_
        = new StationLimits(places_.configFile.substr(0, slash == std::string::npos ? 0 : slash + 1)
                + std::string(settings::kLimitsFileName),
            *panel_, *chart_, *statusLine_, this);
    limits_->Load();

    // The history: --history, else conf.ini's HISTORY, else the user's data folder.
    std::string historyPath;
    // With noHistory set, historyPath stays empty.
    if (!options.noHistory)
        historyPath = options.historyPath         ? *options.historyPath
            : !configuration_.historyPath.empty() ? configuration_.historyPath
                                                  : history::DefaultHistoryPath();
    // The history keeper reports its failures on the status line as failures.
    history_ = std::make_unique<HistoryKeeper>(
        *model_, historyPath, [this](const QString& text) { statusLine_->ShowFailure(text); });
    history_->SetStation(configuration_.station);
    // The hint appears only if start-up, for example the limits load or the history, has not
    // already put a message on the status line.
    if (statusLine_->message().isEmpty())
        ShowFirstRunHint();
}

void MainWindow::ShowFirstRunHint()
{
    ShowStatus(QString::fromUtf16(kFirstRunHint));
}

MainWindow::~MainWindow()
{
    // What is followed or listened to ends as a file ends: the record each source left open
    // is ended and goes to the history with the rest, before the history is closed.
    follow_->Stop();
    // The widgets go after this window's own members: their last signals must not reach it.
    beaconBox_->disconnect(this);
    panel_->disconnect(this);
}

// Order matters here. The chart frame and bottom bar must exist before the ChannelPanel, which
// takes the scroll bar, counter box and timestamp label. They must also exist before
// AlarmOverview, which takes the status line.
void MainWindow::BuildWidgets(QWidget* client)
{
    tabs_ = new TabControl(client);
    tabs_->setObjectName(QStringLiteral("SSTab1"));
    tabs_->setGeometry(Place(120, 120, 10695, 4695));
    std::array<QWidget*, 4> canvases {};
    // The first four tabs are channel canvases, captioned from kChannelTabCaptions; the Hexdump
    // tab is added after them as the fifth.
    for (std::size_t tab = 0; tab < canvases.size(); ++tab) {
        const std::string_view caption = model::kChannelTabCaptions[tab];
        canvases[tab] = tabs_->AddCanvasTab(
            QString::fromLatin1(caption.data(), static_cast<qsizetype>(caption.size())));
    }
    BuildHexdumpTab(tabs_->AddCanvasTab(QStringLiteral("Hexdump")));
    tabs_->setCurrentIndex(0);

    // The beacon box lives on the fourth canvas, the same tab that kBeaconTab selects.
    beaconBox_ = Make<BeaconBox>(canvases[3], "Text5", Place(120, 480, 10455, 2175));
    beaconBox_->setFont(MonospaceFont(9.75));
    beaconBox_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    beaconBox_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    connect(beaconBox_, &QPlainTextEdit::textChanged, this, &MainWindow::OnBeaconTextChanged);

    messageLabel_ = Make<QLabel>(client, "Label4", Place(4080, 4920, 2895, 255));
    messageLabel_->setFont(BoldFont(messageLabel_));
    SetTextColour(messageLabel_, QPalette::WindowText, QColor(0, 0, 255));

    timestampLabel_ = Make<QLabel>(client, "Label2", Place(7440, 4920, 3255, 255));
    timestampLabel_->setFont(BoldFont(timestampLabel_));
    timestampLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    BuildChartFrame(client);
    BuildBottomBar(client);

    panel_ = new ChannelPanel(*model_, canvases, client, scrollBar_, counterBox_, timestampLabel_);
    connect(panel_, &ChannelPanel::chartRequested, this, &MainWindow::DrawChart);
    connect(panel_, &ChannelPanel::limitsRequested, this,
        [this](int channel) { limits_->Edit(channel); });
    // The chart marks the record the panel shows.
    connect(panel_, &ChannelPanel::recordShown, chart_, &TrendChart::SetMarkedRecord);
    // A click on a row of the chart shows its record on the panel.
    connect(chart_, &TrendChart::recordClicked, scrollBar_, &QScrollBar::setValue);
    alarms_ = new AlarmOverview(*model_, *panel_, *tabs_, *statusLine_, this);
    port_ = std::make_unique<WidgetWindowPort>(*panel_, *hexdumpBox_, *messageLabel_);
    // Frames held back from the hidden hexdump box still count among the captured images.
    port_->SetOnHexdumpHeld([this] { imagesTimer_->start(); });

    FollowController::Hooks hooks;
    // Lets the follow controller ask whether a log parse is running at the time.
    hooks.busy = [this] { return parsing_; };
    hooks.showStatus = [this](const QString& text) {
        // The controller decides whether its message is shown as a warning or as a plain status.
        if (follow_->statusWarns())
            statusLine_->ShowWarning(text);
        else
            ShowStatus(text);
    };
    hooks.appendBeaconLines
        = [this](const std::vector<std::string>& lines) { AppendBeaconLines(lines); };
    hooks.readingLog = [this] { history_->ReadingFollowedLog(); };
    hooks.readingPort = [this](const std::string& address) { history_->ReadingPort(address); };
    follow_ = new FollowController(*model_, *port_, *panel_, *scrollBar_, std::move(hooks), this);
}

void MainWindow::BuildHexdumpTab(QWidget* canvas)
{
    hexdumpBox_ = Make<QPlainTextEdit>(canvas, "Text6", Place(120, 480, 10455, 3615));
    hexdumpBox_->setFont(MonospaceFont(8.25));
    hexdumpBox_->setLineWrapMode(QPlainTextEdit::NoWrap);
    hexdumpBox_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    hexdumpBox_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    binaryLabel_ = Make<QLabel>(canvas, "Label3", Place(120, 4200, 855, 255));

    auto* saveHexdump = Make<QPushButton>(canvas, "Command2", Place(7920, 4200, 1335, 375));
    saveHexdump->setText(QStringLiteral("save hexdump"));
    // The text is taken through HexdumpText, so frames still held back are flushed into the box
    // before it is saved.
    connect(saveHexdump, &QPushButton::clicked, this,
        [this] { SaveHexdumpExport(HexdumpText(), places_, *statusLine_); });

    auto* saveBinary = Make<QPushButton>(canvas, "Command3", Place(9360, 4200, 1215, 375));
    saveBinary->setText(QStringLiteral("save binary"));
    saveBinary->setToolTip(QStringLiteral("You can edit the hexdump before generate the bin file"));
    connect(saveBinary, &QPushButton::clicked, this, [this] {
        // Only a successful save gives a value, which the label beside the box then shows. A
        // failed save leaves the label as it was.
        if (const std::optional<std::int64_t> written
            = SaveBinaryExport(HexdumpText(), places_, *statusLine_))
            binaryLabel_->setText(QString::number(*written));
    });

    // How many captured frames are image packets, and the window that shows their pictures.
    frameCountLabel_ = Make<QLabel>(canvas, "LabelFrames", Place(1080, 4200, 4200, 255));
    frameCountLabel_->setToolTip(
        QStringLiteral("Captured frames, and how many of them pass the image packet check"));
    auto* showImages = Make<QPushButton>(canvas, "CommandImages", Place(6480, 4200, 1335, 375));
    showImages->setText(QString::fromUtf8("Images\u2026"));
    showImages->setToolTip(QStringLiteral("Show the pictures of the captured frames"));
    connect(showImages, &QPushButton::clicked, this, &MainWindow::ShowImages);

    // The pictures follow the box's text, edits included, once it has been still for a moment,
    // so a parse that appends frame after frame assembles them once.
    imagesTimer_ = new QTimer(this);
    // A single-shot timer that each change starts again. If frames arrive every 10 ms,
    // UpdateImages runs only once, 250 ms after the last one.
    imagesTimer_->setSingleShot(true);
    imagesTimer_->setInterval(250);
    connect(imagesTimer_, &QTimer::timeout, this, &MainWindow::UpdateImages);
    connect(hexdumpBox_, &QPlainTextEdit::textChanged, this, [this] {
        // What the user types or pastes into the box overrides the captured frames.
        if (!port_->WritingHexdump())
            hexdumpEdited_ = true;
        imagesTimer_->start();
    });
    // Starts the caption from an empty assembler, before any frame has come.
    frameCountLabel_->setText(FrameCountText(ssdv::ImageAssembler()));
}

// While a parse runs, the timer is started again instead of assembling; the pictures are built
// once, after the parse has ended.
void MainWindow::UpdateImages()
{
    if (parsing_) {
        imagesTimer_->start();
        return;
    }
    const ssdv::ImageAssembler assembler = CapturedImages();
    frameCountLabel_->setText(FrameCountText(assembler));
    // Until the Images window has been opened, only the caption is updated; ShowImages hands the
    // window the captured frames when it creates it.
    if (images_)
        images_->SetCaptured(assembler);
}

// The window is created on the first call, as a child of this window, and fed the current frames.
// Its size is kept within the available screen less the frame allowance, and it is placed at the
// opening position. Later calls only show it and bring it to the front.
void MainWindow::ShowImages()
{
    if (!images_) {
        images_ = new ImagesWindow(this);
        images_->SetCaptured(CapturedImages());
        const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
        images_->resize(
            images_->size().boundedTo(screen->availableGeometry().size() - kFrameAllowance));
        images_->move(
            OpeningPosition(screen->availableGeometry(), images_->frameGeometry().size()));
    }
    images_->show();
    images_->raise();
    images_->activateWindow();
}

void MainWindow::ShowPlot()
{
    // The plot window is created once, on the first request, from the history, model, panel and
    // scroll bar.
    if (!plot_) {
        const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
        plot_ = CreatePlotWindow(*history_, *model_, *panel_, *scrollBar_,
            screen ? screen->availableGeometry() : QRect(), this);
    }
    plot_->show();
    plot_->raise();
    plot_->activateWindow();
}

PlotWindow* MainWindow::plotWindow() const
{
    return plot_;
}

void MainWindow::BuildChartFrame(QWidget* client)
{
    chartFrame_ = Make<QGroupBox>(client, "Frame1", Place(120, 5280, 10695, 4695));
    chartFrame_->setFont(BoldFont(chartFrame_));

    // The trend chart's place. DrawChart is the one method that feeds it.
    chart_ = Make<TrendChart>(chartFrame_, "MSChart1", Place(120, 240, 10455, 4335));
    chart_->setFont(PlainFont(this));

    barsBox_ = Make<QCheckBox>(chartFrame_, "Check1", Place(10200, 4320, 375, 255));
    barsBox_->setFont(PlainFont(this));
    barsBox_->setText(QStringLiteral("B"));
    barsBox_->setToolTip(QStringLiteral("Bars or lines"));
    // The style is given a parent so that it is deleted with the check box, because setStyle does
    // not take ownership of it.
    auto* narrow = new NarrowCheckBoxStyle;
    narrow->setParent(barsBox_);
    barsBox_->setStyle(narrow);
    barsBox_->setChecked(true);
    // Keeps the box stacked above the chart it overlaps.
    barsBox_->raise();
    // Toggling the box redraws the selected channel as bars or as lines.
    connect(barsBox_, &QCheckBox::clicked, this, [this] { DrawChart(panel_->selectedChannel()); });

    // The plot window, over UTC time and several channels, sits in the frame's top corner.
    auto* plot = Make<QPushButton>(chartFrame_, "CommandPlot", Place(9555, 0, 1020, 285));
    plot->setFont(PlainFont(this));
    plot->setText(QString::fromUtf8("Plot\u2026"));
    plot->setToolTip(QStringLiteral("Plot channels over UTC time"));
    connect(plot, &QPushButton::clicked, this, &MainWindow::ShowPlot);
}

void MainWindow::BuildBottomBar(QWidget* client)
{
    snapshotButton_ = Make<QPushButton>(client, "Command1", Place(120, 10080, 495, 315));
    snapshotButton_->setText(QStringLiteral("S"));
    connect(snapshotButton_, &QPushButton::clicked, this, &MainWindow::TakeSnapshot);

    snapshotButton_->setToolTip(QStringLiteral("Save a snapshot of the window as PNG"));

    // The counter holds "#32767 / 32767" whole; the status line gives it the room.
    statusLine_ = Make<StatusLine>(client, "Text4", Place(720, 10080, 7335, 285));

    counterBox_ = Make<QLineEdit>(client, "Text2", Place(8160, 10080, 1215, 285));
    MakeFlat(counterBox_);
    counterBox_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The text gets the same colour as window text, so the flat box reads like a label.
    SetTextColour(counterBox_, QPalette::Text, counterBox_->palette().color(QPalette::WindowText));

    scrollBar_ = Make<RecordScrollBar>(client, "HScroll1", Place(9480, 10080, 1335, 375));
    // Arrows, Page Up/Down, Home and End move through the records once it has the focus.
    scrollBar_->setFocusPolicy(Qt::StrongFocus);
    scrollBar_->setSingleStep(1);
    scrollBar_->setPageStep(10);

    // A thin bar under the status line, shown only while a long parse runs.
    progress_ = new QProgressBar(client);
    progress_->setObjectName(QStringLiteral("ParseProgress"));
    // The height is a fixed 7 pixels, while the other sides are given in twips.
    progress_->setGeometry(TwipsToPixels(720), TwipsToPixels(10380), TwipsToPixels(7695), 7);
    // The range runs from 0 to OpenProgress::kSteps, in the steps OpenProgress reports.
    progress_->setRange(0, OpenProgress::kSteps);
    progress_->setTextVisible(false);
    progress_->hide();
}

void MainWindow::BuildMenus()
{
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("MnuFile"));
    openAction_ = file->addAction(QStringLiteral("&Open Text File"));
    openAction_->setObjectName(QStringLiteral("MenuFileOpen"));
    openAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    connect(openAction_, &QAction::triggered, this, &MainWindow::OpenTextFile);
    BuildFollowMenu(file);
    QAction* images = file->addAction(QString::fromUtf8("&Images\u2026"));
    images->setObjectName(QStringLiteral("MenuFileImages"));
    images->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_I));
    connect(images, &QAction::triggered, this, &MainWindow::ShowImages);
    QAction* plot = file->addAction(QString::fromUtf8("&Plot\u2026"));
    plot->setObjectName(QStringLiteral("MenuFilePlot"));
    connect(plot, &QAction::triggered, this, &MainWindow::ShowPlot);
    QAction* exit = file->addAction(QStringLiteral("E&xit"));
    exit->setObjectName(QStringLiteral("MenuFileExit"));
    exit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    // Exit goes through close(), and therefore through closeEvent.
    connect(exit, &QAction::triggered, this, &MainWindow::close);

    // Never enabled: its items have no behaviour and no shortcut.
    QMenu* settings = menuBar()->addMenu(QStringLiteral("&TLM File"));
    settings->setObjectName(QStringLiteral("MnuSettings"));
    settings->addAction(QStringLiteral("Write &CSV File"))
        ->setObjectName(QStringLiteral("WriteCSVFile"));
    settings->addAction(QStringLiteral("Write &TLM File"))
        ->setObjectName(QStringLiteral("WriteTLMFile"));
    // Both the menu and its title action are disabled, so the title cannot even be opened.
    settings->setEnabled(false);
    settings->menuAction()->setEnabled(false);

    QMenu* view = menuBar()->addMenu(QStringLiteral("&View"));
    view->setObjectName(QStringLiteral("MnuView"));
    // The action calls AlarmOverview::ShowList directly on alarms_, which is why alarms_ must
    // exist before the menus are built.
    QAction* alarms
        = view->addAction(QString::fromUtf8("&Alarms\u2026"), alarms_, &AlarmOverview::ShowList);
    alarms->setObjectName(QStringLiteral("MenuViewAlarms"));
    alarms->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));

    // A click on the title itself opens the About window, as does F1 anywhere in the window.
    QAction* info = menuBar()->addAction(QStringLiteral("&Info"));
    info->setObjectName(QStringLiteral("MnuInfo"));
    info->setShortcut(QKeySequence(Qt::Key_F1));
    // The shortcut fires anywhere in this window, not only while the menu bar has the focus.
    info->setShortcutContext(Qt::WindowShortcut);
    connect(info, &QAction::triggered, this, &MainWindow::ShowAbout);
}

void MainWindow::BuildFollowMenu(QMenu* file)
{
    // Makes each menu action, names it, and connects it to its slot with this window as the
    // context, so a slot never runs after the window is gone.
    const auto add = [&](const QString& text, const char* name, auto slot) {
        QAction* action = file->addAction(text);
        action->setObjectName(QLatin1String(name));
        connect(action, &QAction::triggered, this, slot);
    };
    add(QString::fromUtf8("&Follow Log\u2026"), "MenuFileFollowLog", [this] {
        // A chooser that gives nothing, on cancel, leaves the current following as it is.
        if (const std::optional<QString> path = chooseFollowed_(this, QStringLiteral("Follow Log")))
            FollowLog(*path);
    });
    add(QString::fromUtf8("Follow &Beacon File\u2026"), "MenuFileFollowBeacons", [this] {
        if (const std::optional<QString> path
            = chooseFollowed_(this, QStringLiteral("Follow Beacon File")))
            FollowBeaconFile(*path);
    });
    add(QString::fromUtf8("&Listen for Frames\u2026"), "MenuFileListen", [this] {
        if (const std::optional<QString> address = chooseListen_(this))
            ListenForFrames(*address);
    });
    add(QStringLiteral("S&top Following"), "MenuFileStopFollowing", [this] { StopFollowing(); });
    add(QStringLiteral("&Clear Records"), "MenuFileClear", [this] { ClearRecords(); });
    add(QString::fromUtf8("Station &Name\u2026"), "MenuFileStation", [this] {
        const QString current = QString::fromUtf8(configuration_.station.c_str());
        std::optional<QString> name;
        // A chooser set on the window is used in place of the input dialog. In the dialog, a
        // cancel leaves `chosen` false and nothing changes.
        if (chooseStation_) {
            name = chooseStation_(this, current);
        } else {
            bool chosen = false;
            const QString text = QInputDialog::getText(this, QStringLiteral("Station Name"),
                QStringLiteral("The station that receives what is read here, for logs, captures "
                               "and streams that name none\n(empty for none):"),
                QLineEdit::Normal, current, &chosen);
            if (chosen)
                name = text;
        }
        if (name)
            SetStationName(*name);
    });
}

// Checks the name first, then saves it to conf.ini, creating the folder when needed. Only when the
// save succeeds are the configuration and the history given the new name. A rejected or unsaved
// name leaves the old one everywhere and returns false.
bool MainWindow::SetStationName(const QString& name)
{
    const QByteArray bytes = name.toUtf8();
    const std::optional<std::string> station
        = settings::StationNameSetting(std::string_view(bytes.constData(), bytes.size()));
    if (!station) {
        statusLine_->ShowFailure(
            QStringLiteral("A station name cannot hold a line break or another control "
                           "character; the station stays ")
            + (configuration_.station.empty() ? QStringLiteral("unnamed")
                                              : QString::fromUtf8(configuration_.station.c_str())));
        return false;
    }
    std::string error;
    // The user's config folder is made for the first setting kept there.
    const std::size_t slash = places_.configFile.rfind('/');
    // The slash > 0 test skips making a folder for a path such as "/conf.ini". For
    // "/home/u/q/conf.ini", the folder "/home/u/q" is made before the value is written.
    if ((slash != std::string::npos && slash > 0
            && !exports::MakeFolder(places_.configFile.substr(0, slash), &error))
        || !settings::SaveConfigurationValue(places_.configFile, "STATION", *station, &error)) {
        statusLine_->ShowFailure(QStringLiteral("Cannot keep the station name in ")
            + QString::fromLocal8Bit(places_.configFile.c_str()) + QStringLiteral(": ")
            + QString::fromLocal8Bit(error.c_str()));
        return false;
    }
    configuration_.station = *station;
    history_->SetStation(*station);
    ShowStatus(station->empty()
            ? QStringLiteral("No station named: what is read without stations of its own is "
                             "kept without one")
            : QStringLiteral("Station ") + QString::fromUtf8(station->c_str())
                + QStringLiteral(": what is read from now on without stations of its own is "
                                 "kept as received there (")
                + QString::fromLocal8Bit(places_.configFile.c_str()) + QStringLiteral(")"));
    return true;
}

bool MainWindow::FollowLog(const QString& path)
{
    return Follow(path, FollowedFile::kLog);
}

bool MainWindow::FollowBeaconFile(const QString& path)
{
    return Follow(path, FollowedFile::kBeacons);
}

bool MainWindow::Follow(const QString& path, FollowedFile file)
{
    // "-" stands for standard input, which is followed under kStandardInputName; any other path is
    // made absolute.
    const std::string bytes = path == QLatin1String("-")
        ? std::string(ingest::kStandardInputName)
        : ToBytes(QFileInfo(path).absoluteFilePath());
    std::string error;
    const bool following = file == FollowedFile::kLog ? follow_->FollowLog(bytes, &error)
                                                      : follow_->FollowBeacons(bytes, &error);
    if (!following) {
        ShowStatus(QStringLiteral("cannot follow %1: %2")
                       .arg(path, QString::fromLocal8Bit(error.c_str())));
        return false;
    }
    if (file == FollowedFile::kLog)
        history_->FollowingLog(bytes);
    else
        history_->FollowingBeacons(bytes);
    // Standard input never becomes the current log path, which snapshots and read failures name.
    if (file == FollowedFile::kLog && bytes != ingest::kStandardInputName)
        currentLogPath_ = bytes;
    return true;
}

bool MainWindow::ListenForFrames(const QString& address)
{
    std::string error;
    // Surrounding blanks are trimmed before the address reaches the controller.
    if (!follow_->Listen(address.trimmed().toStdString(), &error)) {
        statusLine_->ShowFailure(QStringLiteral("cannot listen for frames on %1: %2")
                                     .arg(address, QString::fromLocal8Bit(error.c_str())));
        return false;
    }
    return true;
}

void MainWindow::StopFollowing()
{
    follow_->Stop();
}

// Ignored while a parse runs. Otherwise the model is replaced by an empty one and the history is
// told of it before the views are reset to match.
void MainWindow::ClearRecords()
{
    if (parsing_)
        return;
    *model_ = model::Model();
    history_->ModelReplaced();
    port_->DropHeldHexdump();
    // Clearing the box goes through its textChanged handler, which can set hexdumpEdited_.
    // Resetting the flag after the clear, and not before it, makes the pictures come from the now
    // empty captures again.
    hexdumpBox_->clear();
    hexdumpEdited_ = false;
    beaconBox_->clear(); // the store it mirrors is empty already
    port_->SetMessage({});
    port_->ShowHeld();
    binaryLabel_->clear();
    panel_->Reset();
    // An empty chart, drawn in the current bars-or-lines mode.
    chart_->SetData(present::ChartData(), barsBox_->isChecked());
    chartFrame_->setTitle(QString());
    follow_->ForgetPass();
    if (!follow_->following())
        ShowFirstRunHint();
    // The plot window, if it was ever opened, redraws from the emptied records.
    if (plot_)
        plot_->SourceChanged();
}

void MainWindow::RestoreCaptionsAndClearValues()
{
    model::ApplyCaptionsAndUnits(*panel_);
    panel_->ClearValues();
}

// A cancelled choice leaves logList_ as it was, so ParseLogList parses the previous logs again. If
// no logs were ever chosen, the list is empty and nothing runs.
void MainWindow::OpenTextFile()
{
    if (parsing_)
        return;
    RestoreCaptionsAndClearValues();
    if (const std::optional<QStringList> chosen = chooseLogs_(this)) {
        std::vector<std::string> paths;
        for (const QString& path : *chosen)
            paths.push_back(ToBytes(path));
        logList_.Replace(std::move(paths));
    }
    ParseLogList();
}

// Dropped paths are made absolute before they replace the list. An empty list, or a parse already
// running, changes nothing.
void MainWindow::OpenLogs(const QStringList& paths)
{
    if (parsing_ || paths.isEmpty())
        return;
    RestoreCaptionsAndClearValues();
    std::vector<std::string> fullPaths;
    for (const QString& path : paths)
        fullPaths.push_back(ToBytes(QFileInfo(path).absoluteFilePath()));
    logList_.Replace(std::move(fullPaths));
    ParseLogList();
}

// parsing_ guards the window while the run yields to the event loop. It stops menu, drop, clear
// and image updates from starting work in the middle of the run. BeginBatch and EndBatch bracket
// all the panel updates of the run.
void MainWindow::ParseLogList()
{
    if (logList_.paths().empty())
        return;
    parsing_ = true;
    openAction_->setEnabled(false);
    panel_->BeginBatch();

    // The progress is held in an optional so that it can be destroyed before the notices finish.
    // Both lambdas below capture it by reference.
    std::optional<OpenProgress> progress(std::in_place, *progress_);
    port_->SetOnYield([&progress] { progress->OnYield(); });

    ingest::LogRunHooks hooks;
    hooks.yield = [this] { port_->YieldNow(); };
    // closeEvent sets this flag, which ends the run at its next line.
    hooks.stopRequested = [this] { return stopRequested_; };
    hooks.progress
        = [&progress](std::uint64_t done, std::uint64_t total) { progress->Report(done, total); };
    // A beacon archive's reports go into the beacon box as its lines, each record keeping
    // the report's receive time and stations.
    hooks.beacon = [this](frames::BeaconRow&& row) { AppendBeaconRow(std::move(row)); };
    // A log that is followed as well is only read: the follow holds it, and its writer adds to it.
    hooks.followed = [this](const std::string& path) { return follow_->FollowsFile(path); };
    RunNotices notices(*model_, *statusLine_);
    // Each log as it starts is handed to the history and becomes the current log path, which a
    // failure message below can then name.
    notices.Attach(hooks, [this](const std::string& path) {
        history_->ReadingLog(path);
        currentLogPath_ = path;
    });
    std::string failure;
    ingest::LogRun run(*model_, *port_, ingest::LfOnlyLogs::kRewrite);
    ingest::LogRunResult result = ingest::LogRunResult::kFailed;
    // A log whose line outgrows the memory there is ends the run with a message; the window
    // goes on with what was read before it.
    try {
        // `result` stays kFailed if the run throws.
        result = run.Run(logList_.paths(), hooks, &failure);
    } catch (const std::bad_alloc&) {
        failure = "cannot read " + currentLogPath_ + ": " + std::strerror(ENOMEM);
    }

    // The yield hook is removed before `progress` is reset, so no later yield reaches a destroyed
    // OpenProgress.
    port_->SetOnYield(nullptr);
    // Shows what the port held back during the run, before the batch ends and the panel redraws.
    port_->ShowHeld();
    history_->LogsRead();
    panel_->EndBatch();
    progress.reset();
    notices.Finish(result, failure);
    // A file of beacons only shows them, as the beacon box's decoder does.
    if (notices.onlyBeacons()) {
        tabs_->setCurrentIndex(kBeaconTab);
        panel_->SelectChannel(kBeaconChannelShown);
    }
    openAction_->setEnabled(true);
    // parsing_ is cleared only at the very end, after the open action is enabled again.
    parsing_ = false;
}

void MainWindow::ShowStatus(const QString& text)
{
    statusLine_->ShowMessage(text);
}

// Runs on every edit of the box. The whole box, as Latin-1, is cut down to its beacon text and
// mirrored into the store through the history, inside one panel batch.
void MainWindow::OnBeaconTextChanged()
{
    // The store mirrors the box: it holds the records of the lines the box holds now.
    const QByteArray shown = beaconBox_->toPlainText().toLatin1();
    const std::string text = beacon::BeaconBoxText(
        std::string_view(shown.constData(), static_cast<std::size_t>(shown.size())));
    panel_->BeginBatch();
    history_->MirrorBeacons([&] { beacon::MirrorBeaconText(text, *model_, *port_); });
    panel_->EndBatch();
}

void MainWindow::AppendBeaconLines(const std::vector<std::string>& lines)
{
    // The box shows the followed file's new lines, and only they are decoded: the records of
    // the lines before them stay, as decoding the whole box again would leave them.
    {
        // The blocker keeps textChanged from reaching OnBeaconTextChanged, which would decode the
        // whole box again.
        const QSignalBlocker quiet(beaconBox_);
        QStringList shown;
        for (const std::string& line : lines)
            shown << QString::fromLatin1(line.data(), static_cast<qsizetype>(line.size()));
        // All the lines are appended as one block, separated by newlines.
        beaconBox_->appendPlainText(shown.join(QLatin1Char('\n')));
    }
    panel_->BeginBatch();
    beacon::AppendBeaconLines(lines, *model_, *port_);
    panel_->EndBatch();
}

void MainWindow::AppendBeaconRow(frames::BeaconRow&& row)
{
    {
        // Blocked for the same reason as in AppendBeaconLines: only this row is decoded, not the
        // whole box.
        const QSignalBlocker quiet(beaconBox_);
        beaconBox_->appendPlainText(
            QString::fromLatin1(row.line.data(), static_cast<qsizetype>(row.line.size())));
    }
    // The record keeps the report's receive time and stations from the start, so that the
    // history keeps them too.
    panel_->BeginBatch();
    beacon::AppendBeaconReport(
        row.line, {std::move(row.receiveTime), std::move(row.stations)}, *model_, *port_);
    panel_->EndBatch();
}

ssdv::ImageAssembler MainWindow::CapturedImages()
{
    // Once the user has edited the hexdump box, its text is the source of the pictures; otherwise
    // the model's captures are.
    return hexdumpEdited_ ? exports::AssembleFrames(HexdumpText())
                          : exports::AssembleFrames(model_->captures);
}

std::string MainWindow::HexdumpText()
{
    // Flushes frames that the port still holds back, so the text includes them.
    port_->FlushHexdump();
    QString text = hexdumpBox_->toPlainText();
    // Lines are ended with CR LF. toLatin1 turns any character outside Latin-1 into '?'.
    text.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    return text.toLatin1().toStdString();
}

void MainWindow::DrawChart(int channel)
{
    // A channel outside 0 to kChannelCount - 1, a negative one for instance, leaves the chart as
    // it is.
    if (channel < 0 || channel >= model::kChannelCount)
        return;
    const present::ChartData data = present::BuildChartData(*model_, channel);
    chartFrame_->setTitle(
        QString::fromLatin1(data.caption.data(), static_cast<qsizetype>(data.caption.size())));
    // The limits are set before the data, so the chart draws its rows with the channel's current
    // ranges.
    chart_->SetLimits(panel_->limits().Of(channel));
    chart_->SetData(data, barsBox_->isChecked());
}

void MainWindow::TakeSnapshot()
{
    // The user's data folder is made on the first snapshot that goes there.
    if (!places_.createFolder.empty()
        && configuration_.imagePath.starts_with(places_.createFolder + '/'))
        exports::MakeFolder(places_.createFolder, nullptr);
    const SnapshotResult result = ui::TakeSnapshot(form_, configuration_.imagePath, currentLogPath_,
        [this](const QString& status) { ShowStatus(status); });
    // Only a failure to save the bitmap is shown as a failure; other outcomes come through the
    // status callback.
    if (!result.bitmapSaved)
        statusLine_->ShowFailure(result.status);
}

void MainWindow::ShowAbout()
{
    // Created once and placed at the opening position on the current screen; later calls only show
    // and raise it.
    if (!about_) {
        about_ = new AboutWindow(this);
        const QRect screen = (this->screen() ? this->screen() : QGuiApplication::primaryScreen())
                                 ->availableGeometry();
        about_->move(OpeningPosition(screen, about_->size()));
    }
    about_->show();
    about_->raise();
    about_->activateWindow();
}

void MainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // The window is centred only on its first show; later shows keep wherever the user moved it.
    if (centred_)
        return;
    centred_ = true;
    if (const QScreen* screen = this->screen())
        move(OpeningPosition(screen->availableGeometry(), frameGeometry().size()));
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // The program ends at once: a running parse stops at its next line and nothing is saved.
    // The other windows go with this one, before the history is given what it still has to
    // keep (a server being reached may take seconds to take it).
    stopRequested_ = true;
    if (about_)
        about_->close();
    if (plot_)
        plot_->close();
    if (images_)
        images_->close();
    // The event is accepted, and QCoreApplication::exit then ends the event loop.
    event->accept();
    QCoreApplication::exit(0);
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event)
{
    // The drop is refused while a parse runs, and when any one of the URLs is not a local file.
    if (parsing_ || !event->mimeData()->hasUrls())
        return;
    for (const QUrl& url : event->mimeData()->urls()) {
        if (!url.isLocalFile())
            return;
    }
    event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event)
{
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls()) {
        if (url.isLocalFile())
            paths.push_back(url.toLocalFile());
    }
    // Non-local URLs are skipped. The list is captured by value, so it outlives the event until
    // the posted call runs.
    event->acceptProposedAction();
    // Parse after the drop has been answered, so the program the files came from is not
    // kept waiting.
    QTimer::singleShot(0, this, [this, paths] { OpenLogs(paths); });
}

} // namespace quillmoor::ui
