// SPDX-License-Identifier: ISC
#include "ui/channel_panel.h"
#include "ui/limits_dialog.h"
#include "ui/station_limits.h"
#include "ui/trend_chart.h"
#include "ui/window_widgets.h"
#include "window_fixture.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>

using namespace quillmoor;
using namespace quillmoor::testing;
using namespace quillmoor::ui;

// The window with limits: coloured value boxes, their tooltips, the chart's lines and mark,
// the Limits… dialog and saving; and the status line's warnings, shortening and hints, and
// the form on small screens.
class LimitsWindowTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // QtTest runs this once before any test slot, so every test below starts from the same
    // application setup.
    void initTestCase() { SetUpTestApplication(); }
    void valueBoxesTakeTheColourOfTheirLevel();
    void theChartDrawsTheRangesAndMarksTheShownRecord();
    void savingARangeKeepsTheUsersLinesAndRecolours();
    void theDialogRefusesBoundsThatAreNoNumbers();
    void aBadLimitsLineIsNamedOnTheStatusLine();
    void aLongStatusIsShortenedWithItsWholeTextInTheTooltip();
    void convertedAndEmptyLogsAreSaid();
    void theFormScrollsExactlyWhenTheScreenIsSmaller();
};

namespace {

// The Base role of a value box's palette is its fill colour, which the tests compare with
// ChannelPanel::Background for the expected level and selection.
QColor Background(const TestWindow& t, int channel)
{
    return t.window->panel().valueBox(channel)->palette().color(QPalette::Base);
}

// The tests write this file first and then call limits().Load(), or let a new MainWindow read it
// from its application folder.
QString LimitsPath(const TestWindow& t)
{
    return t.folder.filePath(QStringLiteral("limits.ini"));
}

} // namespace

void LimitsWindowTest::valueBoxesTakeTheColourOfTheirLevel()
{
    TestWindow t;
    // Channel 0 holds 1, 2 and 3 in the three records; 0 is the selected channel.
    QVERIFY(WriteFile(LimitsPath(t),
        "[channel 0]\nwarning = 2, 2\nalarm = 1.5, 3\n[channel 97]\nalarm = 1, 2\n"));
    // Loading before the log is opened means the three records are judged against these ranges as
    // soon as they appear.
    t.window->limits().Load();
    const QString log = t.folder.filePath(QStringLiteral("a.txt"));
    QVERIFY(WriteFile(log, WodLog({1, 2, 3})));
    t.window->OpenLogs({log});
    ChannelPanel& panel = t.window->panel();
    // This scroll bar picks the shown record: positions 1 to 3 show the values 1, 2 and 3.
    auto* scrollBar = t.Find<QScrollBar>(QStringLiteral("HScroll1"));

    // One shown record and the level channel 0 must take there.
    struct Case {
        int position;
        settings::Level level;
    };
    // On a bound is within: 3 is on the alarm range's high bound, only a warning.
    for (const Case& c : {Case {1, settings::Level::kAlarm}, Case {2, settings::Level::kNormal},
             Case {3, settings::Level::kWarning}}) {
        // Trace: 1 is below the alarm low of 1.5, so it is an alarm; 2 lies in the warning range 2
        // to 2, so it is normal; 3 is outside 2 to 2 but on the alarm high bound, so it is a
        // warning.
        scrollBar->setValue(c.position);
        QCOMPARE(panel.level(0), c.level);
        // Channel 0 is the selected channel, so its expected colour is the selected variant of its
        // level.
        QCOMPARE(Background(t, 0), ChannelPanel::Background(c.level, true));
        // The selected box out of range keeps its level's colour and shows in bold.
        QCOMPARE(panel.valueBox(0)->font().bold(), c.level != settings::Level::kNormal);
    }
    // The unselected colours of warning and alarm, and both colours of normal, are fixed RGB
    // values; only normal is checked both selected and unselected.
    QCOMPARE(ChannelPanel::Background(settings::Level::kWarning, false), QColor(255, 192, 0));
    QCOMPARE(ChannelPanel::Background(settings::Level::kAlarm, false), QColor(240, 80, 70));
    QCOMPARE(ChannelPanel::Background(settings::Level::kNormal, true), QColor(255, 255, 192));
    QCOMPARE(ChannelPanel::Background(settings::Level::kNormal, false), QColor(255, 255, 255));
    // The text colour stays black whatever the background.
    QCOMPARE(panel.valueBox(0)->palette().color(QPalette::Text), QColor(Qt::black));

    // Record 1 holds 1, an alarm, so the tooltip names the broken bound first and then lists both
    // ranges with the channel's unit.
    scrollBar->setValue(1);
    QCOMPARE(panel.valueBox(0)->toolTip(),
        QStringLiteral("alarm: below 1.5 s\nwarning range: 2 to 2 s\nalarm range: 1.5 to 3 s"));
    // The transceiver store is empty: its record 1 shows 0, which was never received and is
    // not coloured, though 0 lies outside the range.
    QCOMPARE(panel.level(97), settings::Level::kNormal);
    QCOMPARE(Background(t, 97), QColor(255, 255, 255));
    // Channel 97's tooltip lists only its one range, with no unit.
    QCOMPARE(panel.valueBox(97)->toolTip(), QStringLiteral("alarm range: 1 to 2"));
    // A channel with no limits gets no tooltip at all.
    QVERIFY(panel.valueBox(1)->toolTip().isEmpty());

    // Selecting another channel gives channel 0 back its level's colour alone.
    panel.SelectChannel(12);
    // Record 1 is still shown, so channel 0 keeps the alarm level but now has the unselected alarm
    // colour.
    QCOMPARE(Background(t, 0), ChannelPanel::Background(settings::Level::kAlarm, false));
    QVERIFY(!panel.valueBox(0)->font().bold());
}

void LimitsWindowTest::theChartDrawsTheRangesAndMarksTheShownRecord()
{
    TestWindow t;
    // The alarm range has no low bound and a high bound of 1000, far above the values 1 to 3.
    QVERIFY(WriteFile(LimitsPath(t), "[channel 0]\nwarning = 2, 2.5\nalarm = , 1000\n"));
    t.window->limits().Load();
    const QString log = t.folder.filePath(QStringLiteral("a.txt"));
    QVERIFY(WriteFile(log, WodLog({1, 2, 3})));
    t.window->OpenLogs({log});
    auto* chart = t.Find<TrendChart>(QStringLiteral("MSChart1"));
    // The chart holds the selected channel's limits, here channel 0's.
    QVERIFY(chart->limits().warning);
    // The axis runs 0..3 or so: both warning bounds are lines, the alarm bound of 1000 is not.
    const std::vector<TrendChart::LimitLine> lines = chart->LimitLines();
    // Only bounds inside the axis become lines: 2 and 2.5 do, and 1000 does not.
    QCOMPARE(lines.size(), std::size_t {2});
    QVERIFY(!lines[0].alarm && !lines[1].alarm);
    QVERIFY(lines[0].y > lines[1].y); // 2 lies below 2.5
    // Right after opening, record 1 is the one shown and marked.
    QCOMPARE(chart->markedRecord(), 1);
    t.Find<QScrollBar>(QStringLiteral("HScroll1"))->setValue(3);
    QCOMPARE(chart->markedRecord(), 3);

    // A channel without limits draws none.
    t.window->panel().SelectChannel(1);
    // Channel 1 has no section in the file, so its limits are empty.
    QVERIFY(chart->limits().empty());
    QVERIFY(chart->LimitLines().empty());
}

void LimitsWindowTest::savingARangeKeepsTheUsersLinesAndRecolours()
{
    TestWindow t;
    // The file has a comment line and CR LF line ends, which saving must keep.
    QVERIFY(WriteFile(LimitsPath(t), "# my station\r\n[channel 3]\r\nalarm = 0, 1\r\n"));
    t.window->limits().Load();
    const QString log = t.folder.filePath(QStringLiteral("a.txt"));
    QVERIFY(WriteFile(log, WodLog({5})));
    t.window->OpenLogs({log});
    // Channel 0 has no limits yet, since the file only names channel 3, so 5 is normal.
    QCOMPARE(t.window->panel().level(0), settings::Level::kNormal);

    settings::ChannelLimits limits;
    limits.alarm = settings::Range {std::nullopt, 4.0};
    // With only an alarm high of 4, the value 5 becomes an alarm; the new section is added after
    // the user's lines, using CR LF and an empty low bound.
    QVERIFY(t.window->limits().Save(0, limits));
    QCOMPARE(ReadFile(LimitsPath(t)),
        std::string(
            "# my station\r\n[channel 3]\r\nalarm = 0, 1\r\n[channel 0]\r\nalarm = , 4\r\n"));
    QCOMPARE(t.window->panel().level(0), settings::Level::kAlarm);
    // A successful save names the file on the status line.
    QCOMPARE(t.Find<StatusLine>(QStringLiteral("Text4"))->message(),
        LimitsPath(t) + QStringLiteral(" saved"));

    // A limits file that cannot be written is said in red and stays as it was.
    QFile::remove(LimitsPath(t));
    // A folder with the file's name makes the write fail.
    QVERIFY(QDir(t.folder.path()).mkdir(QStringLiteral("limits.ini")));
    QVERIFY(!t.window->limits().Save(0, {}));
    QVERIFY(t.Find<StatusLine>(QStringLiteral("Text4"))->showsFailure());
}

void LimitsWindowTest::theDialogRefusesBoundsThatAreNoNumbers()
{
    settings::ChannelLimits current;
    current.warning = settings::Range {7.2, 8.4};
    // Channel 13 and its title; the fields start from the current ranges, and absent bounds are
    // empty.
    LimitsDialog dialog(13, QStringLiteral("Battery Volt (V)"), current);
    QCOMPARE(dialog.field(LimitsDialog::kWarningLow)->text(), QStringLiteral("7.2"));
    QCOMPARE(dialog.field(LimitsDialog::kWarningHigh)->text(), QStringLiteral("8.4"));
    QVERIFY(dialog.field(LimitsDialog::kAlarmLow)->text().isEmpty());
    QSignalSpy chosen(&dialog, &LimitsDialog::rangesChosen);

    // A comma decimal is not read as a number, so accepting emits nothing and names the text.
    dialog.field(LimitsDialog::kAlarmLow)->setText(QStringLiteral("6,8"));
    dialog.accept();
    QCOMPARE(chosen.count(), 0);
    QCOMPARE(dialog.problem(), QStringLiteral("\"6,8\" is no number"));
    // A low of 9 above a high of 8.6 is refused as well, with no signal.
    dialog.field(LimitsDialog::kAlarmLow)->setText(QStringLiteral("9"));
    dialog.field(LimitsDialog::kAlarmHigh)->setText(QStringLiteral("8.6"));
    dialog.accept();
    QCOMPARE(chosen.count(), 0);

    // Surrounding spaces are accepted, and a cleared field becomes a bound with no value.
    dialog.field(LimitsDialog::kAlarmLow)->setText(QStringLiteral(" 6.8"));
    dialog.field(LimitsDialog::kWarningHigh)->clear();
    dialog.accept();
    QCOMPARE(chosen.count(), 1);
    // The signal carries the channel first and the chosen limits second.
    QCOMPARE(chosen[0][0].toInt(), 13);
    const auto limits = chosen[0][1].value<settings::ChannelLimits>();
    QCOMPARE(limits.warning, std::optional(settings::Range {7.2, std::nullopt}));
    QCOMPARE(limits.alarm, std::optional(settings::Range {6.8, 8.6}));
}

void LimitsWindowTest::aBadLimitsLineIsNamedOnTheStatusLine()
{
    QTemporaryDir folder;
    QVERIFY(WriteFile(folder.filePath(QStringLiteral("limits.ini")),
        "[channel 12]\nwarning = 1 2\nalarm = 0, 40\n"));
    MainWindowOptions options;
    options.applicationFolder = folder.path();
    // A screen this size does not make the form scroll.
    options.availableScreen = QRect(0, 0, 1920, 1040);
    MainWindow window(std::move(options));
    auto* status = window.findChild<StatusLine*>(QStringLiteral("Text4"));
    QVERIFY(status->showsWarning());
    QVERIFY2(status->message().startsWith(
                 folder.filePath(QStringLiteral("limits.ini")) + QStringLiteral(" line 2: ")),
        qPrintable(status->message()));
    QCOMPARE(status->palette().color(QPalette::Text), StatusLine::WarningColour());
    // The good line applies.
    QVERIFY(window.panel().limits().Of(12).alarm);
}

void LimitsWindowTest::aLongStatusIsShortenedWithItsWholeTextInTheTooltip()
{
    TestWindow t;
    auto* status = t.Find<StatusLine>(QStringLiteral("Text4"));
    // The path and reason are far wider than the status line, so the text must be cut.
    const QString text = QStringLiteral("/home/ham/passes/") + QString(60, QLatin1Char('x'))
        + QStringLiteral(".txt was truncated: read again from its start");
    status->ShowWarning(text);
    // The shown text is a prefix of the message followed by kShortenedMark.
    QVERIFY(status->text().endsWith(QChar(kShortenedMark)));
    QVERIFY(text.startsWith(status->text().chopped(1)));
    // The shortened text fits within the line's content width.
    QVERIFY(QFontMetricsF(status->font()).horizontalAdvance(status->text())
        <= status->contentsRect().width());
    QCOMPARE(status->toolTip(), text);
    // The tooltip and message() keep the whole text; only the shown text is cut.
    QCOMPARE(status->message(), text);
    QVERIFY(status->font().bold());

    // The first-run hint fits whole.
    TestWindow fresh;
    auto* hint = fresh.Find<StatusLine>(QStringLiteral("Text4"));
    // A fresh window shows the first-run hint uncut and not as a warning.
    QCOMPARE(hint->text(), QString::fromUtf16(kFirstRunHint));
    QVERIFY(!hint->showsWarning());
}

void LimitsWindowTest::convertedAndEmptyLogsAreSaid()
{
    TestWindow t;
    auto* status = t.Find<StatusLine>(QStringLiteral("Text4"));
    const QString lfOnly = t.folder.filePath(QStringLiteral("lf.txt"));
    // The log uses LF line ends only; opening it converts them, and the status line says so
    // without a warning.
    QVERIFY(WriteFile(lfOnly, WodLog({1}, "\n")));
    t.window->OpenLogs({lfOnly});
    QCOMPARE(status->message(),
        QStringLiteral("1 WOD record, 1 Eb/N0 reading; converted %1 to CR LF line ends")
            .arg(lfOnly));
    QVERIFY(!status->showsWarning());

    // Records are counted per log: the second log of two gives none.
    const QString empty = t.folder.filePath(QStringLiteral("m-empty.txt"));
    const QString binary = t.folder.filePath(QStringLiteral("z-binary.bin"));
    QVERIFY(WriteFile(empty, ""));
    // A few bytes that are not a telemetry log, ending in CR LF.
    QVERIFY(WriteFile(binary, std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\r\n", 10)));
    t.window->OpenLogs({lfOnly, empty, binary});
    // The counts come from the first log; each log with no records adds its own clause.
    QCOMPARE(status->message(),
        QStringLiteral("1 WOD record, 1 Eb/N0 reading; no telemetry records in %1; no telemetry "
                       "records in %2")
            .arg(empty, binary));
    // Any log without records turns the status into a warning.
    QVERIFY(status->showsWarning());
    QCOMPARE(status->palette().color(QPalette::Text), StatusLine::WarningColour());
}

void LimitsWindowTest::theFormScrollsExactlyWhenTheScreenIsSmaller()
{
    struct Case {
        QRect screen;
        bool scrolls;
    };
    // 1366x768 less a panel, and 1920x1080 at 150 %: 1280x720 less a panel.
    const Case cases[] = {{QRect(0, 0, 1920, 1040), false}, {QRect(0, 0, 1280, 984), false},
        {QRect(0, 0, 1366, 740), true}, {QRect(0, 0, 1280, 690), true},
        {QRect(0, 0, 640, 480), true}};
    for (const Case& c : cases) {
        QTemporaryDir folder;
        MainWindowOptions options;
        options.applicationFolder = folder.path();
        options.availableScreen = c.screen;
        MainWindow window(std::move(options));
        auto* scroll = qobject_cast<QScrollArea*>(window.centralWidget());
        // A scroll area is the central widget only when the screen is too small: 1920x1040 and
        // 1280x984 hold the form, while 1366x740 and smaller scroll.
        QCOMPARE(scroll != nullptr, c.scrolls);
        // The form keeps its size and its place in the window's widgets.
        QCOMPARE(window.form()->size(), QSize(729, 702));
        QCOMPARE(window.form()->objectName(), QStringLiteral("Form1Client"));
        if (c.scrolls) {
            QCOMPARE(scroll->widget(), window.form());
            // When scrolling, the window plus kFrameAllowance fits the available screen.
            QVERIFY(window.width() + kFrameAllowance.width() <= c.screen.width());
            QVERIFY(window.height() + kFrameAllowance.height() <= c.screen.height());
            // A maximum width above the minimum width means the window can still be resized
            // horizontally.
            QVERIFY(window.maximumWidth() > window.minimumWidth());
        } else {
            // Without scrolling, the form itself is the central widget.
            QCOMPARE(window.centralWidget(), window.form());
        }
    }
}

// QTEST_MAIN supplies main(), which creates the application and runs the slots; the moc include is
// needed for the Q_OBJECT class in this file.
QTEST_MAIN(LimitsWindowTest)
#include "limits_window_test.moc"
