// SPDX-License-Identifier: ISC
// The window's history: every record of a log kept once, the beacon box's records once the
// box is still, a bad history file, and the window and quillmoor-cli writing at once.
#include "history/history_db.h"
#include "history/history_query.h"
#include "ui/history_keeper.h"
#include "ui/window_widgets.h"
#include "window_fixture.h"

#include <QPlainTextEdit>
#include <QProcess>
#include <QTest>

using namespace quillmoor;
using namespace quillmoor::testing;
using namespace quillmoor::ui;

namespace {

// The records a history holds, read through a connection of its own.
std::size_t StoredRecords(const std::string& path)
{
    std::string error;
    auto db = history::HistoryDb::Open(path, history::HistoryDb::Access::kReadOnly, &error);
    if (!db)
        return 0;
    std::vector<history::StoredRecord> records;
    history::ReadRecords(*db, {}, records, &error);
    return records.size();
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
};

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
    MainWindowOptions options;
    options.applicationFolder = folder.path();
    options.historyPath = bad.toStdString();
    options.chooseLogs = [](QWidget*) { return std::nullopt; };
    MainWindow window(std::move(options));
    QVERIFY(!window.history().active());
    auto* status = window.findChild<StatusLine*>(QStringLiteral("Text4"));
    QVERIFY(status->showsFailure());
    QVERIFY2(status->text().startsWith(QStringLiteral("No history: ")), qPrintable(status->text()));
    QVERIFY(status->text().contains(QStringLiteral("is not a Quillmoor history")));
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

QTEST_MAIN(HistoryWindowTest)
#include "history_window_test.moc"
