// SPDX-License-Identifier: ISC
#include "model/catalogue.h"
#include "ui/about_window.h"
#include "ui/channel_panel.h"
#include "ui/window_widgets.h"
#include "window_fixture.h"

#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSet>
#include <QTabWidget>
#include <QTest>

using namespace quillmoor;
using namespace quillmoor::testing;

// The window as it opens, its layout, menus, About window and start-up configuration.
class MainWindowTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs this once, before the first test slot, so every test below builds its window in
    // the same prepared application.
    void initTestCase() { SetUpTestApplication(); }
    void startsWithCaptionsUnitsAndEmptyBoxes();
    void isAFixedCentredWindowWithTheApplicationColour();
    void placesWidgetsByTheirTwipMeasures();
    void menusHaveTheirItemsAccessKeysAndShortcuts();
    void shortcutsReachTheirCommands();
    void aboutWindowIsOneModelessInstance();
    void confIniDecidesImagePathAndSnapshotButton();
    void checkBoxRedrawsTheSelectedChannelsCaption();
};

void MainWindowTest::startsWithCaptionsUnitsAndEmptyBoxes()
{
    // Each test builds its own window from the fixture, and that window is destroyed when the test
    // returns, so no state carries over to the next slot.
    TestWindow t;
    auto* tabs = t.Find<QTabWidget>(QStringLiteral("SSTab1"));
    QVERIFY(tabs);
    QCOMPARE(tabs->count(), 5);
    // Tab order matters: caption i must be the text of tab i, and the first tab is the one shown
    // at start.
    const QStringList captions = {QStringLiteral("DSLWP WOD #1"), QStringLiteral("DSLWP WOD #2"),
        QStringLiteral("V/U Transceiver 1"), QStringLiteral("JT4G beacons"),
        QStringLiteral("Hexdump")};
    for (int i = 0; i < 5; ++i)
        QCOMPARE(tabs->tabText(i), captions[i]);
    QCOMPARE(tabs->currentIndex(), 0);

    // Widget names come from the channel number, so channel 12 is expected as Option1_12, Text1_12
    // and Label1_12; the suffix is printed when any of the three is missing.
    for (const model::Channel& channel : model::Catalogue()) {
        const QString suffix = QString::number(channel.number);
        auto* option = t.Find<QRadioButton>(QStringLiteral("Option1_") + suffix);
        auto* value = t.Find<QLineEdit>(QStringLiteral("Text1_") + suffix);
        auto* unit = t.Find<QLabel>(QStringLiteral("Label1_") + suffix);
        QVERIFY2(option && value && unit, qPrintable(suffix));
        // The Eb/N0 channel's option shows a fixed caption rather than its catalogue caption; the
        // others are converted from data() and size() together, so no terminating zero is needed.
        const QString caption = channel.number == model::kEbN0Channel
            ? QStringLiteral("Estimated Eb/N0")
            : QString::fromLatin1(channel.caption.data(), channel.caption.size());
        QCOMPARE(option->text(), caption);
        QCOMPARE(unit->text(), QString::fromLatin1(channel.unit.data(), channel.unit.size()));
        QVERIFY(value->text().isEmpty());
        QVERIFY(!option->isChecked());
    }

    QVERIFY(t.Find<QLineEdit>(QStringLiteral("Text2"))->text().isEmpty());
    // The status line tells how to begin, whole.
    QCOMPARE(
        t.Find<QLineEdit>(QStringLiteral("Text4"))->text(), QString::fromUtf16(ui::kFirstRunHint));
    // The name is passed to QVERIFY2 so a failure says which of the three labels had text.
    for (const char* name : {"Label2", "Label3", "Label4"})
        QVERIFY2(t.Find<QLabel>(QLatin1String(name))->text().isEmpty(), name);
    QVERIFY(t.Find<QPlainTextEdit>(QStringLiteral("Text5"))->toPlainText().isEmpty());
    QVERIFY(t.HexdumpBox()->toPlainText().isEmpty());
    QVERIFY(t.Find<QGroupBox>(QStringLiteral("Frame1"))->title().isEmpty());
    QVERIFY(t.Find<QCheckBox>(QStringLiteral("Check1"))->isChecked());
    QCOMPARE(
        t.Find<QWidget>(QStringLiteral("MSChart1"))->toolTip(), QStringLiteral("graphical value"));

    auto* scroll = t.Find<QScrollBar>(QStringLiteral("HScroll1"));
    // The scroll bar counts from 1, not 0, and the navigator starts at the same position, so the
    // two agree before any log is read.
    QCOMPARE(scroll->value(), 1);
    QCOMPARE(scroll->minimum(), 1);
    // 32767 is also the widest counter the layout leaves room for, "#32767 / 32767".
    QCOMPARE(scroll->maximum(), 32767);
    QCOMPARE(t.window->panel().navigator().position(), 1);
    QCOMPARE(t.window->panel().selectedChannel(), 0);
}

void MainWindowTest::isAFixedCentredWindowWithTheApplicationColour()
{
    TestWindow t;
    t.window->show();
    // Geometry and centring are read only after the window is exposed, once the window system has
    // placed it.
    QVERIFY(QTest::qWaitForWindowExposed(t.window.get()));
    QCOMPARE(t.window->windowTitle(), QStringLiteral("Quillmoor (Kestrow)"));
    QCOMPARE(t.window->centralWidget()->size(), QSize(729, 702));
    // Equal minimum and maximum sizes make the window impossible to resize.
    QCOMPARE(t.window->minimumSize(), t.window->maximumSize());
    const Qt::WindowFlags flags = t.window->windowFlags();
    QVERIFY(flags & Qt::WindowMinimizeButtonHint);
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    // The window can be minimised and closed but has no maximise button.
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QCOMPARE(t.window->palette().color(QPalette::Window), QColor(240, 240, 240));
    QCOMPARE(QApplication::palette().color(QPalette::Button), QColor(240, 240, 240));
    // Inputs keep a white base even though the window and the application's buttons are grey.
    QCOMPARE(t.Find<QLineEdit>(QStringLiteral("Text1_3"))->palette().color(QPalette::Base),
        QColor(255, 255, 255));
    const QRect screen = t.window->screen()->availableGeometry();
    // A Manhattan distance of up to 3 pixels absorbs rounding when the screen and the frame differ
    // in size by an odd number of pixels.
    QVERIFY((t.window->frameGeometry().center() - screen.center()).manhattanLength() <= 3);
}

void MainWindowTest::placesWidgetsByTheirTwipMeasures()
{
    TestWindow t;
    t.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(t.window.get()));
    auto* tabs = t.Find<QTabWidget>(QStringLiteral("SSTab1"));
    QWidget* client = t.window->centralWidget();

    // Inside the tab control, places count from the control's top-left corner.
    const struct {
        const char* name;
        int tab;
        // Each entry gives a widget name, the tab that must be current for it to be laid out, and
        // its expected rectangle in tab-control coordinates.
        QRect place;
    } inTabs[] = {
        {"Option1_0", 0, {8, 32, 121, 17}},
        {"Text1_0", 0, {136, 32, 49, 19}},
        {"Label1_0", 0, {192, 32, 33, 17}},
        {"Option1_3", 0, {488, 48, 121, 17}},
        {"Option1_96", 1, {8, 288, 121, 17}},
        {"Text1_162", 3, {376, 288, 49, 19}},
        {"Text5", 3, {8, 32, 697, 145}},
        {"Text6", 4, {8, 32, 697, 241}},
        {"Command3", 4, {624, 280, 81, 25}},
    };
    for (const auto& widget : inTabs) {
        tabs->setCurrentIndex(widget.tab);
        // Events are processed after switching tabs, so the newly shown page is laid out before
        // its widgets are measured.
        QApplication::processEvents();
        auto* found = t.Find<QWidget>(QLatin1String(widget.name));
        QVERIFY2(found, widget.name);
        // mapTo the tab control measures from the control's corner, through the page widget, so
        // only the control's own origin counts.
        QCOMPARE(QRect(found->mapTo(tabs, QPoint(0, 0)), found->size()), widget.place);
    }

    const struct {
        const char* name;
        QRect place;
    } onClient[] = {
        {"SSTab1", {8, 8, 713, 313}},
        {"Option1_145", {8, 328, 113, 17}},
        {"Text1_145", {128, 328, 65, 19}},
        {"Label4", {272, 328, 193, 17}},
        {"Label2", {496, 328, 217, 17}},
        {"Frame1", {8, 352, 713, 313}},
        {"Command1", {8, 672, 33, 21}},
        // The counter takes room from the status line to hold "#32767 / 32767".
        {"Text4", {48, 672, 489, 19}},
        {"Text2", {544, 672, 81, 19}},
        {"HScroll1", {632, 672, 89, 25}},
    };
    for (const auto& widget : onClient) {
        auto* found = t.Find<QWidget>(QLatin1String(widget.name));
        QVERIFY2(found, widget.name);
        // Client rectangles are placed with 7- or 8-pixel gaps, for example Command1 ends at 8 +
        // 33 = 41 and Text4 starts at 48.
        QCOMPARE(QRect(found->mapTo(client, QPoint(0, 0)), found->size()), widget.place);
    }
    // Inside the chart frame, places count from the frame.
    QCOMPARE(t.Find<QWidget>(QStringLiteral("MSChart1"))->geometry(), QRect(8, 16, 697, 289));
    // geometry() is relative to the parent frame; the check box's right edge, 680 + 25 = 705,
    // lines up with the chart's, 8 + 697 = 705.
    QCOMPARE(t.Find<QWidget>(QStringLiteral("Check1"))->geometry(), QRect(680, 288, 25, 17));
}

// The caption of an action as the menu shows it, without its access-key mark.
QString Shown(const QAction* action)
{
    // Removing the '&' turns "&File" into "File", the form the captions are compared in.
    return QString(action->text()).remove(QLatin1Char('&'));
}

void MainWindowTest::menusHaveTheirItemsAccessKeysAndShortcuts()
{
    TestWindow t;
    const QList<QAction*> titles = t.window->menuBar()->actions();
    QCOMPARE(titles.size(), 4);
    QCOMPARE(Shown(titles[0]), QStringLiteral("File"));
    QCOMPARE(Shown(titles[1]), QStringLiteral("TLM File"));
    QCOMPARE(Shown(titles[2]), QStringLiteral("View"));
    QCOMPARE(Shown(titles[3]), QStringLiteral("Info"));

    QMenu* file = titles[0]->menu();
    QVERIFY(file);
    // Only some of the ten positions are checked by caption; the count pins the rest, so the
    // checked indexes keep their meaning.
    QCOMPARE(file->actions().size(), 10);
    QCOMPARE(Shown(file->actions()[0]), QStringLiteral("Open Text File"));
    QCOMPARE(Shown(file->actions()[6]), QString::fromUtf8("Station Name\u2026"));
    QCOMPARE(Shown(file->actions()[8]), QString::fromUtf8("Plot\u2026"));
    QCOMPARE(Shown(file->actions()[9]), QStringLiteral("Exit"));
    QCOMPARE(file->actions()[0]->shortcut(), QKeySequence(QStringLiteral("Ctrl+O")));
    QCOMPARE(file->actions()[9]->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));
    // Info has no menu, so F1 is bound to the title action itself.
    QCOMPARE(titles[3]->shortcut(), QKeySequence(QStringLiteral("F1")));

    QMenu* settings = titles[1]->menu();
    QVERIFY(settings);
    // The TLM File menu starts disabled, and neither of its two items has a shortcut.
    QVERIFY(!titles[1]->isEnabled());
    QCOMPARE(settings->actions().size(), 2);
    QCOMPARE(Shown(settings->actions()[0]), QStringLiteral("Write CSV File"));
    QCOMPARE(Shown(settings->actions()[1]), QStringLiteral("Write TLM File"));
    for (QAction* item : settings->actions())
        QVERIFY2(item->shortcut().isEmpty(), qPrintable(item->text()));

    // Every title and item has an access key, and no two in one menu share one.
    const auto accessKeys = [](const QList<QAction*>& actions) {
        QStringList keys;
        for (const QAction* action : actions) {
            // Only the first '&' counts, and its following character is lower-cased, so "F" and
            // "f" are the same key.
            const qsizetype mark = action->text().indexOf(QLatin1Char('&'));
            // A caption with no '&', or with '&' as its last character, adds no key, so keys comes
            // out shorter than actions and the size comparison fails.
            if (mark >= 0 && mark + 1 < action->text().size())
                keys.push_back(action->text().mid(mark + 1, 1).toLower());
        }
        return keys;
    };
    for (const QList<QAction*>& actions : {titles, file->actions(), settings->actions()}) {
        const QStringList keys = accessKeys(actions);
        QCOMPARE(keys.size(), actions.size());
        // The set drops duplicates, so "&File" and "&Font" together would give a set of 1 against
        // 2 keys.
        QCOMPARE(QSet<QString>(keys.begin(), keys.end()).size(), keys.size());
    }

    // "Info" is a title without a menu: a click on it opens the About window.
    QVERIFY(!titles[3]->menu());
    titles[3]->trigger();
    // The About window is looked for as a child of the main window, so it is parented there.
    QVERIFY(t.window->findChild<ui::AboutWindow*>());
}

void MainWindowTest::shortcutsReachTheirCommands()
{
    // The chooser counts each showing and returns an empty optional, which is a cancel, so no file
    // is ever parsed.
    int dialogs = 0;
    TestWindow t([&dialogs](QWidget*) {
        ++dialogs;
        return std::optional<QStringList>();
    });
    t.window->show();
    // Key clicks only fire shortcuts in the active window, so the test waits for activation first.
    QVERIFY(QTest::qWaitForWindowActive(t.window.get()));
    QTest::keyClick(t.window.get(), Qt::Key_F1);
    QTRY_VERIFY(t.window->findChild<ui::AboutWindow*>());
    // The QPointer becomes null when the About window is deleted, which lets the checks below tell
    // a closed window from a hidden one.
    QPointer<ui::AboutWindow> about = t.window->findChild<ui::AboutWindow*>();
    // The About window must itself be active for Esc to reach it.
    QTRY_VERIFY(QTest::qWaitForWindowActive(about));

    // The About window closes with Esc, and with its Close button.
    QTest::keyClick(about, Qt::Key_Escape);
    QTRY_VERIFY(about.isNull());
    t.window->ShowAbout();
    about = t.window->findChild<ui::AboutWindow*>();
    auto* close = about->findChild<QPushButton*>(QStringLiteral("CloseButton"));
    QVERIFY(close);
    QCOMPARE(close->text(), QStringLiteral("Close"));
    close->click();
    QTRY_VERIFY(about.isNull());

    // After the About window closes, the main window is activated again so Ctrl+O reaches its
    // shortcut.
    t.window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(t.window.get()));
    QTest::keyClick(t.window.get(), Qt::Key_O, Qt::ControlModifier);
    // Exactly one showing proves Ctrl+O reached the open command once.
    QCOMPARE(dialogs, 1);
}

void MainWindowTest::aboutWindowIsOneModelessInstance()
{
    TestWindow t;
    t.window->show();
    t.window->ShowAbout();
    t.window->ShowAbout();
    // The second ShowAbout reuses the window the first created instead of adding another.
    QCOMPARE(t.window->findChildren<ui::AboutWindow*>().size(), 1);
    QPointer<ui::AboutWindow> about = t.window->findChild<ui::AboutWindow*>();
    QVERIFY(about->isVisible());
    // Modeless: the main window stays usable while About is open.
    QVERIFY(!about->isModal());
    QCOMPARE(about->windowTitle(), QStringLiteral("Info"));
    QCOMPARE(about->size(), QSize(575, 339));
    QVERIFY(!(about->windowFlags() & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(about->windowFlags() & Qt::WindowMaximizeButtonHint));

    QCOMPARE(about->findChild<QLabel*>(QStringLiteral("Version"))->text(),
        QStringLiteral("Version 0.5    (10 Oct 2018)"));
    const QString disclaimer = about->findChild<QLabel*>(QStringLiteral("Disclaimer"))->text();
    QCOMPARE(disclaimer.size(), 485);
    // A text equal to its upper-case form contains no lower-case letters.
    QCOMPARE(disclaimer, disclaimer.toUpper());
    QVERIFY(disclaimer.startsWith(QStringLiteral("THE SOFTWARE IS PROVIDED \"AS IS\"")));
    const QImage picture = about->findChild<QLabel*>(QStringLiteral("Picture"))->pixmap().toImage();
    QCOMPARE(picture.size(), QSize(300, 223));
    QVERIFY(picture.isGrayscale());

    // Closing removes it; the next click creates it again.
    about->close();
    // The deletion may come after close returns, so the check polls until the pointer clears.
    QTRY_VERIFY(about.isNull());
    t.window->ShowAbout();
    // One child again, after the old one was deleted, means a new window was created.
    QCOMPARE(t.window->findChildren<ui::AboutWindow*>().size(), 1);
}

void MainWindowTest::confIniDecidesImagePathAndSnapshotButton()
{
    {
        TestWindow t;
        QVERIFY(!t.Find<QPushButton>(QStringLiteral("Command1"))->isHidden());
        // With the default configuration, the image path is the fixture folder with a trailing
        // slash.
        QCOMPARE(QString::fromStdString(t.window->configuration().imagePath),
            t.folder.path() + QLatin1Char('/'));
    }
    {
        // The second argument is the configuration text: CR LF line ends, spaces around '=' and
        // keys in either case are all accepted.
        TestWindow t({}, "screenshot = no\r\nIMAGE_PATH = /srv/Snaps/\r\n");
        QVERIFY(t.Find<QPushButton>(QStringLiteral("Command1"))->isHidden());
        // The configured path is kept verbatim, trailing slash included.
        QCOMPARE(t.window->configuration().imagePath, std::string("/srv/Snaps/"));
    }
}

void MainWindowTest::checkBoxRedrawsTheSelectedChannelsCaption()
{
    TestWindow t;
    auto* frame = t.Find<QGroupBox>(QStringLiteral("Frame1"));
    t.window->panel().SelectChannel(12);
    // The title is the selected channel's caption followed by its unit in parentheses; channel 146
    // gives just "BIN".
    QCOMPARE(frame->title(), QStringLiteral("Bus Voltage (V)"));
    t.window->panel().SelectChannel(146);
    QCOMPARE(frame->title(), QStringLiteral("BIN"));
    frame->setTitle(QString());
    t.Find<QCheckBox>(QStringLiteral("Check1"))->click();
    // The title is blanked first, so its return shows the click rebuilt it from the selected
    // channel.
    QCOMPARE(frame->title(), QStringLiteral("BIN"));
}

// QTEST_MAIN creates a full QApplication, which these window tests need, and runs every private
// slot.
QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
