// SPDX-License-Identifier: ISC
// The window's history: every record of a log kept once, the beacon box's records once the
// box is still, a bad history file, and the window and quillmoor-cli writing at once.
#include "frames/container_writers.h"
#include "history/history_db.h"
#include "history/history_query.h"
#include "support/loopback.h"
#include "ui/history_keeper.h"
#include "ui/history_plot_source.h"
#include "ui/main_window.h"
#include "ui/plot_widget.h"
#include "ui/plot_window.h"
#include "ui/window_widgets.h"
#include "window_fixture.h"

#include <QAction>
#include <QDir>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTest>
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace quillmoor;
using namespace quillmoor::testing;
using namespace quillmoor::ui;
using quillmoor::testing_support::ConnectTo;
using quillmoor::testing_support::FreePort;

namespace {

// The records a history holds, read through a connection of its own.
std::vector<history::StoredRecord> Stored(const std::string& path)
{
    std::string error;
    std::vector<history::StoredRecord> records;
    auto db = history::HistoryDb::Open(path, history::HistoryDb::Access::kReadOnly, &error);
    if (db)
        history::ReadRecords(*db, {}, records, &error);
    return records;
}

std::size_t StoredRecords(const std::string& path)
{
    return Stored(path).size();
}

// How many of the records come from `source`.
std::size_t From(const std::vector<history::StoredRecord>& records, const std::string& source)
{
    return static_cast<std::size_t>(std::count_if(records.begin(), records.end(),
        [&](const history::StoredRecord& record) { return record.source == source; }));
}

// A demod's pass: `wods` WOD packets and a transceiver packet over B1 VC0 frames, KISS-encoded.
std::string DemodPass(int wods)
{
    using namespace frames::test;
    std::mt19937 random(34);
    Bytes stream;
    for (int i = 0; i < wods; ++i)
        AppendKiss(stream, WodPacket(random));
    AppendKiss(stream, TransceiverPacket(random, 1));
    std::vector<Received> run;
    for (const Bytes& frame : CutIntoFrames(stream, kB1, 0))
        run.push_back({frame, "", 0, ""});
    return PlainKiss(run);
}

// A log of `count` WOD blocks and a transceiver block last, which only the log's end ends.
std::string BlocksLog(int count)
{
    std::string log;
    for (int i = 0; i < count; ++i)
        log += "2019-01-01 10:00:" + std::to_string(10 + i)
            + " UTC\r\n**** DSLWP WOD\r\nseconds_since_epoch = " + std::to_string(i) + "\r\n";
    return log + "**** DSLWP V/U Transceiver 1 Telemetry\r\nconfig = 7\r\n";
}

} // namespace

class HistoryWindowTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { SetUpTestApplication(); }
    void aLogOpenedTwiceIsKeptOnce();
    void theBeaconBoxIsKeptOnceItIsStill();
    void aBadHistoryFileLeavesTheWindowWithoutHistoryAndSaysSo();
    void theWindowAndACliImportWriteAtOnce();
    void aFollowStoppedOrClosedKeepsTheRecordItLeftOpen();
    void aListeningSessionKeepsEveryRecordUnderItsPortsName();
    void oneFileUnderAnyNameIsKeptOnce();
    void theStationNameNamesWhatNamesNoStation();
    void aStationNameThatCannotBeKeptChangesNothing();
    void recordsWaitingForASharedHistoryAreSaidOnTheStatusLine();
    void aServerThatNeverAnswersKeepsTheWindowLive();
    void aServerThatRefusesIsSaidOnceItHasAnswered();
};

namespace {

// A window's options with the history at `history` and no log to choose.
MainWindowOptions WithHistory(const QString& folder, const std::string& history)
{
    MainWindowOptions options;
    options.applicationFolder = folder;
    options.historyPath = history;
    options.chooseLogs = [](QWidget*) { return std::nullopt; };
    options.availableScreen = QRect(0, 0, 1920, 1040);
    return options;
}

// A server that takes connections and never answers: the kernel completes them in the
// listening socket's backlog, and nobody reads what they send.
class SilentServer {
public:
    SilentServer() { fd_ = testing_support::ListenOnLoopback(port_); }
    ~SilentServer() { ::close(fd_); }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

    std::uint16_t port() const { return port_; }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

// A server that answers every connection, once the test lets it, as PostgreSQL answers a
// password it does not take: the history is then refused, not waited for.
class RefusingServer {
public:
    RefusingServer()
    {
        fd_ = testing_support::ListenOnLoopback(port_);
        thread_ = std::thread([this] { Serve(); });
    }
    ~RefusingServer()
    {
        stopping_ = true;
        Answer();
        thread_.join();
        ::close(fd_);
    }
    RefusingServer(const RefusingServer&) = delete;
    RefusingServer& operator=(const RefusingServer&) = delete;

    std::uint16_t port() const { return port_; }
    // Answers the connections that wait, and every one after them.
    void Answer()
    {
        {
            const std::lock_guard lock(mutex_);
            answering_ = true;
        }
        answer_.notify_all();
    }

private:
    void Serve()
    {
        while (!stopping_) {
            pollfd listening {fd_, POLLIN, 0};
            if (::poll(&listening, 1, 50) <= 0)
                continue;
            const int client = ::accept(fd_, nullptr, nullptr);
            if (client < 0)
                continue;
            {
                std::unique_lock lock(mutex_);
                answer_.wait(lock, [this] { return answering_; });
            }
            Refuse(client);
            ::close(client);
        }
    }

    static bool ReadAll(int fd, char* into, std::size_t size)
    {
        while (size > 0) {
            const ssize_t got = ::recv(fd, into, size, 0);
            if (got <= 0)
                return false;
            into += got;
            size -= static_cast<std::size_t>(got);
        }
        return true;
    }

    // Declines an encrypted session, then refuses the startup packet.
    static void Refuse(int client)
    {
        for (;;) {
            std::uint32_t length = 0;
            if (!ReadAll(client, reinterpret_cast<char*>(&length), sizeof length))
                return;
            length = ntohl(length);
            if (length < 8 || length > 10000)
                return;
            std::string packet(length - 4, '\0');
            if (!ReadAll(client, packet.data(), packet.size()))
                return;
            std::uint32_t code = 0;
            std::memcpy(&code, packet.data(), sizeof code);
            code = ntohl(code);
            if (code != 80877103 && code != 80877104) // TLS, GSSAPI encryption
                break;
            ::send(client, "N", 1, MSG_NOSIGNAL);
        }
        using namespace std::string_literals;
        const std::string fields = "SFATAL\0VFATAL\0C28P01\0"s
            + "Mpassword authentication failed for user \"station\"\0\0"s;
        const std::uint32_t length = htonl(static_cast<std::uint32_t>(fields.size() + 4));
        std::string message = "E";
        message.append(reinterpret_cast<const char*>(&length), sizeof length);
        message += fields;
        ::send(client, message.data(), message.size(), MSG_NOSIGNAL);
    }

    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_ {false};
    std::mutex mutex_;
    std::condition_variable answer_;
    bool answering_ = false;
    std::thread thread_;
};

} // namespace

void HistoryWindowTest::aServerThatNeverAnswersKeepsTheWindowLive()
{
    // The shared history's server takes the connection and says nothing, until libpq gives up
    // on it (connect_timeout). The window, its reading and its plot go on meanwhile.
    SilentServer server;
    QTemporaryDir folder;
    const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", folder.path().toLocal8Bit());
    const std::string uri = "postgresql://station:secret@127.0.0.1:" + std::to_string(server.port())
        + "/dslwp?connect_timeout=2";
    {
        MainWindow window(WithHistory(folder.path(), uri));
        // Made while the server has not answered: the history is still being opened.
        QVERIFY(window.history().opening());
        QVERIFY(window.history().active());
        window.OpenLogs({QStringLiteral(QUILLMOOR_SAMPLES_DIR "/dslwp_sample.txt")});
        QCOMPARE(window.model().wodCount(), 12u);
        window.ShowPlot();
        ui::PlotWindow* plot = window.plotWindow();
        QVERIFY(plot->reading());
        QCOMPARE(plot->statusText(), QString::fromUtf8("Reading the history\u2026"));
        QCOMPARE(plot->originText(),
            QString::fromUtf8("Reading the history postgresql://station@127.0.0.1:%1/dslwp"
                              "?connect_timeout=2\u2026")
                .arg(server.port()));
        QVERIFY(window.history().opening());
        // A channel chosen meanwhile is plotted, and stays chosen once the plot has opened.
        plot->SetChannels({13});

        // Given up on: the plot shows the records in memory and says why, without the
        // password; what was read meanwhile waits on this machine for the server.
        QTRY_VERIFY_WITH_TIMEOUT(!plot->reading(), 20000);
        QVERIFY2(plot->originText().startsWith(
                     QStringLiteral("Readings of the records in memory only. The history cannot "
                                    "be read: cannot reach the history at postgresql://station@")),
            qPrintable(plot->originText()));
        QVERIFY(!plot->originText().contains(QStringLiteral("secret")));
        QCOMPARE(plot->channels(), std::vector<int> {13});
        QVERIFY(!plot->plot().traces().at(0).series.utcMs.empty());
        QTRY_COMPARE_WITH_TIMEOUT(window.history().waiting(), std::size_t {12 + 12 + 30}, 20000);
        QVERIFY(!window.history().opening());
        QVERIFY(window.history().refusal().isEmpty());
    }
    if (dataHome.isNull())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", dataHome);
}

void HistoryWindowTest::recordsWaitingForASharedHistoryAreSaidOnTheStatusLine()
{
    // A shared history whose server cannot be reached (nothing listens on the port): what is
    // read waits in the history on this machine, and the status line says how much, without
    // the URI's password.
    QTemporaryDir folder;
    const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", folder.path().toLocal8Bit());
    const std::string uri = "postgresql://station:secret@127.0.0.1:" + std::to_string(FreePort())
        + "/dslwp?connect_timeout=2";
    {
        MainWindow window(WithHistory(folder.path(), uri));
        QVERIFY2(window.history().active(), qPrintable(window.history().refusal()));
        window.OpenLogs({QStringLiteral(QUILLMOOR_SAMPLES_DIR "/dslwp_sample.txt")});
        window.history().Flush();
        QTRY_COMPARE(window.history().waiting(), std::size_t {12 + 12 + 30});
        auto* status = window.findChild<StatusLine*>(QStringLiteral("Text4"));
        QTRY_VERIFY2(status->text().startsWith(QStringLiteral("54 records wait on this machine")),
            qPrintable(status->text()));
        QVERIFY2(!status->text().contains(QStringLiteral("secret")), qPrintable(status->text()));
    }
    if (dataHome.isNull())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", dataHome);
}

void HistoryWindowTest::aLogOpenedTwiceIsKeptOnce()
{
    TestWindow t;
    const std::string path = t.window->history().path();
    QVERIFY(t.window->history().active());
    t.window->OpenLogs({QStringLiteral(QUILLMOOR_SAMPLES_DIR "/dslwp_sample.txt")});
    t.window->history().Flush();
    QCOMPARE(StoredRecords(path), std::size_t {12 + 12 + 30});
    // Again, and after the records were cleared: the stores count them twice, the history not.
    t.window->OpenLogs({QStringLiteral(QUILLMOOR_SAMPLES_DIR "/dslwp_sample.txt")});
    QCOMPARE(t.window->model().wodCount(), 24u);
    t.window->ClearRecords();
    t.window->OpenLogs({QStringLiteral(QUILLMOOR_SAMPLES_DIR "/dslwp_sample.txt")});
    t.window->history().Flush();
    QCOMPARE(StoredRecords(path), std::size_t {12 + 12 + 30});
}

void HistoryWindowTest::theBeaconBoxIsKeptOnceItIsStill()
{
    TestWindow t;
    const std::string path = t.window->history().path();
    auto* box = t.Find<QPlainTextEdit>(QStringLiteral("Text5"));
    // Typed a key at a time: only what the box holds when it is still is kept.
    const QString line = QStringLiteral("1203 12 -15 0.4 250 1 BJ1SNA0K7C3M2");
    for (const QChar c : line)
        QTest::keyClick(box, c.toLatin1());
    QTRY_COMPARE_WITH_TIMEOUT(StoredRecords(path), std::size_t {1}, 5000);
    box->appendPlainText(QStringLiteral("1204 9 -17 0.1 248 1 BJ1SNA0K7D3M3"));
    t.window->history().Flush();
    QCOMPARE(StoredRecords(path), std::size_t {2});
}

void HistoryWindowTest::aBadHistoryFileLeavesTheWindowWithoutHistoryAndSaysSo()
{
    QTemporaryDir folder;
    const QString bad = folder.filePath(QStringLiteral("history.sqlite"));
    const std::string words = "my notes, not a database\n";
    QVERIFY(WriteFile(bad, words));
    MainWindow window(WithHistory(folder.path(), bad.toStdString()));
    // The file is opened on the writer's thread; its refusal comes through the event loop,
    // and reaches a plot opened before it came.
    window.ShowPlot();
    QTRY_VERIFY(!window.history().active());
    QVERIFY(!window.history().opening());
    auto* status = window.findChild<StatusLine*>(QStringLiteral("Text4"));
    QVERIFY(status->showsFailure());
    QVERIFY2(status->text().startsWith(QStringLiteral("No history: ")), qPrintable(status->text()));
    QVERIFY(status->text().contains(QStringLiteral("is not a Quillmoor history")));
    QTRY_VERIFY(!window.plotWindow()->reading());
    QCOMPARE(window.plotWindow()->originText(),
        QStringLiteral("Readings of the records in memory only. ") + window.history().refusal());
    // The window works on, and the file is as it was.
    window.OpenLogs({QStringLiteral(QUILLMOOR_SAMPLES_DIR "/dslwp_sample.txt")});
    QCOMPARE(window.model().wodCount(), 12u);
    QVERIFY(ReadFile(bad) == words);
}

void HistoryWindowTest::theWindowAndACliImportWriteAtOnce()
{
    TestWindow t;
    const std::string path = t.window->history().path();
    // A long log for the tool, another for the window.
    std::string cliLog;
    for (int i = 0; i < 30000; ++i)
        cliLog += "2019-02-01 10:" + std::to_string(10 + i / 6000) + ":00 UTC\r\n**** DSLWP WOD\r\n"
            + "seconds_since_epoch = " + std::to_string(i) + "\r\n";
    const QString cliPath = t.folder.filePath(QStringLiteral("cli.txt"));
    QVERIFY(WriteFile(cliPath, cliLog));
    std::string windowLog;
    for (int i = 0; i < 20000; ++i)
        windowLog += "2019-03-01 11:00:00 UTC\r\n**** DSLWP V/U Transceiver 1 Telemetry\r\n"
                     "config = "
            + std::to_string(i) + "\r\n";
    const QString windowPath = t.folder.filePath(QStringLiteral("window.txt"));
    QVERIFY(WriteFile(windowPath, windowLog));

    QProcess cli;
    cli.start(QStringLiteral(QUILLMOOR_CLI_PATH),
        {QStringLiteral("import"), QStringLiteral("--history"), QString::fromStdString(path),
            cliPath});
    QVERIFY(cli.waitForStarted());
    t.window->OpenLogs({windowPath});
    t.window->history().Flush();
    QVERIFY(cli.waitForFinished(60000));
    QCOMPARE(cli.exitCode(), 0);
    QVERIFY2(cli.readAllStandardOutput().contains("\"added\":30000"), "the import added all");
    QVERIFY(!t.Find<StatusLine>(QStringLiteral("Text4"))->showsFailure());
    QCOMPARE(StoredRecords(path), std::size_t {30000 + 20000});
}

void HistoryWindowTest::aFollowStoppedOrClosedKeepsTheRecordItLeftOpen()
{
    // Stopped with Stop Following, and closed while following.
    for (const bool stop : {true, false}) {
        auto t = std::make_unique<TestWindow>();
        const std::string path = t->window->history().path();
        const QString log = t->folder.filePath(QStringLiteral("pass.txt"));
        QVERIFY(WriteFile(log, BlocksLog(5)));
        QVERIFY(t->window->FollowLog(log));
        t->window->follow().ReadNow();
        QCOMPARE(t->window->model().transceiverCount(), 1u);
        if (stop) {
            t->window->StopFollowing();
            t->window->history().Flush();
        } else {
            t->window.reset(); // closed, as Ctrl+Q closes it
        }
        const std::vector<history::StoredRecord> records = Stored(path);
        QCOMPARE(records.size(), std::size_t {5 + 1});
        QCOMPARE(From(records, QFileInfo(log).canonicalFilePath().toStdString()), records.size());
    }
}

void HistoryWindowTest::aListeningSessionKeepsEveryRecordUnderItsPortsName()
{
    auto t = std::make_unique<TestWindow>();
    const std::string path = t->window->history().path();
    const std::uint16_t port = FreePort();
    QVERIFY(t->window->ListenForFrames(QString::number(port)));
    const int demod = ConnectTo(port);
    QVERIFY(demod >= 0);
    const std::string bytes = DemodPass(19);
    QVERIFY(::write(demod, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()));
    QTRY_COMPARE(t->window->model().transceiverCount(), 1u);
    ::close(demod);
    t->window.reset(); // closed while listening
    const std::vector<history::StoredRecord> records = Stored(path);
    QCOMPARE(records.size(), std::size_t {19 + 1});
    QCOMPARE(From(records, "listen 127.0.0.1:" + std::to_string(port)), records.size());
}

void HistoryWindowTest::oneFileUnderAnyNameIsKeptOnce()
{
    TestWindow t;
    const std::string path = t.window->history().path();
    const QString log = t.folder.filePath(QStringLiteral("pass.txt"));
    QVERIFY(WriteFile(log, BlocksLog(3)));
    const QString link = t.folder.filePath(QStringLiteral("link.txt"));
    QVERIFY(QFile::link(log, link));
    const QString hard = t.folder.filePath(QStringLiteral("hard.txt"));
    QVERIFY(::link(QFile::encodeName(log).constData(), QFile::encodeName(hard).constData()) == 0);
    t.window->OpenLogs({log});
    t.window->OpenLogs({link});
    t.window->OpenLogs({hard});
    QVERIFY(t.window->FollowLog(link));
    t.window->follow().ReadNow();
    t.window->StopFollowing();
    t.window->history().Flush();
    QCOMPARE(t.window->model().wodCount(), 4u * 3);
    QCOMPARE(StoredRecords(path), std::size_t {3 + 1});
}

void HistoryWindowTest::theStationNameNamesWhatNamesNoStation()
{
    TestWindow t(ui::LogChooser {}, "# mine\r\nSCREENSHOT = NO\r\n");
    const std::string path = t.window->history().path();
    // Chosen in the dialog behind File > Station Name, and kept in conf.ini beside the rest.
    QString offered = QStringLiteral("not asked");
    t.window->SetStationChooser([&](QWidget*, const QString& current) {
        offered = current;
        return std::optional<QString>(QStringLiteral(" BG2BHC "));
    });
    t.Find<QAction>(QStringLiteral("MenuFileStation"))->trigger();
    QCOMPARE(offered, QString());
    QCOMPARE(t.window->history().station(), std::string("BG2BHC"));
    QCOMPARE(ReadFile(t.folder.filePath(QStringLiteral("conf.ini"))),
        std::string("# mine\r\nSCREENSHOT = NO\r\nSTATION = BG2BHC\r\n"));

    // A receiver log names no station; a beacon archive's reports name their own.
    const QString archive = t.folder.filePath(QStringLiteral("jt4g.csv"));
    QVERIFY(WriteFile(archive,
        "sat_name,physical_channel,proxy_nickname,proxy_receive_time,server_receive_time,"
        "raw_data\n"
        "DSLWP-B,13,KO4MA,2018-07-29 11:01:00.000,2018-07-29 22:16:34.649,BJ1SNI8680PDT\n"));
    // Typed into the beacon box: the station's own decoder's line.
    auto* box = t.Find<QPlainTextEdit>(QStringLiteral("Text5"));
    box->appendPlainText(QStringLiteral("1203 12 -15 0.4 250 1 BJ1SNA0K7C3M2"));
    t.window->OpenLogs({QStringLiteral(QUILLMOOR_SAMPLES_DIR "/dslwp_sample.txt"), archive});
    QTRY_VERIFY(!t.window->parsing());
    t.window->history().Flush();
    std::size_t ours = 0, ko4ma = 0;
    for (const history::StoredRecord& record : Stored(path)) {
        QVERIFY(!record.stations.empty());
        if (record.stations.front() == "KO4MA")
            ++ko4ma;
        else if (record.stations == std::vector<std::string> {"BG2BHC"})
            ++ours;
    }
    // The log's 54 records and the typed line; the archive's report keeps its station.
    QCOMPARE(ours, std::size_t {12 + 12 + 30 + 1});
    QCOMPARE(ko4ma, std::size_t {1});

    // The next start reads it back, and the dialog offers it; the plot's readout of a record in
    // memory that names no station names it.
    TestWindow again(ui::LogChooser {}, ReadFile(t.folder.filePath(QStringLiteral("conf.ini"))));
    QCOMPARE(again.window->history().station(), std::string("BG2BHC"));
    again.window->SetStationChooser([&](QWidget*, const QString& current) {
        offered = current;
        return std::optional<QString>();
    });
    again.Find<QAction>(QStringLiteral("MenuFileStation"))->trigger();
    QCOMPARE(offered, QStringLiteral("BG2BHC"));
    QCOMPARE(again.window->configuration().station, std::string("BG2BHC"));
    again.window->OpenLogs({QStringLiteral(QUILLMOOR_SAMPLES_DIR "/dslwp_sample.txt")});
    const ChosenPlotSource memory = ChoosePlotSource(
        "", "", again.window->model(), [&] { return again.window->history().station(); });
    const std::vector<present::PlotPoint> points = memory.source->Load(13, 0, INT64_MAX);
    QVERIFY(!points.empty());
    QCOMPARE(memory.source->StationName(points.front().stationId), std::string("BG2BHC"));

    // An empty name names none again, and leaves conf.ini's other lines.
    QVERIFY(again.window->SetStationName(QString()));
    QCOMPARE(again.window->history().station(), std::string());
    QCOMPARE(ReadFile(again.folder.filePath(QStringLiteral("conf.ini"))),
        std::string("# mine\r\nSCREENSHOT = NO\r\n"));
}

void HistoryWindowTest::aStationNameThatCannotBeKeptChangesNothing()
{
    TestWindow t(ui::LogChooser {}, "STATION = PE1X\r\n");
    auto* status = t.Find<StatusLine>(QStringLiteral("Text4"));
    // A line break would end conf.ini's line.
    QVERIFY(!t.window->SetStationName(QStringLiteral("PE1X\nSCREENSHOT = NO")));
    QVERIFY(status->showsFailure());
    QVERIFY2(
        status->text().contains(QStringLiteral("control character")), qPrintable(status->text()));
    // A conf.ini that cannot be written: a folder in its place.
    const QString conf = t.folder.filePath(QStringLiteral("conf.ini"));
    QVERIFY(QFile::remove(conf));
    QVERIFY(QDir(t.folder.path()).mkdir(QStringLiteral("conf.ini")));
    QVERIFY(!t.window->SetStationName(QStringLiteral("BG2BHC")));
    QVERIFY2(status->text().startsWith(QStringLiteral("Cannot keep the station name in ")),
        qPrintable(status->text()));
    QCOMPARE(t.window->history().station(), std::string("PE1X"));
    QCOMPARE(t.window->configuration().station, std::string("PE1X"));
}

void HistoryWindowTest::aServerThatRefusesIsSaidOnceItHasAnswered()
{
    // The server takes its time, then refuses the password: the window reads and its plot
    // opens meanwhile, and the refusal reaches the status line and the plot once it is said.
    RefusingServer server;
    QTemporaryDir folder;
    const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", folder.path().toLocal8Bit());
    const std::string uri
        = "postgresql://station:secret@127.0.0.1:" + std::to_string(server.port()) + "/dslwp";
    {
        MainWindow window(WithHistory(folder.path(), uri));
        window.OpenLogs({QStringLiteral(QUILLMOOR_SAMPLES_DIR "/dslwp_sample.txt")});
        window.ShowPlot();
        ui::PlotWindow* plot = window.plotWindow();
        auto* status = window.findChild<StatusLine*>(QStringLiteral("Text4"));
        QCoreApplication::processEvents();
        QVERIFY(window.history().opening());
        QVERIFY(window.history().refusal().isEmpty());
        QVERIFY(!status->showsFailure());
        QVERIFY(plot->reading());

        server.Answer();
        QTRY_VERIFY_WITH_TIMEOUT(!window.history().active(), 20000);
        const QString refusal = window.history().refusal();
        QVERIFY2(refusal.startsWith(
                     QStringLiteral("No history: the history at postgresql://station@127.0.0.1:")),
            qPrintable(refusal));
        QVERIFY2(refusal.contains(QStringLiteral("refused the connection")), qPrintable(refusal));
        QVERIFY2(refusal.contains(QStringLiteral("password authentication failed")),
            qPrintable(refusal));
        QVERIFY(!refusal.contains(QStringLiteral("secret")));
        QVERIFY(status->showsFailure());
        QVERIFY(status->text().startsWith(QStringLiteral("No history: ")));
        QTRY_VERIFY_WITH_TIMEOUT(!plot->reading(), 20000);
        QTRY_COMPARE(plot->originText(),
            QStringLiteral("Readings of the records in memory only. ") + refusal);
        QVERIFY(!plot->plot().traces().at(0).series.utcMs.empty());
        // The window works on without history.
        window.ClearRecords();
        window.OpenLogs({QStringLiteral(QUILLMOOR_SAMPLES_DIR "/dslwp_sample.txt")});
        QCOMPARE(window.model().wodCount(), 12u);
    }
    if (dataHome.isNull())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", dataHome);
}

QTEST_MAIN(HistoryWindowTest)
#include "history_window_test.moc"
