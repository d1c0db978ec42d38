// SPDX-License-Identifier: ISC
// What the window tells at a glance: the Open dialog's filters, the message label's text, the
// alarm overview.
#include "ui/alarm_overview.h"
#include "ui/channel_panel.h"
#include "ui/load_summary.h"
#include "ui/message_text.h"
#include "ui/open_filters.h"
#include "ui/plot_widget.h"
#include "ui/plot_window.h"
#include "ui/station_limits.h"
#include "ui/window_widgets.h"
#include "window_fixture.h"

#include <QAction>
#include <QDir>
#include <QLabel>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

using namespace quillmoor;
using namespace quillmoor::testing;
using namespace std::string_literals;

class GlanceTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { SetUpTestApplication(); }
    void openFiltersOfferEveryKindFirst();
    void messageControlBytes_data();
    void messageControlBytes();
    void messageLabelDrawsNoBoxForANul();
    void tabsMarkTheirValuesOutOfRange();
    void alarmsListHoldsEveryValueOutOfRange();
    void overviewFollowsNewRecordsAndLimits();
    void plotDrawsTheLimitsOfItsChannels();
    void loadSummaryCountsEachKind();
    void aFileOfBeaconsOnlyShowsTheBeaconTab();
};

void GlanceTest::openFiltersOfferEveryKindFirst()
{
    const QStringList filters = ui::OpenDialogFilters();
    QVERIFY(filters.size() >= 9);
    QVERIFY2(
        filters.first().startsWith(QStringLiteral("All supported (")), qPrintable(filters.first()));
    QCOMPARE(filters.last(), QStringLiteral("All files (*)"));

    // One filter per kind between them, named so a user finds each kind the program reads.
    const QStringList kinds {QStringLiteral("Receiver logs"), QStringLiteral("JT4G beacon lines"),
        QStringLiteral("Beacon and frame archives"), QStringLiteral("KISS captures"),
        QStringLiteral("Downlink proxy logs"), QStringLiteral("SatNOGS exports"),
        QStringLiteral("PDU dumps")};
    QCOMPARE(filters.size(), kinds.size() + 2);
    for (qsizetype i = 0; i < kinds.size(); ++i)
        QVERIFY2(
            filters[i + 1].startsWith(kinds[i] + QStringLiteral(" (")), qPrintable(filters[i + 1]));

    // Every file one kind's filter lists, the first filter lists too.
    const auto patternsOf = [](const QString& filter) {
        const qsizetype open = filter.lastIndexOf(QLatin1Char('('));
        return filter.mid(open + 1, filter.size() - open - 2).split(QLatin1Char(' '));
    };
    const QStringList every = patternsOf(filters.first());
    for (const char* name : {"pass.txt", "PortBDownLink.log", "jt4g.csv", "raw_frame.csv",
             "capture.kss", "capture.kiss", "satnogs.csv", "dslwp.log"}) {
        QVERIFY2(QDir::match(every, QString::fromLatin1(name)), name);
    }
    for (const QString& filter : filters.mid(1, kinds.size()))
        for (const QString& pattern : patternsOf(filter))
            QVERIFY2(
                QDir::match(every, QString(pattern).replace(QLatin1Char('*'), QStringLiteral("x"))),
                qPrintable(pattern));
    QVERIFY(!QDir::match(every, QStringLiteral("picture.jpg")));
}

void GlanceTest::messageControlBytes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("shown");
    QTest::newRow("plain") << QByteArray("DSLWP-B") << QStringLiteral("DSLWP-B");
    QTest::newRow("trailing NUL") << QByteArray("LONGJ-2\0", 8) << QStringLiteral("LONGJ-2");
    QTest::newRow("NUL inside") << QByteArray("A\0\0B", 4) << QStringLiteral("AB");
    QTest::newRow("bell and tab") << QByteArray("a\x07z\t") << QStringLiteral("a\\x07z\\x09");
    QTest::newRow("DEL and C1") << QByteArray("\x7f\x85") << QStringLiteral("\\x7F\\x85");
    QTest::newRow("Latin-1 letters stay")
        << QByteArray("\xe9t\xe9") << QString::fromUtf8("\xc3\xa9t\xc3\xa9");
}

void GlanceTest::messageControlBytes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, shown);
    QCOMPARE(ui::MessageDisplayText(std::string_view(bytes.constData(), bytes.size())), shown);
}

void GlanceTest::messageLabelDrawsNoBoxForANul()
{
    QString path;
    TestWindow t([&](QWidget*) { return std::optional<QStringList>(QStringList {path}); });
    path = t.folder.filePath(QStringLiteral("nul.txt"));
    WriteFile(path,
        WodLog({1}) + "**** DSLWP V/U Transceiver 1 Telemetry\r\nmessage = \"LONGJ-2\0\x01\"\r\n"s);
    t.window->OpenTextFile();
    const QLabel* label = t.Find<QLabel>(QStringLiteral("Label4"));
    QCOMPARE(label->text(), QStringLiteral("LONGJ-2\\x01"));
    // The message itself keeps its bytes.
    QCOMPARE(t.window->port().Message(), std::string("LONGJ-2\0\x01", 9));
}

namespace {

// A window that has read two WOD records: channel 0 (tab WOD #1) reads 100 then 200,
// channel 49 (AOCS Period, tab WOD #2) 5 then 50. Channel 0 warns above 150, channel 49 alarms
// above 10, and channel 97 (transceiver, none read) alarms above -1: its store's zeros count
// for nothing.
struct AlarmWindow : TestWindow {
    AlarmWindow()
        : TestWindow([this](QWidget*) { return std::optional<QStringList>(QStringList {logPath}); })
    {
        WriteFile(folder.filePath(QStringLiteral("limits.ini")),
            "[channel 0]\nwarning = , 150\n[channel 49]\nalarm = , 10\n[channel 97]\nalarm = , -1\n"
            "[channel 146]\nalarm = 1e300,\n");
        window->limits().Load();
        logPath = folder.filePath(QStringLiteral("two.txt"));
        WriteFile(logPath,
            "2018-10-10 12:00:00\r\n**** DSLWP WOD\r\nseconds_since_epoch = 100\r\naocs_period = "
            "5\r\n"
            "2018-10-10 12:01:00\r\n**** DSLWP WOD\r\nseconds_since_epoch = 200\r\naocs_period = "
            "50\r\n");
        window->OpenTextFile();
    }
    QTabWidget* Tabs() const { return Find<QTabWidget>(QStringLiteral("SSTab1")); }
    QScrollBar* ScrollBar() const { return Find<QScrollBar>(QStringLiteral("HScroll1")); }
    QStringList MarkedTabs() const
    {
        QStringList marked;
        for (int tab = 0; tab < 4; ++tab) {
            if (!Tabs()->tabIcon(tab).isNull())
                marked << QStringLiteral("%1:%2").arg(tab).arg(Tabs()->tabToolTip(tab));
        }
        return marked;
    }
    QString logPath;
};

} // namespace

void GlanceTest::tabsMarkTheirValuesOutOfRange()
{
    AlarmWindow t;
    // Record 1 is within every range, the transceiver's fresh zeros included.
    QCOMPARE(t.ScrollBar()->value(), 1);
    QCOMPARE(t.MarkedTabs(), QStringList());
    QVERIFY(!t.window->alarms().indicator()->isVisible());

    t.ScrollBar()->setValue(2);
    QCOMPARE(t.MarkedTabs(),
        QStringList(
            {QStringLiteral("0:1 warning on this tab"), QStringLiteral("1:1 alarm on this tab")}));
    // The hidden tab's alarm shows in colour too, and the tab shown keeps its caption.
    QCOMPARE(t.Tabs()->tabBar()->tabTextColor(1), QColor(200, 30, 30));
    QCOMPARE(t.Tabs()->tabText(1), QStringLiteral("DSLWP WOD #2"));
    QVERIFY(t.window->alarms().indicator()->isVisible());
    QCOMPARE(t.window->alarms().indicator()->toolTip(),
        QStringLiteral("1 alarm, 1 warning: show the Alarms list"));
    // A warning and an alarm have marks of different shapes, not colours alone.
    const QImage warning = ui::LevelIcon(settings::Level::kWarning).pixmap(16).toImage();
    const QImage alarm = ui::LevelIcon(settings::Level::kAlarm).pixmap(16).toImage();
    QCOMPARE(warning.pixelColor(1, 2).alpha(), 0); // a triangle's corner is empty
    QVERIFY(alarm.pixelColor(1, 8).alpha() > 0); // an octagon's side is not

    // Back at record 1, the marks go; Clear Records leaves none either.
    t.ScrollBar()->setValue(1);
    QCOMPARE(t.MarkedTabs(), QStringList());
    t.ScrollBar()->setValue(2);
    t.window->ClearRecords();
    QCOMPARE(t.MarkedTabs(), QStringList());
    QVERIFY(!t.window->alarms().indicator()->isVisible());
}

void GlanceTest::alarmsListHoldsEveryValueOutOfRange()
{
    AlarmWindow t;
    t.ScrollBar()->setValue(2);
    t.window->alarms().indicator()->trigger();
    ui::AlarmsWindow* list = t.window->alarms().listWindow();
    QVERIFY(list && list->isVisible());
    QTreeWidget& rows = list->list();
    QCOMPARE(rows.topLevelItemCount(), 2);
    const auto row = [&](int index) {
        QStringList texts;
        for (int column = 0; column < rows.columnCount(); ++column)
            texts << rows.topLevelItem(index)->text(column);
        return texts;
    };
    // Alarms first: channel, value, the range it left, level, the record's time, station.
    QCOMPARE(row(0),
        QStringList(
            {QStringLiteral("49 AOCS Period"), QStringLiteral("50"), QStringLiteral("up to 10"),
                QStringLiteral("ALARM"), QStringLiteral("2018-10-10 12:01:00"), QString()}));
    QCOMPARE(row(1),
        QStringList({QStringLiteral("0 sec since epoch"), QStringLiteral("200 s"),
            QStringLiteral("up to 150 s"), QStringLiteral("warning"),
            QStringLiteral("2018-10-10 12:01:00"), QString()}));

    // A click on a row selects its channel and shows its tab.
    rows.itemClicked(rows.topLevelItem(0), 0);
    QCOMPARE(t.window->panel().selectedChannel(), 49);
    QCOMPARE(t.Tabs()->currentIndex(), 1);
    QVERIFY(t.window->panel().option(49)->isChecked());
}

void GlanceTest::overviewFollowsNewRecordsAndLimits()
{
    AlarmWindow t;
    t.ScrollBar()->setValue(2);
    t.window->alarms().ShowList();
    QTreeWidget& rows = t.window->alarms().listWindow()->list();
    QCOMPARE(rows.topLevelItemCount(), 2);

    // New limits take the alarm away at once, from the tab and the list.
    settings::ChannelLimits wide;
    wide.alarm = settings::Range {std::nullopt, 100.0};
    QVERIFY(t.window->limits().Save(49, wide));
    QCOMPARE(t.MarkedTabs(), QStringList({QStringLiteral("0:1 warning on this tab")}));
    QCOMPARE(rows.topLevelItemCount(), 1);

    // A beacon typed into the box is a new record, and the panel shows it: the JT4G tab marks.
    auto* box = t.Find<QPlainTextEdit>(QStringLiteral("Text5"));
    box->setPlainText(QStringLiteral("1203 12 -15 0.4 250 1 BJ1SNA0K7C3M2"));
    t.ScrollBar()->setValue(1);
    QVERIFY2(t.MarkedTabs().contains(QStringLiteral("3:1 alarm on this tab")),
        qPrintable(t.MarkedTabs().join(QLatin1Char('|'))));
    QCOMPARE(rows.topLevelItem(0)->text(0).section(QLatin1Char(' '), 0, 0), QStringLiteral("146"));
}

void GlanceTest::plotDrawsTheLimitsOfItsChannels()
{
    AlarmWindow t;
    t.window->panel().SelectChannel(49);
    t.window->ShowPlot();
    ui::PlotWindow* plot = t.window->plotWindow();
    QVERIFY(plot);
    QTRY_VERIFY(!plot->reading());
    QCOMPARE(plot->plot().traces().size(), std::size_t {1});
    QCOMPARE(plot->plot().traces()[0].limits, t.window->panel().limits().Of(49));
    QVERIFY(plot->plot().traces()[0].limits.alarm.has_value());
    // Edited limits reach the plot as they reach the chart.
    settings::ChannelLimits edited;
    edited.warning = settings::Range {1.0, 20.0};
    QVERIFY(t.window->limits().Save(49, edited));
    QCOMPARE(plot->plot().traces()[0].limits, edited);
}

namespace {

// A beacon archive: three reports of two stations and a row without the call sign.
const std::string kBeaconArchive
    = "sat_name,physical_channel,proxy_nickname,proxy_receive_time,server_receive_time,raw_data\r\n"
      "DSLWP-B,13,KO4MA,2018-07-29 11:01:00.000,2018-07-29 22:16:34.649,BJ1SNI8680PDT\r\n"
      "DSLWP-B,13,KO4MA,2018-07-29 11:21:00.000,2018-07-29 22:17:18.285,BJ1SNI86A0PDJ\r\n"
      "DSLWP-B,13,BG2BHC,2018-07-29 11:31:00.000,2018-07-29 22:17:44.494,BJ1SNI8670PD0\r\n"
      "DSLWP-B,13,BG2BHC,2018-07-29 11:41:00.000,2018-07-29 22:17:50.000,HELLO\r\n";

QString Status(const TestWindow& t)
{
    return t.Find<ui::StatusLine>(QStringLiteral("Text4"))->message();
}

} // namespace

void GlanceTest::loadSummaryCountsEachKind()
{
    // The words, kind by kind, from a model's counts.
    model::Model model;
    const ui::LoadCounts before = ui::LoadCounts::Of(model);
    QCOMPARE(ui::LoadSummaryText(model, before), QString());
    for (const char* station : {"KO4MA", "BG2BHC", "KO4MA"}) {
        model.beaconStore.Open("11:01");
        model.beaconStore.Current()->stations = {station};
    }
    model.wodStore.Open("");
    QCOMPARE(ui::LoadSummaryText(model, before),
        QStringLiteral("3 beacons from 2 stations, 1 WOD record"));
    QCOMPARE(ui::LoadSummaryText(model, ui::LoadCounts::Of(model)), QString());

    // After an open, the status line starts with what was read.
    QString path;
    TestWindow t([&](QWidget*) { return std::optional<QStringList>(QStringList {path}); });
    path = t.folder.filePath(QStringLiteral("pass.txt"));
    WriteFile(path, WodLog({1, 2, 3}));
    t.window->OpenTextFile();
    QVERIFY2(Status(t).startsWith(QStringLiteral("3 WOD records, 3 Eb/N0 readings")),
        qPrintable(Status(t)));
    // A second open counts only its own.
    WriteFile(path, WodLog({4}));
    t.window->OpenTextFile();
    QVERIFY2(Status(t).startsWith(QStringLiteral("1 WOD record, 1 Eb/N0 reading")),
        qPrintable(Status(t)));
}

void GlanceTest::aFileOfBeaconsOnlyShowsTheBeaconTab()
{
    QString path;
    TestWindow t([&](QWidget*) { return std::optional<QStringList>(QStringList {path}); });
    path = t.folder.filePath(QStringLiteral("jt4g.csv"));
    WriteFile(path, kBeaconArchive);
    auto* tabs = t.Find<QTabWidget>(QStringLiteral("SSTab1"));
    QCOMPARE(tabs->currentIndex(), 0);
    t.window->OpenTextFile();
    QCOMPARE(t.window->model().beaconCount(), 3u);
    // Counted with their stations, not taken for a log without telemetry, and what was left
    // out is said.
    QVERIFY2(
        Status(t).startsWith(QStringLiteral("3 beacons from 2 stations; ")), qPrintable(Status(t)));
    QVERIFY2(!Status(t).contains(QStringLiteral("no telemetry records")), qPrintable(Status(t)));
    QVERIFY2(Status(t).contains(QStringLiteral("1 row")), qPrintable(Status(t)));
    QCOMPARE(tabs->currentIndex(), 3);
    // The panel follows the beacons, as after a beacon typed into the box.
    QCOMPARE(t.window->panel().selectedChannel(), 147);
    QCOMPARE(t.window->panel().navigator().maximum(), 3);

    // A log with telemetry leaves the tab the user chose.
    tabs->setCurrentIndex(1);
    path = t.folder.filePath(QStringLiteral("pass.txt"));
    WriteFile(path, WodLog({1}));
    t.window->OpenTextFile();
    QCOMPARE(tabs->currentIndex(), 1);
}

QTEST_MAIN(GlanceTest)
#include "glance_test.moc"
