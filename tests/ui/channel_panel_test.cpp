// SPDX-License-Identifier: ISC
#include "ui/channel_panel.h"
#include "ui/grid_layout.h"
#include "ui/trend_chart.h"
#include "window_fixture.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

using namespace quillmoor;
using namespace quillmoor::testing;

namespace {

// Base colour of a value box whose channel is not highlighted; kLightYellow below is the colour of
// the one highlighted box.
const QColor kWhite(255, 255, 255);
const QColor kLightYellow(255, 255, 192);

// A window that has parsed one log of three WOD blocks (channel 0 reading 100, 200, 300)
// followed by one transceiver block with a message.
struct ParsedWindow : TestWindow {
    // The chooser hands back logPath on every call, so each OpenTextFile reads the same file
    // again. logPath is assigned in the body, after the base is built, but the lambda only reads
    // it when called, and by then it is set.
    ParsedWindow()
        : TestWindow([this](QWidget*) { return std::optional<QStringList>(QStringList {logPath}); })
    {
        logPath = folder.filePath(QStringLiteral("three.txt"));
        WriteFile(logPath,
            WodLog({100, 200, 300})
                + "**** DSLWP V/U Transceiver 1 Telemetry\r\nconfig = 5\r\nmessage = "
                  "\"DSLWP-B\"\r\n");
        // Parsing here means every test that builds a ParsedWindow starts with three WOD records
        // and one transceiver record, with channel 0 selected.
        window->OpenTextFile();
    }

    // Value boxes, selectors and backgrounds are found by object name, with the channel number
    // appended: Text1_N and Option1_N.
    QString Value(int channel) const
    {
        return Find<QLineEdit>(QStringLiteral("Text1_%1").arg(channel))->text();
    }
    QRadioButton* Option(int channel) const
    {
        return Find<QRadioButton>(QStringLiteral("Option1_%1").arg(channel));
    }
    QColor Background(int channel) const
    {
        return Find<QLineEdit>(QStringLiteral("Text1_%1").arg(channel))
            ->palette()
            .color(QPalette::Base);
    }
    // The counter reads "#position / size", where size is the count of the store that the selected
    // channel belongs to.
    QString Counter() const { return Find<QLineEdit>(QStringLiteral("Text2"))->text(); }

    QString logPath;
};

// A key as the keyboard gives it to the focused widget (QTest's own key clicks reach a scroll
// bar with the keypad modifier, which it ignores for arrows).
void PressKey(QWidget* widget, Qt::Key key)
{
    // The events go straight to the widget with no modifier at all, so the scroll bar handles
    // arrows, Home, End and the page keys as typed keys.
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

} // namespace

// Selection, highlight, record range and navigation of the channel panel.
class ChannelPanelTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { SetUpTestApplication(); }
    void parserSelectsChannelZeroWithAllSelectorsOff();
    void clickBeforeAnyLogShowsEmptyRecordOne();
    void selectorsFormOneGroupAcrossTabs();
    void rangeFollowsTheSelectedChannelsStore();
    void scrollingRefillsThePanelButKeepsChartAndHighlight();
    void scrollBarWorksFromTheKeyboard();
    void batchedSelectionsEndInTheLastOnesState();
    void beaconBoxDecodesItsLinesJoinedWithCrLf();
    void chartFollowsSelectionsAndTheBarsBox();
};

// After a parse, channel 0 is highlighted as the selection while every selector stays unchecked,
// and the panel shows record 1 of the WOD store.
void ChannelPanelTest::parserSelectsChannelZeroWithAllSelectorsOff()
{
    ParsedWindow t;
    t.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(t.window.get()));
    QCOMPARE(t.window->model().wodCount(), 3u);
    QCOMPARE(t.Background(0), kLightYellow);
    for (int channel = 1; channel < model::kChannelCount; ++channel)
        QCOMPARE(t.Background(channel), kWhite);
    for (int channel = 0; channel < model::kChannelCount; ++channel)
        QVERIFY2(!t.Option(channel)->isChecked(), qPrintable(QString::number(channel)));
    QCOMPARE(t.Counter(), QStringLiteral("#1 / 3"));
    QCOMPARE(t.Value(0), QStringLiteral("100"));
    QCOMPARE(
        t.Find<QLabel>(QStringLiteral("Label2"))->text(), QStringLiteral("2018-10-10 12:00:00"));
    QCOMPARE(t.Find<QLabel>(QStringLiteral("Label4"))->text(), QStringLiteral("DSLWP-B"));
    QCOMPARE(t.Find<QGroupBox>(QStringLiteral("Frame1"))->title(),
        QStringLiteral("sec since epoch (s)"));

    // A selector the user had switched on goes off when the parser selects channel 0.
    QTest::mouseClick(t.Option(5), Qt::LeftButton);
    QVERIFY(t.Option(5)->isChecked());
    // The chooser gives the same file again, so its three WOD records join the three already held.
    // The counter becomes "#1 / 6" and the user's selector goes off.
    t.window->OpenTextFile();
    QVERIFY(!t.Option(5)->isChecked());
    QVERIFY(!t.Option(0)->isChecked());
    QCOMPARE(t.Counter(), QStringLiteral("#1 / 6"));
}

// With no log read, every store is empty, yet the panel still sits at position 1 and the counter
// reads "#1 / 0".
void ChannelPanelTest::clickBeforeAnyLogShowsEmptyRecordOne()
{
    TestWindow t;
    t.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(t.window.get()));
    auto* option = t.Find<QRadioButton>(QStringLiteral("Option1_12"));
    QTest::mouseClick(option, Qt::LeftButton);
    QVERIFY(option->isChecked());
    QCOMPARE(t.window->panel().selectedChannel(), 12);
    QCOMPARE(t.Find<QLineEdit>(QStringLiteral("Text2"))->text(), QStringLiteral("#1 / 0"));
    // Every box shows the empty record 1 in its own format.
    QCOMPARE(t.Find<QLineEdit>(QStringLiteral("Text1_0"))->text(), QStringLiteral("0"));
    QCOMPARE(t.Find<QLineEdit>(QStringLiteral("Text1_12"))->text(), QStringLiteral("0.00"));
    QCOMPARE(t.Find<QLineEdit>(QStringLiteral("Text1_17"))->text(), QStringLiteral("0x00"));
    QCOMPARE(t.Find<QLineEdit>(QStringLiteral("Text1_145"))->text(), QStringLiteral("0"));
    QVERIFY(t.Find<QLabel>(QStringLiteral("Label2"))->text().isEmpty());
    QCOMPARE(t.Find<QLineEdit>(QStringLiteral("Text1_12"))->palette().color(QPalette::Base),
        kLightYellow);
    QCOMPARE(t.Find<QScrollBar>(QStringLiteral("HScroll1"))->value(), 1);
}

// The selectors behave as one exclusive group even though they sit on different tabs and below the
// tab widget.
void ChannelPanelTest::selectorsFormOneGroupAcrossTabs()
{
    TestWindow t;
    t.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(t.window.get()));
    auto option = [&t](int channel) {
        return t.Find<QRadioButton>(QStringLiteral("Option1_%1").arg(channel));
    };
    QTest::mouseClick(option(5), Qt::LeftButton);
    // Channel 50 lies on another tab, channel 145 below the tabs.
    t.Find<QTabWidget>(QStringLiteral("SSTab1"))->setCurrentIndex(1);
    QTest::mouseClick(option(50), Qt::LeftButton);
    QVERIFY(option(50)->isChecked());
    QVERIFY(!option(5)->isChecked());
    QTest::mouseClick(option(145), Qt::LeftButton);
    QVERIFY(option(145)->isChecked());
    QVERIFY(!option(50)->isChecked());
    // A second click leaves an option button on.
    QTest::mouseClick(option(145), Qt::LeftButton);
    QVERIFY(option(145)->isChecked());
    QCOMPARE(t.window->panel().selectedChannel(), 145);
}

// Each case selects a channel and expects the size of the store noted beside it. The last case
// returns to a WOD channel, so the counter must go back up from the smaller stores.
void ChannelPanelTest::rangeFollowsTheSelectedChannelsStore()
{
    ParsedWindow t;
    t.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(t.window.get()));
    const struct {
        int channel;
        const char* counter;
    } cases[] = {
        {97, "#1 / 1"}, // transceiverCount
        {145, "#1 / 3"}, // ebn0Count
        {146, "#1 / 0"}, // beaconCount, although the decoder has not run
        {96, "#1 / 3"}, // wodCount
    };
    for (const auto& c : cases) {
        // The tab holding the selector is made current first, so the click lands on a visible
        // button. std::max keeps the index from going below 0.
        t.Find<QTabWidget>(QStringLiteral("SSTab1"))
            ->setCurrentIndex(std::max(0, ui::ChannelPlace(c.channel).tab));
        // A click right of the caption (channel 97's is short) still selects.
        QTest::mouseClick(t.Option(c.channel), Qt::LeftButton, {}, QPoint(110, 8));
        QCOMPARE(t.Counter(), QLatin1String(c.counter));
    }
}

// The frame title is overwritten with a marker first; it still reads "untouched" after the scroll,
// which shows that scrolling refills the values but does not redraw the chart.
void ChannelPanelTest::scrollingRefillsThePanelButKeepsChartAndHighlight()
{
    ParsedWindow t;
    auto* frame = t.Find<QGroupBox>(QStringLiteral("Frame1"));
    frame->setTitle(QStringLiteral("untouched"));
    auto* scroll = t.Find<QScrollBar>(QStringLiteral("HScroll1"));
    QCOMPARE(scroll->maximum(), 3);

    scroll->setValue(3);
    QCOMPARE(t.Counter(), QStringLiteral("#3 / 3"));
    QCOMPARE(t.Value(0), QStringLiteral("300"));
    QCOMPARE(
        t.Find<QLabel>(QStringLiteral("Label2"))->text(), QStringLiteral("2018-10-10 12:02:00"));
    QCOMPARE(frame->title(), QStringLiteral("untouched"));
    QCOMPARE(t.Background(0), kLightYellow);

    // Selecting a channel of a smaller store moves the position down to its maximum.
    t.window->panel().SelectChannel(97);
    QCOMPARE(t.Counter(), QStringLiteral("#1 / 1"));
    QCOMPARE(scroll->value(), 1);
    QCOMPARE(t.Value(0), QStringLiteral("100"));
}

// With three records, End goes to 3 and Home to 1. Right steps by one to 2. PageDown from 2 stops
// at 3 and PageUp from 2 stops at 1, so a page step reaches either end.
void ChannelPanelTest::scrollBarWorksFromTheKeyboard()
{
    ParsedWindow t;
    auto* scroll = t.Find<QScrollBar>(QStringLiteral("HScroll1"));
    QCOMPARE(scroll->focusPolicy(), Qt::StrongFocus);
    PressKey(scroll, Qt::Key_End);
    QCOMPARE(t.Counter(), QStringLiteral("#3 / 3"));
    PressKey(scroll, Qt::Key_Home);
    QCOMPARE(t.Counter(), QStringLiteral("#1 / 3"));
    PressKey(scroll, Qt::Key_Right);
    QCOMPARE(t.Counter(), QStringLiteral("#2 / 3"));
    QCOMPARE(t.Value(0), QStringLiteral("200"));
    PressKey(scroll, Qt::Key_PageDown);
    QCOMPARE(t.Counter(), QStringLiteral("#3 / 3"));
    PressKey(scroll, Qt::Key_Left);
    QCOMPARE(t.Counter(), QStringLiteral("#2 / 3"));
    PressKey(scroll, Qt::Key_PageUp);
    QCOMPARE(t.Counter(), QStringLiteral("#1 / 3"));
}

void ChannelPanelTest::batchedSelectionsEndInTheLastOnesState()
{
    ParsedWindow t;
    ui::ChannelPanel& panel = t.window->panel();
    // The spy counts chartRequested emissions. While the batch is open none may come, and EndBatch
    // must send exactly one, for the last selection.
    QSignalSpy charts(&panel, &ui::ChannelPanel::chartRequested);
    t.Find<QScrollBar>(QStringLiteral("HScroll1"))->setValue(2);
    panel.BeginBatch();
    panel.SelectChannel(97);
    panel.SelectChannel(3);
    QCOMPARE(charts.count(), 0);
    panel.EndBatch();
    QCOMPARE(charts.count(), 1);
    QCOMPARE(charts.first().first().toInt(), 3);
    // As if both selections had refreshed everything: 97 moved the position to 1.
    QCOMPARE(t.Counter(), QStringLiteral("#1 / 3"));
    QCOMPARE(t.Value(0), QStringLiteral("100"));
    QCOMPARE(t.Background(3), kLightYellow);
    QCOMPARE(t.Background(97), kWhite);
    // The frame title follows the caption of the last selected channel's selector.
    QCOMPARE(t.Find<QGroupBox>(QStringLiteral("Frame1"))->title(), t.Option(3)->text());
}

// The box's text is written with a single LF between the lines. It must still yield two beacon
// records, and channel 147 is selected once they exist.
void ChannelPanelTest::beaconBoxDecodesItsLinesJoinedWithCrLf()
{
    TestWindow t;
    t.Find<QPlainTextEdit>(QStringLiteral("Text5"))
        ->setPlainText(QStringLiteral(
            "1203 12 -15 0.4 250 1 BJ1SNA0K7C3M2\n1204 3 -20 0.1 10 1 BJ1SN10000000"));
    // Two lines, so two records: a box text joined with LF alone would be one line.
    QCOMPARE(t.window->model().beaconCount(), 2u);
    QCOMPARE(t.window->panel().selectedChannel(), 147);
    QCOMPARE(t.Find<QLineEdit>(QStringLiteral("Text2"))->text(), QStringLiteral("#1 / 2"));
    QCOMPARE(t.Find<QLineEdit>(QStringLiteral("Text1_146"))->text(), QStringLiteral("10"));
    QCOMPARE(t.Find<QLineEdit>(QStringLiteral("Text1_147"))->palette().color(QPalette::Base),
        kLightYellow);
    QCOMPARE(t.Find<QGroupBox>(QStringLiteral("Frame1"))->title(), QStringLiteral("TX Gain"));
}

// Bars are on after a parse. Unticking Check1 switches to a line over the same three values, and
// the setting is kept across a later selection.
void ChannelPanelTest::chartFollowsSelectionsAndTheBarsBox()
{
    ParsedWindow t;
    auto* chart = t.Find<ui::TrendChart>(QStringLiteral("MSChart1"));
    QCOMPARE(chart->data().values, (std::vector<double> {100, 200, 300}));
    QVERIFY(chart->bars());

    // Unticking the box redraws the same channel as a line.
    QTest::mouseClick(t.Find<QCheckBox>(QStringLiteral("Check1")), Qt::LeftButton);
    QVERIFY(!chart->bars());
    QCOMPARE(chart->data().values.size(), 3u);

    // A scroll leaves the chart alone; a selection redraws it from the channel's store.
    t.Find<QScrollBar>(QStringLiteral("HScroll1"))->setValue(2);
    QCOMPARE(chart->data().values.size(), 3u);
    t.window->panel().SelectChannel(97);
    // After selecting 97, the chart holds one value per transceiver record and takes the caption
    // "config".
    QCOMPARE(chart->data().values.size(),
        static_cast<std::size_t>(t.window->model().transceiverCount()));
    QCOMPARE(chart->data().caption, std::string("config"));
    QVERIFY(!chart->bars());
}

QTEST_MAIN(ChannelPanelTest)
#include "channel_panel_test.moc"
