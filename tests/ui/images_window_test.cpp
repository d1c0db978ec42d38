// SPDX-License-Identifier: ISC
#include "ssdv/packet_builder.h"
#include "ui/images_window.h"
#include "window_fixture.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <algorithm>
#include <cstdio>

using namespace quillmoor;
using namespace quillmoor::testing;
using ssdv::testing_support::Bits;
using ssdv::testing_support::MakePacket;

namespace {

// A 16 x 16 picture in 8 x 8 blocks: packet n holds block n; the last one ends the image.
std::string Packet(std::uint8_t image, std::uint16_t id, int y, bool last = false)
{
    return MakePacket(image, id, 1, 1, last ? 0x0F : 0x0B, 0, id, Bits().Mcu(y, 1, 2).Bytes());
}

// One hexdump box line for a frame, as the parser writes it.
QString DumpLine(const std::string& frame)
{
    QString line;
    for (const char byte : frame)
        line
            += QStringLiteral("%1 ").arg(static_cast<unsigned char>(byte), 2, 16, QLatin1Char('0'));
    return line.toUpper() + QLatin1Char('\n');
}

// A receiver log's dump of a frame: its length, its bytes sixteen to a line, its end.
std::string LogDump(const std::string& frame)
{
    std::string text = "pdu_length = " + std::to_string(frame.size()) + "\r\n";
    char field[24];
    for (std::size_t at = 0; at < frame.size(); at += 16) {
        std::snprintf(field, sizeof field, "%04zx:", at);
        text += field;
        for (std::size_t i = at; i < std::min(frame.size(), at + 16); ++i) {
            std::snprintf(field, sizeof field, " %02x", static_cast<unsigned char>(frame[i]));
            text += field;
        }
        text += "\r\n";
    }
    return text + "*********************************\r\n";
}

std::string Bytes(const QString& path)
{
    return ReadFile(path);
}

} // namespace

// The Images window lists and shows the pictures of the hexdump box's frames (edits count),
// saves one, its packets or all of them, and opens packet files each on its own.
class ImagesWindowTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { ui::SetUpApplication(*qApp); }
    void followsTheHexdumpBox();
    void showsTheCapturedFramesUntilTheBoxIsEdited();
    void savesAndOpens();
};

void ImagesWindowTest::followsTheHexdumpBox()
{
    TestWindow t;
    auto* box = t.Find<QPlainTextEdit>(QStringLiteral("Text6"));
    auto* count = t.Find<QLabel>(QStringLiteral("LabelFrames"));
    QCOMPARE(count->text(), QStringLiteral("0 frames, 0 valid"));

    const std::string first = Packet(7, 0, 10);
    const std::string last = Packet(7, 1, 20, true);
    box->setPlainText(DumpLine(first) + QStringLiteral("00 11 22 \n") + DumpLine(last));
    QTRY_COMPARE(count->text(), QStringLiteral("3 frames, 2 valid"));

    t.Find<QPushButton>(QStringLiteral("CommandImages"))->click();
    auto* images = t.window->findChild<ui::ImagesWindow*>();
    QVERIFY(images);
    QTreeWidget* list = images->list();
    QCOMPARE(list->topLevelItemCount(), 1);
    const QTreeWidgetItem* row = list->topLevelItem(0);
    QCOMPARE(row->text(0), QStringLiteral("7"));
    QCOMPARE(row->text(1), QStringLiteral("captured"));
    QCOMPARE(row->text(2), QStringLiteral("2"));
    QCOMPARE(row->text(3), QStringLiteral("1"));
    QCOMPARE(row->text(4), QStringLiteral("arrived"));
    QCOMPARE(images->view()->picture().size(), QSize(16, 16));

    // A user's edit of the box is what the window shows: the last packet removed, the end of
    // the image has not arrived.
    box->setPlainText(DumpLine(first));
    QTRY_COMPARE(count->text(), QStringLiteral("1 frames, 1 valid"));
    QCOMPARE(list->topLevelItemCount(), 1);
    QCOMPARE(list->topLevelItem(0)->text(4), QStringLiteral("not yet"));

    box->clear();
    QTRY_COMPARE(count->text(), QStringLiteral("0 frames, 0 valid"));
    QCOMPARE(list->topLevelItemCount(), 0);
    QVERIFY(images->view()->picture().isNull());

    // Esc closes it, and the next showing makes a new one.
    QTest::keyClick(images, Qt::Key_Escape);
    QTRY_VERIFY(!t.window->findChild<ui::ImagesWindow*>());
}

void ImagesWindowTest::showsTheCapturedFramesUntilTheBoxIsEdited()
{
    TestWindow t;
    auto* box = t.Find<QPlainTextEdit>(QStringLiteral("Text6"));
    auto* count = t.Find<QLabel>(QStringLiteral("LabelFrames"));
    const std::string first = Packet(7, 0, 10);
    const std::string last = Packet(7, 1, 20, true);
    const QString log = t.folder.filePath(QStringLiteral("pass.txt"));
    WriteFile(log, LogDump(first) + LogDump(last));

    t.window->OpenLogs({log});
    QTRY_COMPARE(count->text(), QStringLiteral("2 frames, 2 valid"));
    QCOMPARE(t.HexdumpBox()->toPlainText(), DumpLine(first) + DumpLine(last));

    // The user's edit overrides the captured frames, also when more frames come.
    box->setPlainText(DumpLine(first));
    QTRY_COMPARE(count->text(), QStringLiteral("1 frames, 1 valid"));
    t.window->OpenLogs({log});
    QTRY_COMPARE(count->text(), QStringLiteral("3 frames, 3 valid"));

    // Clearing the records ends the override: the frames of the next log count again.
    t.window->ClearRecords();
    QTRY_COMPARE(count->text(), QStringLiteral("0 frames, 0 valid"));
    t.window->OpenLogs({log});
    QTRY_COMPARE(count->text(), QStringLiteral("2 frames, 2 valid"));

    // And again, with the box never shown: the frames held back from it count each time.
    t.window->ClearRecords();
    QTRY_COMPARE(count->text(), QStringLiteral("0 frames, 0 valid"));
    t.window->OpenLogs({log});
    QTRY_COMPARE(count->text(), QStringLiteral("2 frames, 2 valid"));
}

void ImagesWindowTest::savesAndOpens()
{
    TestWindow t;
    const std::string records = Packet(9, 0, 10) + Packet(9, 1, 20, true);
    t.Find<QPlainTextEdit>(QStringLiteral("Text6"))
        ->setPlainText(DumpLine(records.substr(0, 218)) + DumpLine(records.substr(218)));
    t.window->ShowImages();
    auto* images = t.window->findChild<ui::ImagesWindow*>();
    QTRY_COMPARE(images->list()->topLevelItemCount(), 1);

    QString suggested;
    QString answer;
    ui::ImageDialogs dialogs;
    dialogs.saveFile = [&](QWidget*, const QString&, const QString& name, const QString&) {
        suggested = name;
        return answer;
    };
    dialogs.chooseFolder = [&](QWidget*) { return answer; };
    QStringList opened;
    dialogs.openFiles = [&](QWidget*) { return opened; };
    images->SetDialogs(dialogs);
    const std::string jpeg = images->library().Decode(0);
    QVERIFY(jpeg.size() > 600);

    answer = t.folder.filePath(QStringLiteral("picture.jpg"));
    images->SaveJpeg();
    QCOMPARE(suggested, QStringLiteral("img_009.jpg"));
    QCOMPARE(Bytes(answer), jpeg);
    QCOMPARE(images->status(), answer + QStringLiteral(" saved"));

    answer = t.folder.filePath(QStringLiteral("packets.ssdv"));
    images->SavePackets();
    QCOMPARE(suggested, QStringLiteral("img_009.ssdv"));
    QCOMPARE(Bytes(answer), records);

    // Cancel writes nothing.
    answer.clear();
    images->SaveJpeg();
    QCOMPARE(images->status(), t.folder.filePath(QStringLiteral("packets.ssdv")) + " saved");

    // A packet file opened holds the same picture; it is listed after the captured one, and
    // "Save All" gives the second picture of the id a suffix.
    const QString file = t.folder.filePath(QStringLiteral("station.ssdv"));
    WriteFile(file, records + "garbage that is no packet");
    opened = {file, t.folder.filePath(QStringLiteral("missing.ssdv"))};
    images->OpenPackets();
    QCOMPARE(images->list()->topLevelItemCount(), 2);
    QCOMPARE(images->list()->topLevelItem(1)->text(1), QStringLiteral("station.ssdv"));
    QVERIFY2(
        images->status().startsWith(QStringLiteral("cannot read ")), qPrintable(images->status()));
    QCOMPARE(images->library().Decode(1), jpeg);

    QDir(t.folder.path()).mkdir(QStringLiteral("all"));
    answer = t.folder.filePath(QStringLiteral("all"));
    images->SaveAll();
    QCOMPARE(Bytes(answer + QStringLiteral("/img_009.jpg")), jpeg);
    QCOMPARE(Bytes(answer + QStringLiteral("/img_009_2.jpg")), jpeg);

    // An unwritable place says why and leaves nothing.
    answer = t.folder.filePath(QStringLiteral("no-such-folder/picture.jpg"));
    images->SaveJpeg();
    QVERIFY2(
        images->status().startsWith(QStringLiteral("cannot write ")), qPrintable(images->status()));
    QVERIFY(!QFile::exists(answer));
}

QTEST_MAIN(ImagesWindowTest)
#include "images_window_test.moc"
