// SPDX-License-Identifier: ISC
#include "model/catalogue.h"
#include "ui/about_window.h"
#include "ui/channel_panel.h"
#include "ui/trend_chart.h"
#include "ui/value_box.h"
#include "ui/window_widgets.h"
#include "window_fixture.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDir>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <QStyleOptionFrame>
#include <QStyleOptionSlider>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <cmath>

using namespace quillmoor;
using namespace quillmoor::testing;

namespace {

// The character the window appends to shortened text; every check on shortening compares against
// this one-character string rather than a literal, so the tests follow any change to the mark.
const QString kMark = QString(QChar(ui::kShortenedMark));

// The pixels a line edit gives its text: its contents less its text margins and the two
// pixels it keeps free on either side.
int LineEditRoom(const QLineEdit* box)
{
    // The frame option is built the way a line edit builds it for painting, so the style returns
    // the same contents rectangle the widget draws into.
    QStyleOptionFrame option;
    option.initFrom(box);
    option.rect = box->rect();
    option.lineWidth = box->hasFrame()
        ? box->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, box)
        : 0;
    // Clearing the features keeps the measurement free of style extras, so the room depends only
    // on the rectangle, frame width and margins.
    option.features = QStyleOptionFrame::None;
    const QRect contents = box->style()
                               ->subElementRect(QStyle::SE_LineEditContents, &option, box)
                               .marginsRemoved(box->textMargins());
    // For example, a 100 px contents rectangle with no text margins leaves 96 px for the text.
    return contents.width() - 4;
}

// The pixels a button gives its caption beside its indicator or inside its bevel.
int ButtonRoom(const QAbstractButton* button)
{
    // A push button's bevel, or a radio or check box's indicator, takes width from the widget;
    // asking the style for the contents sub-element gives what is left for the caption.
    QStyleOptionButton option;
    option.initFrom(button);
    option.rect = button->rect();
    option.text = button->text();
    // Radio buttons are tested before check boxes and push buttons are the fallback, so any other
    // button kind is measured as a push button.
    const QStyle::SubElement contents = qobject_cast<const QRadioButton*>(button)
        ? QStyle::SE_RadioButtonContents
        : qobject_cast<const QCheckBox*>(button) ? QStyle::SE_CheckBoxContents
                                                 : QStyle::SE_PushButtonContents;
    int room = button->style()->subElementRect(contents, &option, button).width();
    // Only push buttons lose one button margin more, because the style's contents rectangle for
    // them still includes the padding around the caption.
    if (contents == QStyle::SE_PushButtonContents)
        room -= 2 * button->style()->pixelMetric(QStyle::PM_ButtonMargin, &option, button) / 2;
    return room;
}

QString Describe(const QWidget* widget, const QString& text, double width, int room)
{
    // The widget is named by its object name, or by its class when it has none; the width is shown
    // with one decimal, giving for instance `QLabel "Speed": 83.4 px of text in 80 px`.
    return QStringLiteral("%1 \"%2\": %3 px of text in %4 px")
        .arg(widget->objectName().isEmpty() ? QString::fromLatin1(widget->metaObject()->className())
                                            : widget->objectName(),
            text)
        .arg(width, 0, 'f', 1)
        .arg(room);
}

// Every text of `root` and its descendants that is wider than the room its widget gives it.
QStringList TextsWiderThanTheirWidgets(QWidget* root)
{
    QStringList wide;
    // The search is recursive but leaves out the root itself, which is added at the front so its
    // own text is checked too.
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    for (QWidget* widget : widgets) {
        // Each widget is measured in its own font, so a box with a larger or fixed-pitch face is
        // judged by that face.
        const QFontMetricsF metrics(widget->font());
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            // Ampersands mark keyboard shortcuts and are not drawn, so they are removed before
            // measuring.
            const QString text = QString(button->text()).remove(QLatin1Char('&'));
            // Empty captions are skipped; a button with only an icon has no text to fit.
            if (!text.isEmpty() && metrics.horizontalAdvance(text) > ButtonRoom(button))
                wide << Describe(button, text, metrics.horizontalAdvance(text), ButtonRoom(button));
        } else if (auto* label = qobject_cast<QLabel*>(widget)) {
            if (label->text().isEmpty())
                continue;
            // The label's own margin is taken off every side of its contents rectangle, leaving
            // the area its text is laid out in.
            const QRect room = label->contentsRect().adjusted(
                label->margin(), label->margin(), -label->margin(), -label->margin());
            // A wrapping label never runs out of width, so it fails only when the height its text
            // needs at its current width exceeds the height it has.
            if (label->wordWrap()) {
                if (label->heightForWidth(label->width()) > label->height())
                    wide << QStringLiteral("%1: wrapped text needs %2 px of height, has %3")
                                .arg(label->objectName())
                                .arg(label->heightForWidth(label->width()))
                                .arg(label->height());
            } else if (metrics.horizontalAdvance(label->text()) > room.width()) {
                wide << Describe(
                    label, label->text(), metrics.horizontalAdvance(label->text()), room.width());
            }
        } else if (auto* box = qobject_cast<QLineEdit*>(widget)) {
            if (metrics.horizontalAdvance(box->text()) > LineEditRoom(box))
                wide << Describe(
                    box, box->text(), metrics.horizontalAdvance(box->text()), LineEditRoom(box));
        } else if (auto* bar = qobject_cast<QTabBar*>(widget)) {
            // Each tab needs its text width plus the style's horizontal tab padding; a tab
            // narrower than that sum clips its title.
            const int padding = bar->style()->pixelMetric(QStyle::PM_TabBarTabHSpace, nullptr, bar);
            // Every tab is checked, not only the current one, since the bar shows all titles at
            // once.
            for (int i = 0; i < bar->count(); ++i) {
                const double width = metrics.horizontalAdvance(bar->tabText(i));
                if (width + padding > bar->tabRect(i).width())
                    wide << Describe(
                        bar, bar->tabText(i), width + padding, bar->tabRect(i).width());
            }
        } else if (auto* frame = qobject_cast<QGroupBox*>(widget)) {
            const double width = metrics.horizontalAdvance(frame->title());
            // A group box title is allowed the frame's width less 16 pixels.
            if (width > frame->width() - 16)
                wide << Describe(frame, frame->title(), width, frame->width() - 16);
        }
    }
    // An empty list means every text fits; each entry otherwise is one line of the failure
    // message.
    return wide;
}

// A copy of the sample log in `folder`.
QString CopyOfSample(const QTemporaryDir& folder)
{
    // Each test works on its own copy inside the fixture's temporary folder rather than on the
    // file in the samples directory.
    const QString copy = folder.filePath(QStringLiteral("dslwp_sample.txt"));
    QFile::copy(QStringLiteral(QUILLMOOR_SAMPLES_DIR "/dslwp_sample.txt"), copy);
    return copy;
}

double Luma(QRgb colour)
{
    // The ITU-R BT.601 luma weights turn a colour into perceived brightness from 0 to 255: white
    // gives 255, black 0, and pure red about 76.
    return 0.299 * qRed(colour) + 0.587 * qGreen(colour) + 0.114 * qBlue(colour);
}

} // namespace

// Everything the window writes can be read: the faces, captions, values and counter fit their
// widgets, errors stand out, and the keyboard, the chart and the screen placement serve.
class ReadabilityTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs once before every other slot, so a wrong face stops the whole run at its start.
    void initTestCase();
    void everyTextFitsItsWidget();
    // The _data slots add the rows that QFETCH reads in the matching test of the same name, which
    // runs once per row.
    void valuesFitOrAreShortenedWithAMark_data();
    void valuesFitOrAreShortenedWithAMark();
    void fitTextKeepsTheLeadingDigitsAndTheExponent();
    void eachBoxFitsAValueToItsOwnWidthAndFace();
    void theFullestCounterFits();
    void longMessagesAreShortenedWithAMark();
    void valueBoxesAreReadOnlyAndOutOfTheTabChain();
    void windowOpensWithItsCornerOnScreen_data();
    void windowOpensWithItsCornerOnScreen();
    void scrollBarHandleStandsOutAndFocusShows();
    void failuresInTheStatusLineStandOut();
    void clickingAChartRowMovesTheScrollBar();
    void controlsExplainThemselves();
};

void ReadabilityTest::initTestCase()
{
    // The test application has to exist before the application font can be read.
    SetUpTestApplication();
    // The layout is drawn for this face's metrics: without it every other check would measure
    // a substitute, so its absence is a failure, not a reason to skip.
    const QFontInfo face(QApplication::font());
    // QFontInfo reports the face actually resolved, which differs from the requested family when
    // the font is not installed.
    if (face.family() != QLatin1String(ui::kInterfaceFamily))
        QFAIL(
            qPrintable(QStringLiteral("the window's face is %1, not %2: install fonts-liberation2 "
                                      "(tools/install-deps.sh)")
                           .arg(face.family(), QLatin1String(ui::kInterfaceFamily))));
}

void ReadabilityTest::everyTextFitsItsWidget()
{
    TestWindow t;
    t.window->show();
    // Widgets are laid out only once shown, so sizes are measured after the window is exposed.
    QVERIFY(QTest::qWaitForWindowExposed(t.window.get()));
    t.window->OpenLogs({CopyOfSample(t.folder)});
    // Twelve WOD records confirm the sample loaded before its texts are measured.
    QCOMPARE(t.window->model().wodCount(), 12u);
    auto* beacons = t.Find<QPlainTextEdit>(QStringLiteral("Text5"));
    QFile lines(QStringLiteral(QUILLMOOR_SAMPLES_DIR "/beacons.txt"));
    QVERIFY(lines.open(QIODevice::ReadOnly));
    // Filling the beacon box with real beacon lines gives it the widest text it normally holds.
    beacons->setPlainText(QString::fromLatin1(lines.readAll()));
    t.window->panel().SelectChannel(0);

    auto* tabs = t.Find<QTabWidget>(QStringLiteral("SSTab1"));
    QStringList wide;
    for (int tab = 0; tab < tabs->count(); ++tab) {
        tabs->setCurrentIndex(tab);
        // Switching tabs lays out the newly shown page only once events are handled; without this
        // the page would be measured at its old, unshown size.
        QApplication::processEvents();
        // The whole window is measured on each pass, so widgets outside the tab pages are checked
        // once per tab.
        wide << TextsWiderThanTheirWidgets(t.window.get());
    }
    t.window->ShowAbout();
    // The about window is a child of the main window and is measured in the same way.
    wide << TextsWiderThanTheirWidgets(t.window->findChild<ui::AboutWindow*>());
    // Widgets outside the tabs would otherwise report the same too-wide text once per tab.
    wide.removeDuplicates();
    QVERIFY2(wide.isEmpty(), qPrintable(wide.join(QLatin1Char('\n'))));

    // The hexdump and beacon boxes keep a fixed-pitch face.
    for (const char* name : {"Text5", "Text6"})
        QVERIFY2(QFontInfo(t.Find<QPlainTextEdit>(QLatin1String(name))->font()).fixedPitch(), name);
}

void ReadabilityTest::valuesFitOrAreShortenedWithAMark_data()
{
    QTest::addColumn<int>("channel");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("shown"); // what the box shows; ends with the mark when shortened

    // Values real logs carry, which were cut at the left.
    QTest::newRow("sec since epoch") << 0 << 592488111.0 << QStringLiteral("592488111");
    // Channel numbers index the catalogue, and each row gives the value stored and the exact text
    // its box must show.
    QTest::newRow("S/N asm") << 128 << 11.605469 << QStringLiteral("11.605469");
    QTest::newRow("Runtime") << 144 << 43311.0 << QStringLiteral("43311.00");
    QTest::newRow("FW Rate Y") << 41 << 31484.0 << QStringLiteral("31484.00");
    // The beacon S/N threshold is a sixth: fifteen digits cannot fit, its start can.
    QTest::newRow("S/N Threshold") << 148 << 20.0 / 6.0 << QStringLiteral("3.33333") + kMark;
    // The widest of each format: nine-digit counters, a 16-bit reading in two decimals, a
    // byte, a byte out of range.
    QTest::newRow("general, nine digits") << 0 << 999999999.0 << QStringLiteral("999999999");
    QTest::newRow("general, negative") << 61 << -32768.0 << QStringLiteral("-32768");
    QTest::newRow("two decimals, 16 bits") << 129 << -32768.0 << QStringLiteral("-32768.00");
    QTest::newRow("two decimals, FW rate") << 39 << -16384.0 << QStringLiteral("-16384.00");
    QTest::newRow("hex byte") << 17 << 255.0 << QStringLiteral("0xFF");
    // 300 does not fit in a byte, so the hex format shows question marks instead of digits.
    QTest::newRow("hex byte out of range") << 17 << 300.0 << QStringLiteral("0x??");
    QTest::newRow("Eb/N0") << 145 << -12.605469 << QStringLiteral("-12.605469");
    // What cannot fit keeps its leading digits, and its exponent in exponent form.
    QTest::newRow("ten digits") << 0 << 4294967295.0 << QStringLiteral("4294967") + kMark;
    // Here the mantissa is cut to "1.2" and the mark, while "E+20" is kept whole after it.
    QTest::newRow("exponent form")
        << 97 << 1.23456789012345e20 << QStringLiteral("1.2") + kMark + QStringLiteral("E+20");
}

void ReadabilityTest::valuesFitOrAreShortenedWithAMark()
{
    QFETCH(int, channel);
    QFETCH(double, value);
    QFETCH(QString, shown);

    TestWindow t;
    model::Model& model = t.window->model();
    // The catalogue says which store holds the channel, and the value is written there so the box
    // reads it the way it reads a logged record.
    const model::Store store = model::Catalogue()[static_cast<std::size_t>(channel)].store;
    // Eb/N0 readings have their own store with a single value per record; every other channel is a
    // slot in a telemetry record.
    if (store == model::Store::kEbN0) {
        model.ebn0Store.Open("2018-10-10 12:00:00");
        model.ebn0Store.Current()->value = value;
    } else {
        model::RecordStore<model::TelemetryRecord>& records = store == model::Store::kWod
            ? model.wodStore
            : store == model::Store::kTransceiver ? model.transceiverStore
                                                  : model.beaconStore;
        records.Open("2018-10-10 12:00:00");
        // (The slot array's own name is a Qt keyword here.)
        auto& [values, stamp, stations, fromFrame] = *records.Current();
        // Only the channel's own slot is set; the rest of the record keeps whatever Open gave it.
        values[static_cast<std::size_t>(channel)] = value;
    }
    // Selecting the channel is what makes the panel show the value in its box.
    t.window->panel().SelectChannel(channel);

    ui::ValueBox* box = t.window->panel().valueBox(channel);
    QCOMPARE(box->text(), shown);
    // Whatever the box shows, shortened or not, must fit inside the room the line edit gives its
    // text.
    QVERIFY2(QFontMetricsF(box->font()).horizontalAdvance(box->text()) <= LineEditRoom(box),
        qPrintable(box->text()));
    const bool shortened = shown.contains(kMark);
    // A tooltip appears exactly when the text was shortened, so a box showing its whole value
    // carries none.
    QCOMPARE(box->toolTip().isEmpty(), !shortened);
    if (shortened) {
        // The tooltip holds the whole value: it starts with the digits kept before the mark, has
        // no mark, and equals what value() returns.
        QVERIFY(box->toolTip().startsWith(shown.left(shown.indexOf(kMark))));
        QVERIFY(!box->toolTip().contains(kMark));
        QCOMPARE(box->value(), box->toolTip());
    }
}

void ReadabilityTest::fitTextKeepsTheLeadingDigitsAndTheExponent()
{
    const QFontMetricsF metrics(ui::ValueFont());
    const double digit = metrics.horizontalAdvance(QStringLiteral("0"));
    // Five digit widths hold "12345" exactly, since a text is kept whole when its width is at most
    // the room.
    QCOMPARE(ui::FitText(QStringLiteral("12345"), metrics, 5 * digit), QStringLiteral("12345"));
    const QString cut = ui::FitText(QStringLiteral("123456789"), metrics, 5 * digit);
    QVERIFY(cut.endsWith(kMark));
    // Dropping the final mark leaves a leading part of the original digits, so the cut text is
    // always a prefix plus the mark.
    QVERIFY(QStringLiteral("123456789").startsWith(cut.chopped(1)));
    QVERIFY(metrics.horizontalAdvance(cut) <= 5 * digit);
    // At eight digit widths the exponent survives the cut and the mantissa gives way, so the text
    // ends with the mark followed by "E-20".
    QVERIFY(ui::FitText(QStringLiteral("-1.5555555555E-20"), metrics, 8 * digit)
                .endsWith(kMark + QStringLiteral("E-20")));
    // A text that only holds an E is cut like any other.
    QVERIFY(ui::FitText(QStringLiteral("DSLWP-B MMMMMMMMMMMMMMMM END"), metrics, 8 * digit)
                .endsWith(kMark));
    // Where nothing but the mark fits, the mark is what shows.
    QCOMPARE(ui::FitText(QStringLiteral("123"), metrics, 1.0), kMark);
    // An empty text stays empty even at zero width; the mark is never shown alone for nothing.
    QCOMPARE(ui::FitText(QString(), metrics, 0.0), QString());
}

void ReadabilityTest::eachBoxFitsAValueToItsOwnWidthAndFace()
{
    // The boxes share what they have fitted; a box of another width or face still gets a fit
    // of its own, also for a text another box has just shown.
    const QString value = QStringLiteral("-12345.678901");
    // Half as large again in point size makes the value wider, so some box width fits the normal
    // face but not the larger one.
    QFont larger = ui::ValueFont();
    larger.setPointSizeF(larger.pointSizeF() * 1.5);
    const double normalWidth = QFontMetricsF(ui::ValueFont()).horizontalAdvance(value);
    const double largerWidth = QFontMetricsF(larger).horizontalAdvance(value);
    // Three boxes of different widths show the same text, so fitting must be done per box and
    // never reused from another box.
    ui::ValueBox narrow, wide, between;
    narrow.resize(40, 20);
    wide.resize(300, 20);
    // A width where the normal face fits and the larger one does not.
    int width = 40;
    // The width grows one pixel at a time from 40 until the normal face fits or 300 is reached;
    // the check below then fails if no such width exists.
    for (between.resize(width, 20); width < 300; between.resize(++width, 20)) {
        if (between.TextRoom() >= normalWidth)
            break;
    }
    // The between box must fit the normal face and not the larger one, or the font swap below
    // would prove nothing.
    QVERIFY(between.TextRoom() >= normalWidth && between.TextRoom() < largerWidth);

    for (ui::ValueBox* box : {&narrow, &wide, &between})
        box->SetValue(value);
    QVERIFY2(narrow.text().endsWith(kMark), qPrintable(narrow.text()));
    QCOMPARE(wide.text(), value);
    QCOMPARE(between.text(), value);

    // Changing the font alone has to refit the text that is already shown, with no new SetValue
    // call.
    between.setFont(larger);
    QVERIFY2(between.text().endsWith(kMark), qPrintable(between.text()));
    between.setFont(ui::ValueFont());
    QCOMPARE(between.text(), value);
    // Only the narrow box shortened its text, so only it carries the whole value in its tooltip.
    QCOMPARE(narrow.toolTip(), value);
    QVERIFY(wide.toolTip().isEmpty());
}

void ReadabilityTest::theFullestCounterFits()
{
    TestWindow t;
    ui::ChannelPanel& panel = t.window->panel();
    // 32767 is the largest scroll value, so "#32767 / 32767" is the widest text the counter shows.
    panel.SetScrollMaximum(32767);
    t.Find<QScrollBar>(QStringLiteral("HScroll1"))->setValue(32767);
    auto* counter = t.Find<QLineEdit>(QStringLiteral("Text2"));
    QCOMPARE(counter->text(), QStringLiteral("#32767 / 32767"));
    QVERIFY(
        QFontMetricsF(counter->font()).horizontalAdvance(counter->text()) <= LineEditRoom(counter));
}

void ReadabilityTest::longMessagesAreShortenedWithAMark()
{
    TestWindow t;
    const QString log = t.folder.filePath(QStringLiteral("message.txt"));
    // 120 Ms give a 132-character message, far wider than the message label.
    const std::string message = "DSLWP-B " + std::string(120, 'M') + " END";
    // A single transceiver record with a CR LF line ending and a quoted message field is enough
    // for the label to show it.
    QVERIFY(WriteFile(
        log, "**** DSLWP V/U Transceiver 1 Telemetry\r\nmessage = \"" + message + "\"\r\n"));
    t.window->OpenLogs({log});
    auto* label = t.Find<QLabel>(QStringLiteral("Label4"));
    QVERIFY(label->text().startsWith(QStringLiteral("DSLWP-B M")));
    QVERIFY2(label->text().endsWith(kMark), qPrintable(label->text()));
    // The shortened message has to fit inside the label's contents rectangle.
    QVERIFY(QFontMetricsF(label->font()).horizontalAdvance(label->text())
        <= label->contentsRect().width());
    // The tooltip keeps the whole message without the mark.
    QCOMPARE(label->toolTip(), QString::fromStdString(message));
}

void ReadabilityTest::valueBoxesAreReadOnlyAndOutOfTheTabChain()
{
    TestWindow t;
    t.window->show();
    // Focus policies are checked on an active window, with the same widgets the keyboard reaches.
    QVERIFY(QTest::qWaitForWindowActive(t.window.get()));
    int tabStops = 0;
    for (QWidget* widget : t.window->findChildren<QWidget*>()) {
        if (auto* value = qobject_cast<ui::ValueBox*>(widget)) {
            QVERIFY2(value->isReadOnly(), qPrintable(value->objectName()));
            // A value box may still take focus by click or otherwise, but never through Tab.
            QVERIFY2(!(value->focusPolicy() & Qt::TabFocus), qPrintable(value->objectName()));
        }
        // Every widget that Tab can reach is counted, value boxes included.
        tabStops += (widget->focusPolicy() & Qt::TabFocus) ? 1 : 0;
    }
    // The 163 selectors, the tab bar, the two text boxes, three buttons, the check box and the
    // scroll bar; the value boxes used to double this.
    QVERIFY2(tabStops < 200, qPrintable(QString::number(tabStops)));

    // Typing into a value box changes nothing; the beacon and hexdump boxes take text.
    ui::ValueBox* solar = t.window->panel().valueBox(14);
    // Focus goes to channel 14's box directly, since Tab never reaches it.
    solar->setFocus();
    QTest::keyClicks(solar, QStringLiteral("hello world 123"));
    // No log is open, so the box started empty; a read-only box ignores the typed keys and stays
    // empty.
    QVERIFY(solar->text().isEmpty());
    for (const char* name : {"Text5", "Text6"})
        QVERIFY2(!t.Find<QPlainTextEdit>(QLatin1String(name))->isReadOnly(), name);
}

void ReadabilityTest::windowOpensWithItsCornerOnScreen_data()
{
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QSize>("frame");
    QTest::addColumn<QPoint>("expected");

    // The window with its menu bar is 729 x 725; a 1280 x 1024 screen at 100, 150 and 200 %
    // scaling offers 1280 x 1024, 853 x 682 and 640 x 512 device-independent pixels.
    const QSize window(729, 725);
    // 100 % centres the window: (1280 − 729) / 2 = 275.5 and (1024 − 725) / 2 = 149.5, both
    // rounded down.
    QTest::newRow("100 %") << QRect(0, 0, 1280, 1024) << window << QPoint(275, 149);
    // At 150 % the width centres to (853 − 729) / 2 = 62, but the height is 43 px short, so the
    // top is held at the screen's top rather than above it.
    QTest::newRow("150 %") << QRect(0, 0, 853, 682) << window << QPoint(62, 0);
    // Neither dimension fits at 200 %, so the window opens at the screen's top-left corner.
    QTest::newRow("200 %") << QRect(0, 0, 640, 512) << window << QPoint(0, 0);
    // The available area starts 24 px down, below a panel, so the top edge sits at y = 24, not 0.
    QTest::newRow("panel above, 150 %") << QRect(0, 24, 853, 658) << window << QPoint(62, 24);
    // Positions are in the coordinates of the whole desktop, so a screen starting at x = 1280
    // places the window at 1280.
    QTest::newRow("second screen") << QRect(1280, 0, 640, 512) << window << QPoint(1280, 0);
}

void ReadabilityTest::windowOpensWithItsCornerOnScreen()
{
    QFETCH(QRect, available);
    QFETCH(QSize, frame);
    QFETCH(QPoint, expected);
    // Only the position calculation is checked, so no real screen or scaling setting is needed.
    QCOMPARE(ui::OpeningPosition(available, frame), expected);
}

void ReadabilityTest::scrollBarHandleStandsOutAndFocusShows()
{
    TestWindow t;
    t.window->show();
    QVERIFY(QTest::qWaitForWindowActive(t.window.get()));
    auto* bar = t.Find<QScrollBar>(QStringLiteral("HScroll1"));
    // With a maximum of 20 and the value at 10, the handle sits in the middle, leaving trough on
    // both sides of it.
    t.window->panel().SetScrollMaximum(20);
    bar->setValue(10);
    // Focus is put on another widget first so the grabbed image shows the bar without focus.
    t.Find<QLineEdit>(QStringLiteral("Text4"))->setFocus();
    QApplication::processEvents();
    const QImage plain = bar->grab().toImage();

    // The option is filled as the scroll bar fills it for painting, so the style returns the
    // rectangles where the handle and groove are actually drawn.
    QStyleOptionSlider option;
    option.initFrom(bar);
    option.orientation = bar->orientation();
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    option.sliderPosition = bar->sliderPosition();
    option.sliderValue = bar->value();
    option.singleStep = bar->singleStep();
    option.pageStep = bar->pageStep();
    option.rect = bar->rect();
    const QRect handle = bar->style()->subControlRect(
        QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, bar);
    const QRect groove = bar->style()->subControlRect(
        QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarGroove, bar);
    QVERIFY(!handle.isEmpty());
    // The grab is in device pixels while the rectangles are in logical ones; at a ratio of 2,
    // logical (50, 8) reads image pixel (100, 16).
    const double scale = plain.devicePixelRatio();
    const auto pixel = [&](QPoint at) {
        return plain.pixel(static_cast<int>(at.x() * scale), static_cast<int>(at.y() * scale));
    };
    const QPoint inHandle = handle.center();
    // Two pixels in from the groove's left end, at its vertical middle, lies in the trough left of
    // the centred handle.
    const QPoint inTrough(groove.left() + 2, groove.center().y());
    QVERIFY2(!handle.contains(inTrough), "the handle fills the trough");
    // Handle and trough must differ by at least 40 on the 0 to 255 luma scale, so the handle does
    // not depend on hue alone to be seen.
    QVERIFY2(std::abs(Luma(pixel(inHandle)) - Luma(pixel(inTrough))) >= 40.0,
        qPrintable(QStringLiteral("handle %1, trough %2")
                       .arg(QColor(pixel(inHandle)).name(), QColor(pixel(inTrough)).name())));

    bar->setFocus();
    QApplication::processEvents();
    QVERIFY(bar->hasFocus());
    // Any change in the image after focus counts as a visible focus indication.
    QVERIFY2(bar->grab().toImage() != plain, "focus does not show on the scroll bar");
}

void ReadabilityTest::failuresInTheStatusLineStandOut()
{
    TestWindow t;
    auto* status = t.Find<ui::StatusLine>(QStringLiteral("Text4"));
    QVERIFY(status);
    const QString missing = t.folder.filePath(QStringLiteral("missing.txt"));
    // Opening a file that does not exist is a failure, and its message names the path.
    t.window->OpenLogs({missing});
    QVERIFY(status->showsFailure());
    QVERIFY(status->text().contains(missing));
    QCOMPARE(status->toolTip(), status->text());
    QVERIFY(status->font().bold());
    // A failure shows bold and in the status line's failure colour, with the full text also in the
    // tooltip.
    QCOMPARE(status->palette().color(QPalette::Text), ui::StatusLine::FailureColour());

    // A folder is no log either.
    t.window->OpenLogs({t.folder.path()});
    QVERIFY(status->showsFailure());

    // The next ordinary message is grey and plain again.
    const QString log = CopyOfSample(t.folder);
    // A successful open replaces the failure and resets the bold face and colour.
    t.window->OpenLogs({log});
    QVERIFY(!status->showsFailure());
    const QString read
        = QStringLiteral("12 WOD records, 12 transceiver records, 30 Eb/N0 readings, 6 frames in ")
        + log;
    QCOMPARE(status->message(), read);
    QCOMPARE(status->toolTip(), read);
    QVERIFY(!status->font().bold());
    // Ordinary messages use plain text in mid grey (128, 128, 128).
    QCOMPARE(status->palette().color(QPalette::Text), QColor(128, 128, 128));
}

void ReadabilityTest::clickingAChartRowMovesTheScrollBar()
{
    TestWindow t;
    const QString log = t.folder.filePath(QStringLiteral("twenty.txt"));
    QVERIFY(WriteFile(
        log, WodLog({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20})));
    t.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(t.window.get()));
    t.window->OpenLogs({log});
    auto* chart = t.Find<ui::TrendChart>(QStringLiteral("MSChart1"));
    auto* bar = t.Find<QScrollBar>(QStringLiteral("HScroll1"));
    // The scroll bar counts records from 1, so the first record is at 1 after loading.
    QCOMPARE(bar->value(), 1);

    const double middle = chart->PlotArea().center().y();
    // The middle, the last and the first row are clicked, ending on row 0 so the bar is back at 1.
    for (const int row : {4, 19, 0}) {
        QTest::mouseClick(chart, Qt::LeftButton, {},
            QPoint(static_cast<int>(std::lround(chart->RowCentre(row))), static_cast<int>(middle)));
        // Row r is record r + 1, and the counter and channel 0's box follow the scroll bar.
        QCOMPARE(bar->value(), row + 1);
        QCOMPARE(t.Find<QLineEdit>(QStringLiteral("Text2"))->text(),
            QStringLiteral("#%1 / 20").arg(row + 1));
        QCOMPARE(t.window->panel().valueBox(0)->text(), QString::number(row + 1));
    }
    // Beside the plot nothing moves.
    QTest::mouseClick(chart, Qt::LeftButton, {}, QPoint(1, static_cast<int>(middle)));
    // The bar keeps the 1 it had after the click on row 0.
    QCOMPARE(bar->value(), 1);
}

void ReadabilityTest::controlsExplainThemselves()
{
    TestWindow t;
    QCOMPARE(
        t.Find<QCheckBox>(QStringLiteral("Check1"))->toolTip(), QStringLiteral("Bars or lines"));
    // Each control's tooltip names what it does, since its caption alone may not say it.
    QCOMPARE(t.Find<QPushButton>(QStringLiteral("Command1"))->toolTip(),
        QStringLiteral("Save a snapshot of the window as PNG"));
}

// QTEST_MAIN supplies main, creates the application and runs every private slot in turn; the moc
// include is needed because the Q_OBJECT class is declared in this file.
QTEST_MAIN(ReadabilityTest)
#include "readability_test.moc"
