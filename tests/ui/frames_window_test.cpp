// SPDX-License-Identifier: ISC
#include "frames/container_writers.h"
#include "present/chart_data.h"
#include "ssdv/packet_builder.h"
#include "ui/follow_controller.h"
#include "ui/images_window.h"
#include "ui/window_widgets.h"
#include "window_fixture.h"

#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextCursor>
#include <QTreeWidget>
#include <arpa/inet.h>
#include <fstream>
#include <netinet/in.h>
#include <random>
#include <sys/socket.h>
#include <unistd.h>

using namespace quillmoor;
using namespace quillmoor::testing;
using namespace quillmoor::frames::test;

namespace {

QString StatusText(const TestWindow& t)
{
    return t.Find<ui::StatusLine>(QStringLiteral("Text4"))->message();
}

// A socket of the test's own on a free loopback port, listening or not; its port.
struct LoopbackSocket {
    explicit LoopbackSocket(bool listen)
    {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in where {};
        where.sin_family = AF_INET;
        ::inet_pton(AF_INET, "127.0.0.1", &where.sin_addr);
        ::bind(fd, reinterpret_cast<sockaddr*>(&where), sizeof where);
        if (listen)
            ::listen(fd, 1);
        socklen_t size = sizeof where;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&where), &size);
        port = ntohs(where.sin_port);
    }
    ~LoopbackSocket() { Close(); }
    void Close()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
    int fd = -1;
    std::uint16_t port = 0;
};

// A free port: taken by a socket of our own, then let go.
std::uint16_t FreePort()
{
    return LoopbackSocket(false).port;
}

// A demod flowgraph's side of the stream: connects and writes.
struct Demod {
    explicit Demod(std::uint16_t port)
    {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in where {};
        where.sin_family = AF_INET;
        where.sin_port = htons(port);
        ::inet_pton(AF_INET, "127.0.0.1", &where.sin_addr);
        connected = ::connect(fd, reinterpret_cast<sockaddr*>(&where), sizeof where) == 0;
    }
    ~Demod() { Close(); }
    bool Send(std::string_view bytes)
    {
        return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL)
            == static_cast<ssize_t>(bytes.size());
    }
    void Close()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
    int fd = -1;
    bool connected = false;
};

// A pass as a demod sends it: WOD packets over VC0 frames, each followed by an image frame.
struct RecordedPass {
    explicit RecordedPass(unsigned seed, int wods)
    {
        std::mt19937 random(seed);
        Bytes stream;
        for (int i = 0; i < wods; ++i)
            AppendKiss(stream, WodPacket(random));
        for (const Bytes& telemetry : CutIntoFrames(stream, kB1, 0)) {
            run.push_back({telemetry, "", 0, ""});
            run.push_back({ImageFrame(random), "", 0, ""});
            ++images;
        }
    }
    std::vector<Received> run;
    int images = 0;
};

// One hexdump box line for the data field of a frame, as the window writes it.
QString DumpLine(const Bytes& frame)
{
    QString line;
    for (std::size_t i = 5; i < frame.size(); ++i)
        line += QStringLiteral("%1 ").arg(frame[i], 2, 16, QLatin1Char('0'));
    return line.toUpper();
}

// A 16 x 16 picture in two image packets, block n in packet n; the second ends the image.
std::string ImagePacket(std::uint8_t image, std::uint16_t id, int y, bool last)
{
    using ssdv::testing_support::Bits;
    return ssdv::testing_support::MakePacket(
        image, id, 1, 1, last ? 0x0F : 0x0B, 0, id, Bits().Mcu(y, 1, 2).Bytes());
}

} // namespace

// Frames in the window: a demod's live stream listened for, a beacon archive's reports in the
// beacon box, and the pictures of a KISS capture's image frames.
class FramesWindowTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { SetUpTestApplication(); }
    void theDialogsChoicesGiveAddresses();
    void aDemodsStreamMovesThePanelAndTheHexdump();
    void aPortInUseIsNamedAndNothingListens();
    void aBeaconArchiveFillsTheBeaconBox();
    void theBeaconBoxKeepsTheArchivesDatesWhenALineIsTyped();
    void theImagesWindowShowsTheCaptureOfImageFrames();
    void aGrowingCaptureIsFollowedAndASortedExportReadOnce();
};

void FramesWindowTest::theDialogsChoicesGiveAddresses()
{
    const struct {
        const char* chosen;
        const char* address;
    } cases[] = {
        {"A0 60061", "60061"},
        {"B1 60064", "60064"},
        {" b0 ", "60063"},
        {"A1", "60062"},
        {"0.0.0.0:60063", "0.0.0.0:60063"},
        {"B0 60064", "B0 60064"}, // a name with another port is no choice of the list
        {"B2", "B2"},
    };
    for (const auto& c : cases)
        QCOMPARE(ui::ListenAddressOfChoice(QLatin1String(c.chosen)), QLatin1String(c.address));
}

void FramesWindowTest::aDemodsStreamMovesThePanelAndTheHexdump()
{
    TestWindow t;
    t.window->show();
    const std::uint16_t port = FreePort();
    // Chosen through "Listen for Frames…", as a typed address.
    t.window->SetListenChooser(
        [port](QWidget*) -> std::optional<QString> { return QStringLiteral("%1").arg(port); });
    QAction* listen = t.window->findChild<QAction*>(QStringLiteral("MenuFileListen"));
    QVERIFY(listen);
    QCOMPARE(QString(listen->text()).remove(QLatin1Char('&')),
        QString::fromUtf8("Listen for Frames\u2026"));
    listen->trigger();
    QVERIFY(t.window->follow().following());
    QCOMPARE(
        t.window->follow().listening(), QStringList {QStringLiteral("127.0.0.1:%1").arg(port)});
    QVERIFY2(StatusText(t).contains(QStringLiteral("listening on 127.0.0.1:%1").arg(port)),
        qPrintable(StatusText(t)));

    // The pass in pieces of any size, the window reading between them; a read ends where the
    // bytes end, inside a frame or an escape pair too.
    const RecordedPass pass(20, 6);
    const std::string bytes = PlainKiss(pass.run);
    std::mt19937 random(60063);
    {
        Demod demod(port);
        QVERIFY(demod.connected);
        for (std::size_t at = 0; at < bytes.size();) {
            const std::size_t piece = std::min<std::size_t>(1 + random() % 300, bytes.size() - at);
            QVERIFY(demod.Send(std::string_view(bytes).substr(at, piece)));
            at += piece;
            if (random() % 3 == 0)
                t.window->follow().ReadNow();
            else if (random() % 5 == 0)
                QTest::qWait(1);
        }
        QTRY_COMPARE(t.window->model().wodCount(), 6U);
    }
    auto* counter = t.Find<QLineEdit>(QStringLiteral("Text2"));
    QTRY_COMPARE(counter->text(), QStringLiteral("#6 / 6"));
    QCOMPARE(t.window->model().captures.size(), static_cast<std::size_t>(pass.images));
    QStringList dumped;
    for (const Received& r : pass.run)
        if (r.frame[1] & 0x02) // VC1
            dumped << DumpLine(r.frame);
    QTRY_COMPARE(
        t.HexdumpBox()->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts), dumped);
    // Each record carries its arrival time.
    QCOMPARE(t.window->model().wodStore.Read(6)->timestamp.size(), std::size_t {19});

    // The flowgraph started again: the next connection is read as the first was.
    const RecordedPass again(21, 2);
    Demod second(port);
    QVERIFY(second.connected);
    QVERIFY(second.Send(PlainKiss(again.run)));
    QTRY_COMPARE(t.window->model().wodCount(), 8U);
    QTRY_COMPARE(counter->text(), QStringLiteral("#8 / 8"));

    // Clear Records keeps listening; "Stop Following" ends it and frees the port.
    t.window->ClearRecords();
    QVERIFY(t.window->follow().following());
    QVERIFY(second.Send(PlainKiss(again.run)));
    QTRY_COMPARE(t.window->model().wodCount(), 2U);
    QCOMPARE(t.window->model().captures.SourceName(t.window->model().captures.Origin(0).source),
        QStringLiteral("listen 127.0.0.1:%1").arg(port).toStdString());
    t.window->StopFollowing();
    QVERIFY(!t.window->follow().following());
    QVERIFY2(
        StatusText(t).startsWith(QStringLiteral("stopped listening on 127.0.0.1:%1").arg(port)),
        qPrintable(StatusText(t)));
    QVERIFY(!Demod(port).connected);
}

void FramesWindowTest::aPortInUseIsNamedAndNothingListens()
{
    TestWindow t;
    const LoopbackSocket taken(true);
    QVERIFY(!t.window->ListenForFrames(QStringLiteral("%1").arg(taken.port)));
    QVERIFY(!t.window->follow().following());
    QVERIFY(t.Find<ui::StatusLine>(QStringLiteral("Text4"))->showsFailure());
    QVERIFY2(
        StatusText(t).contains(QStringLiteral("port %1 on 127.0.0.1 is in use").arg(taken.port)),
        qPrintable(StatusText(t)));
    // A malformed address is refused too, and says why.
    QVERIFY(!t.window->ListenForFrames(QStringLiteral("demod:60063")));
    QVERIFY2(StatusText(t).contains(QStringLiteral("no IPv4 address")), qPrintable(StatusText(t)));
    QVERIFY(!t.window->follow().following());
}

void FramesWindowTest::aBeaconArchiveFillsTheBeaconBox()
{
    TestWindow t;
    const QString path = t.folder.filePath(QStringLiteral("jt4g.csv"));
    const std::string archive
        = "sat_name,physical_channel,proxy_nickname,proxy_receive_time,server_receive_time,"
          "raw_data\n"
          "DSLWP-B,13,KO4MA,2018-07-29 11:01:00.000,2018-07-29 22:16:34.649,BJ1SNI8680PDT\n"
          "DSLWP-B,13,BG2BHC,2018-07-29 16:38:00.000,2018-07-29 16:39:06.112,TEST1\n"
          "DSLWP-B,13,PI9CAM,2018-07-29 16:40:00.000,2018-07-29 16:41:06.112,BJ1SNJ8680PDT\n";
    QVERIFY(WriteFile(path, archive));
    t.window->OpenLogs({path});
    QTRY_VERIFY(!t.window->parsing());
    QCOMPARE(t.window->model().beaconCount(), 2U);
    const QString box = t.Find<QPlainTextEdit>(QStringLiteral("Text5"))->toPlainText();
    QCOMPARE(box.split(QLatin1Char('\n')).size(), 2);
    QVERIFY2(box.contains(QStringLiteral("BJ1SNI8680PDT")), qPrintable(box));
    QVERIFY2(box.contains(QStringLiteral("BJ1SNJ8680PDT")), qPrintable(box));
    QCOMPARE(t.window->model().beaconStore.Read(1)->timestamp, "2018-07-29 11:01:00");
    QCOMPARE(t.window->model().beaconStore.Read(2)->stations, std::vector<std::string> {"PI9CAM"});
    // The file is never touched.
    QCOMPARE(ReadFile(path), archive);
}

void FramesWindowTest::theBeaconBoxKeepsTheArchivesDatesWhenALineIsTyped()
{
    const QString excerpt = QStringLiteral(QUILLMOOR_REALDATA_DIR "/dslwp-data/jt4g-excerpt.csv");
    if (!QFileInfo::exists(excerpt))
        QSKIP(qPrintable("no real data at " + excerpt + ": the beacon archive test is skipped"));
    TestWindow t;
    t.window->OpenLogs({excerpt});
    QTRY_VERIFY(!t.window->parsing());
    const model::Model& model = t.window->model();
    const std::uint64_t reports = model.beaconCount();
    QVERIFY(reports > 0);
    std::vector<model::TelemetryRecord> before;
    for (std::uint64_t i = 1; i <= reports; ++i)
        before.push_back(*model.beaconStore.Read(static_cast<std::int64_t>(i)));

    // One line typed at the end decodes the whole box again.
    auto* box = t.Find<QPlainTextEdit>(QStringLiteral("Text5"));
    box->moveCursor(QTextCursor::End);
    QTest::keyClick(box, Qt::Key_Return);
    for (const QChar c : QStringLiteral("1203 12 -15 0.4 250 1 BJ1SNA0K7C3M2"))
        QTest::keyClick(box, c.toLatin1());
    QCOMPARE(model.beaconCount(), reports + 1);
    for (std::uint64_t i = 1; i <= reports; ++i) {
        const model::TelemetryRecord& record
            = *model.beaconStore.Read(static_cast<std::int64_t>(i));
        QCOMPARE(record.timestamp, before[i - 1].timestamp);
        QCOMPARE(record.stations, before[i - 1].stations);
        QCOMPARE(record.slots, before[i - 1].slots);
    }
    QVERIFY2(before.front().timestamp.starts_with("2018-"), before.front().timestamp.c_str());
    // The chart's labels keep the dates.
    const present::ChartData chart = present::BuildChartData(model, 147);
    QCOMPARE(chart.labels.front(), before.front().timestamp);
    QCOMPARE(chart.labels.back(), std::string("12:03"));
}

void FramesWindowTest::theImagesWindowShowsTheCaptureOfImageFrames()
{
    TestWindow t;
    const QString path = t.folder.filePath(QStringLiteral("pass.kss"));
    std::vector<Received> run;
    for (const std::string& packet : {ImagePacket(5, 0, 10, false), ImagePacket(5, 1, 20, true)})
        run.push_back(
            {MakeFrame(Header(kB1, 1, 7, 9, 255), Bytes(packet.begin(), packet.end())), "", 0, ""});
    QVERIFY(WriteFile(path, PlainKiss(run)));
    t.window->OpenLogs({path});
    QTRY_VERIFY(!t.window->parsing());
    QTRY_COMPARE(
        t.Find<QLabel>(QStringLiteral("LabelFrames"))->text(), QStringLiteral("2 frames, 2 valid"));
    t.window->ShowImages();
    auto* images = t.window->findChild<ui::ImagesWindow*>();
    QVERIFY(images);
    QTRY_COMPARE(images->list()->topLevelItemCount(), 1);
    QCOMPARE(images->list()->topLevelItem(0)->text(0), QStringLiteral("5"));
    QCOMPARE(images->list()->topLevelItem(0)->text(4), QStringLiteral("arrived"));
    QCOMPARE(images->view()->picture().size(), QSize(16, 16));
}

void FramesWindowTest::aGrowingCaptureIsFollowedAndASortedExportReadOnce()
{
    TestWindow t;
    t.window->show();
    const RecordedPass pass(22, 4);
    const std::string bytes = PlainKiss(pass.run);
    const QString path = t.folder.filePath(QStringLiteral("b1.kss"));
    {
        std::ofstream(path.toStdString(), std::ios::binary);
    }
    QVERIFY(t.window->FollowLog(path));
    // Written as a capture program writes it, the window reading between the pieces: a frame
    // cut by a read is completed by the next.
    std::mt19937 random(22);
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t piece = std::min<std::size_t>(1 + random() % 400, bytes.size() - at);
        std::ofstream(path.toStdString(), std::ios::app | std::ios::binary)
            << std::string_view(bytes).substr(at, piece);
        at += piece;
        t.window->follow().ReadNow();
    }
    QCOMPARE(t.window->model().wodCount(), 4U);
    QCOMPARE(t.window->model().captures.size(), static_cast<std::size_t>(pass.images));
    QStringList dumped;
    for (const Received& r : pass.run)
        if (r.frame[1] & 0x02) // VC1
            dumped << DumpLine(r.frame);
    QTRY_COMPARE(
        t.HexdumpBox()->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts), dumped);

    // Clear Records goes on following; the frames read after it name the capture again.
    t.window->ClearRecords();
    std::ofstream(path.toStdString(), std::ios::app | std::ios::binary) << bytes;
    t.window->follow().ReadNow();
    QCOMPARE(t.window->model().wodCount(), 4U);
    QCOMPARE(t.window->model().captures.SourceName(t.window->model().captures.Origin(0).source),
        path.toStdString());

    // A SatNOGS export, sorted newest first, is read once and the status line says so.
    std::vector<Received> timed = pass.run;
    for (std::size_t i = 0; i < timed.size(); ++i)
        timed[i].time = "2019-07-05 12:0" + std::to_string(i) + ":05";
    const QString exportPath
        = t.folder.filePath(QStringLiteral("43419-1-20190705T120000Z-all.csv"));
    std::ofstream(exportPath.toStdString(), std::ios::binary) << SatnogsExport(timed);
    QVERIFY(t.window->FollowLog(exportPath));
    t.window->follow().ReadNow();
    QVERIFY2(StatusText(t).contains(QStringLiteral("was read once")), qPrintable(StatusText(t)));
    QCOMPARE(t.window->model().wodCount(), 8U);
    t.window->StopFollowing();
}

QTEST_MAIN(FramesWindowTest)
#include "frames_window_test.moc"
