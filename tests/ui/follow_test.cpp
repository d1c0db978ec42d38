// SPDX-License-Identifier: ISC
#include "ui/channel_panel.h"
#include "ui/follow_controller.h"
#include "ui/trend_chart.h"
#include "ui/window_widgets.h"
#include "window_fixture.h"

#include <QAction>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>

using namespace quillmoor;
using namespace quillmoor::testing;

namespace {

// Opens the file in append mode so a followed file grows rather than being replaced. Returns false
// when the open fails or when fewer bytes were written than given.
bool AppendFile(const QString& path, const std::string& content)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    return file.write(content.data(), static_cast<qint64>(content.size()))
        == static_cast<qint64>(content.size());
}

// The whole status text; the line itself may show it shortened.
QString StatusText(const TestWindow& t)
{
    // message() returns the full text, so prefix and suffix checks do not depend on how the line
    // shortens it for display.
    return t.Find<ui::StatusLine>(QStringLiteral("Text4"))->message();
}

} // namespace

// The follow menu items and what they do in the window: following a log and a beacon file,
// the scroll bar that follows the newest record, Clear Records, and the beacon box mirrored.
class FollowTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { SetUpTestApplication(); }
    void fileMenuHasTheFollowItems();
    void aFollowedLogMovesThePanelAsItGrows();
    void theScrollBarFollowsOnlyFromTheLastRecord();
    void refusalsRestartsAndAFullStoreShowOnTheStatusLine();
    void followedBeaconLinesGoIntoTheBox();
    void theBeaconStoreMirrorsTheBox();
    void clearRecordsReturnsToTheStartUpState();
    void aFollowedLogOpenedAsWellIsNeverRewritten();
};

// Mnemonic ampersands are stripped before the comparison. The triggers below rely on this order:
// index 1 is Follow Log and index 4 is Stop Following.
void FollowTest::fileMenuHasTheFollowItems()
{
    TestWindow t;
    QMenu* file = t.window->menuBar()->actions()[0]->menu();
    QVERIFY(file);
    QStringList texts;
    for (QAction* action : file->actions())
        texts << QString(action->text()).remove(QLatin1Char('&'));
    QCOMPARE(texts,
        (QStringList {QStringLiteral("Open Text File"), QString::fromUtf8("Follow Log\u2026"),
            QString::fromUtf8("Follow Beacon File\u2026"),
            QString::fromUtf8("Listen for Frames\u2026"), QStringLiteral("Stop Following"),
            QStringLiteral("Clear Records"), QString::fromUtf8("Station Name\u2026"),
            QString::fromUtf8("Images\u2026"), QString::fromUtf8("Plot\u2026"),
            QStringLiteral("Exit")}));

    // "Follow Log…" asks for the file, then follows it.
    const QString path = t.folder.filePath(QStringLiteral("pass.txt"));
    QVERIFY(WriteFile(path, WodLog({5})));
    QString asked;
    // The chooser records the dialog title it was given and always answers with the prepared path.
    t.window->SetFollowChooser([&](QWidget*, const QString& title) -> std::optional<QString> {
        asked = title;
        return path;
    });
    file->actions()[1]->trigger();
    QCOMPARE(asked, QStringLiteral("Follow Log"));
    QVERIFY(t.window->follow().following());
    // ReadNow reads at once, so the count can be checked without waiting for a file notification
    // or a poll.
    t.window->follow().ReadNow();
    QCOMPARE(t.window->model().wodCount(), 1U);
    file->actions()[4]->trigger();
    QVERIFY(!t.window->follow().following());
    QVERIFY2(
        StatusText(t).startsWith(QStringLiteral("stopped following ")), qPrintable(StatusText(t)));
}

void FollowTest::aFollowedLogMovesThePanelAsItGrows()
{
    TestWindow t;
    t.window->show();
    const QString path = t.folder.filePath(QStringLiteral("pass.txt"));
    // Not there yet: following waits for it.
    QVERIFY(t.window->FollowLog(path));
    t.window->follow().ReadNow();
    QVERIFY2(StatusText(t).contains(QStringLiteral("waiting for")), qPrintable(StatusText(t)));

    // Written LF-only, as the receiver writes, with its last line unfinished: the file is
    // never rewritten and the partial line waits.
    const std::string log = WodLog({11, 22}, "\n") + "**** DSLWP V/U Transceiver 1 Telemetry\n"
        + "message = \"on orbit\"";
    QVERIFY(WriteFile(path, log));
    // The notification (or the poll) brings the read; no explicit read here.
    QTRY_COMPARE(t.window->model().wodCount(), 2U);
    QCOMPARE(ReadFile(path), log);
    QVERIFY(t.Find<QLabel>(QStringLiteral("Label4"))->text().isEmpty());
    auto* counter = t.Find<QLineEdit>(QStringLiteral("Text2"));
    QCOMPARE(counter->text(), QStringLiteral("#2 / 2"));
    QCOMPARE(t.Find<QLineEdit>(QStringLiteral("Text1_0"))->text(), QStringLiteral("22"));
    QVERIFY2(StatusText(t).contains(QStringLiteral("last data at")), qPrintable(StatusText(t)));
    QCOMPARE(
        t.Find<ui::TrendChart>(QStringLiteral("MSChart1"))->data().values.size(), std::size_t {2});

    // The leading LF completes the pending message line, so "on orbit" appears along with the
    // third WOD record.
    QVERIFY(AppendFile(path, "\n" + WodLog({33}, "\n")));
    QTRY_COMPARE(t.window->model().wodCount(), 3U);
    QTRY_COMPARE(counter->text(), QStringLiteral("#3 / 3"));
    QCOMPARE(t.Find<QLabel>(QStringLiteral("Label4"))->text(), QStringLiteral("on orbit"));
    QCOMPARE(ReadFile(path), log + "\n" + WodLog({33}, "\n"));
}

// While the bar sits on its maximum (3), growing to 4 moves it to 4. Once the user sets it to 2,
// growing to 6 only raises the maximum and leaves the value and the shown record at 2.
void FollowTest::theScrollBarFollowsOnlyFromTheLastRecord()
{
    TestWindow t;
    const QString path = t.folder.filePath(QStringLiteral("pass.txt"));
    QVERIFY(WriteFile(path, WodLog({1, 2, 3})));
    QVERIFY(t.window->FollowLog(path));
    t.window->follow().ReadNow();
    auto* scrollBar = t.Find<QScrollBar>(QStringLiteral("HScroll1"));
    QCOMPARE(scrollBar->value(), 3);

    // On the last record: the bar follows the newest.
    QVERIFY(AppendFile(path, WodLog({4})));
    t.window->follow().ReadNow();
    QCOMPARE(scrollBar->maximum(), 4);
    QCOMPARE(scrollBar->value(), 4);

    // Moved back by the user: it stays where it was put.
    scrollBar->setValue(2);
    QVERIFY(AppendFile(path, WodLog({5, 6})));
    t.window->follow().ReadNow();
    QCOMPARE(scrollBar->maximum(), 6);
    QCOMPARE(scrollBar->value(), 2);
    QCOMPARE(t.Find<QLineEdit>(QStringLiteral("Text2"))->text(), QStringLiteral("#2 / 6"));
    QCOMPARE(t.Find<QLineEdit>(QStringLiteral("Text1_0"))->text(), QStringLiteral("2"));
}

void FollowTest::refusalsRestartsAndAFullStoreShowOnTheStatusLine()
{
    TestWindow t;
    // A folder is refused with "cannot follow", and /dev/zero is refused as not a regular file.
    // Neither leaves a follow running.
    QVERIFY(!t.window->FollowLog(t.folder.path()));
    QVERIFY2(StatusText(t).startsWith(QStringLiteral("cannot follow ")), qPrintable(StatusText(t)));
    QVERIFY(!t.window->FollowLog(QStringLiteral("/dev/zero")));
    QVERIFY(StatusText(t).endsWith(QStringLiteral("not a regular file")));
    QVERIFY(!t.window->follow().following());

    const QString path = t.folder.filePath(QStringLiteral("pass.txt"));
    QVERIFY(WriteFile(path, WodLog({1, 2})));
    QVERIFY(t.window->FollowLog(path));
    t.window->follow().ReadNow();
    // Rewriting the file with one record makes it shorter than what was already read. The follow
    // starts over from the beginning: 2 earlier records plus 1 new one gives 3, and a warning is
    // shown.
    QVERIFY(WriteFile(path, WodLog({3})));
    t.window->follow().ReadNow();
    QCOMPARE(t.window->model().wodCount(), 3U);
    QVERIFY2(StatusText(t).contains(QStringLiteral("was truncated: read again from its start")),
        qPrintable(StatusText(t)));
    QVERIFY(t.Find<ui::StatusLine>(QStringLiteral("Text4"))->showsWarning());

    // Appending a thousand-record log must end with the store-full message at the start of the
    // status text.
    QVERIFY(AppendFile(path, LongWodLog(1000)));
    t.window->follow().ReadNow();
    QVERIFY2(
        StatusText(t).startsWith(QLatin1String(ui::kStoreFullMessage)), qPrintable(StatusText(t)));
}

void FollowTest::followedBeaconLinesGoIntoTheBox()
{
    TestWindow t;
    const QString path = t.folder.filePath(QStringLiteral("beacons.txt"));
    // The second line has no line end. Only the first line reaches the box, until the append below
    // completes "0.1 2" into "0.1 248".
    QVERIFY(WriteFile(path, "1203 12 -15 0.4 250 1 BJ1SNA0K7C3M2\r\n1204 9 -17 0.1 2"));
    QVERIFY(t.window->FollowBeaconFile(path));
    t.window->follow().ReadNow();
    auto* box = t.Find<QPlainTextEdit>(QStringLiteral("Text5"));
    QCOMPARE(box->toPlainText(), QStringLiteral("1203 12 -15 0.4 250 1 BJ1SNA0K7C3M2"));
    QCOMPARE(t.window->model().beaconCount(), 1U);
    QVERIFY(AppendFile(path, "48 1 BJ1SNA0K7D3M3\n"));
    t.window->follow().ReadNow();
    // The box shows the two lines joined with LF, even though the file used CR LF between them.
    QCOMPARE(box->toPlainText(),
        QStringLiteral("1203 12 -15 0.4 250 1 BJ1SNA0K7C3M2\n1204 9 -17 0.1 248 1 BJ1SNA0K7D3M3"));
    QCOMPARE(t.window->model().beaconCount(), 2U);
    QCOMPARE(t.window->panel().selectedChannel(), 147);
}

// Typing a line into the box adds a beacon record. Pasting the same text over itself adds nothing,
// and clearing the box empties the store.
void FollowTest::theBeaconStoreMirrorsTheBox()
{
    TestWindow t;
    t.window->show();
    auto* box = t.Find<QPlainTextEdit>(QStringLiteral("Text5"));
    box->setFocus();
    QTest::keyClicks(box, QStringLiteral("1203 12 -15 0.4 250 1 BJ1SNA0K7C3M2"));
    QCOMPARE(t.window->model().beaconCount(), 1U);
    QCOMPARE(t.Find<QLineEdit>(QStringLiteral("Text2"))->text(), QStringLiteral("#1 / 1"));
    QCOMPARE(t.window->panel().selectedChannel(), 147);

    // The same lines pasted over themselves add nothing.
    box->selectAll();
    box->insertPlainText(box->toPlainText());
    QCOMPARE(t.window->model().beaconCount(), 1U);
    box->clear();
    QCOMPARE(t.window->model().beaconCount(), 0U);
}

void FollowTest::clearRecordsReturnsToTheStartUpState()
{
    TestWindow t;
    const QString path = t.folder.filePath(QStringLiteral("pass.txt"));
    // The pdu_length line, the hex dump line at offset 0000 and the star line make up a two-byte
    // frame, which fills the hexdump box that Clear Records must empty.
    std::string log = WodLog({7, 8})
        + "pdu_length = 2\r\n0000: 0a 0b\r\n"
          "*********************************\r\n"
          "**** DSLWP V/U Transceiver 1 Telemetry\r\n"
          "message = \"hi\"\r\n";
    QVERIFY(WriteFile(path, log));
    QVERIFY(t.window->FollowLog(path));
    t.window->follow().ReadNow();
    auto* beacons = t.Find<QPlainTextEdit>(QStringLiteral("Text5"));
    beacons->setPlainText(QStringLiteral("1203 12 -15 0.4 250 1 BJ1SNA0K7C3M2"));
    auto* hexdump = t.HexdumpBox();
    QVERIFY(!hexdump->toPlainText().isEmpty());
    QCOMPARE(t.Find<QLabel>(QStringLiteral("Label4"))->text(), QStringLiteral("hi"));

    // Every store, the current timestamp and section, the boxes, the labels, the chart and the
    // counter are cleared, and the scroll bar returns to 1.
    t.window->ClearRecords();
    const model::Model& model = t.window->model();
    QCOMPARE(
        model.wodCount() + model.transceiverCount() + model.ebn0Count() + model.beaconCount(), 0U);
    QVERIFY(model.currentTimestamp.empty() && model.currentSection.empty());
    QVERIFY(hexdump->toPlainText().isEmpty());
    QVERIFY(beacons->toPlainText().isEmpty());
    QVERIFY(t.Find<QLabel>(QStringLiteral("Label4"))->text().isEmpty());
    QVERIFY(t.Find<QLabel>(QStringLiteral("Label2"))->text().isEmpty());
    QVERIFY(t.Find<QLineEdit>(QStringLiteral("Text2"))->text().isEmpty());
    QVERIFY(t.Find<QLineEdit>(QStringLiteral("Text1_0"))->text().isEmpty());
    QVERIFY(t.Find<QGroupBox>(QStringLiteral("Frame1"))->title().isEmpty());
    QVERIFY(t.Find<ui::TrendChart>(QStringLiteral("MSChart1"))->data().values.empty());
    QCOMPARE(t.Find<QScrollBar>(QStringLiteral("HScroll1"))->value(), 1);

    // The follow goes on: the next pass counts from 1 again.
    QVERIFY(AppendFile(path, WodLog({9})));
    t.window->follow().ReadNow();
    QCOMPARE(model.wodCount(), 1U);
    QCOMPARE(t.Find<QLineEdit>(QStringLiteral("Text1_0"))->text(), QStringLiteral("9"));
}

// quillmoor --follow LOG LOG: the log opened while it is followed (under its own name or
// another) is read as it is, its LF line ends and its file left alone.
void FollowTest::aFollowedLogOpenedAsWellIsNeverRewritten()
{
    TestWindow t;
    const QString path = t.folder.filePath(QStringLiteral("pass.txt"));
    const std::string log = WodLog({1, 2}, "\n");
    QVERIFY(WriteFile(path, log));
    const QString link = t.folder.filePath(QStringLiteral("link.txt"));
    // The symbolic link gives the followed file a second name, so the refusal to rewrite must not
    // depend on the path spelling.
    QVERIFY(QFile::link(path, link));
    const QFileInfo before(path);
    QVERIFY(t.window->FollowLog(path));
    t.window->follow().ReadNow();
    for (const QString& opened : {path, link}) {
        t.window->OpenLogs({opened});
        QCOMPARE(ReadFile(path), log);
        QVERIFY2(StatusText(t).contains(QStringLiteral("because it is being followed")),
            qPrintable(StatusText(t)));
    }
    QCOMPARE(QFileInfo(path).fileTime(QFileDevice::FileModificationTime),
        before.fileTime(QFileDevice::FileModificationTime));
    // The two records read by the follow, plus two for each of the two opens, give six WOD
    // records. The file's modification time is unchanged.
    QCOMPARE(t.window->model().wodCount(), 6U);
}

QTEST_MAIN(FollowTest)
#include "follow_test.moc"
