// SPDX-License-Identifier: ISC
#include "support/fault_support.h"
#include "ui/channel_panel.h"
#include "window_fixture.h"

#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <sys/stat.h>

using namespace quillmoor;
using namespace quillmoor::testing;
using testing_support::ScratchMount;

namespace {

QString Status(const TestWindow& t)
{
    return t.Find<QLineEdit>(QStringLiteral("Text4"))->text();
}

ui::LogChooser Choose(const QStringList& paths)
{
    return [paths](QWidget*) { return std::optional<QStringList>(paths); };
}

} // namespace

// The window meets files it cannot use: logs that are no regular files, an application folder
// that takes no exports, a conf.ini that never ends, and a beacon box of 100 000 lines.
class WindowFaultTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { SetUpTestApplication(); }
    void logsThatAreNoFilesEndTheCommandWithTheReason();
    void exportsIntoAReadOnlyFolderSayWhyAndKeepTheEarlierFiles();
    void confIniThatIsADeviceKeepsTheDefaults();
    void snapshotIntoAMissingFolderSaysWhyAndWritesNothing();
    void beaconBoxOfAHundredThousandLines();
};

void WindowFaultTest::logsThatAreNoFilesEndTheCommandWithTheReason()
{
    TestWindow t;
    const QString pipe = t.folder.filePath(QStringLiteral("pipe.txt"));
    QVERIFY(::mkfifo(QFile::encodeName(pipe).constData(), 0644) == 0);
    const QString later = t.folder.filePath(QStringLiteral("zz-later.txt"));
    WriteFile(later, WodLog({1}));
    const struct {
        QString log;
        QString reason;
    } kCases[] = {
        {QStringLiteral("/dev/zero"), QStringLiteral("not a regular file")},
        {QStringLiteral("/dev/null"), QStringLiteral("not a regular file")},
        {pipe, QStringLiteral("not a regular file")},
        {t.folder.path(), QStringLiteral("Is a directory")},
    };
    for (const auto& c : kCases) {
        t.window->SetLogChooser(Choose({c.log, later}));
        t.window->OpenTextFile();
        QCOMPARE(
            Status(t), QStringLiteral("cannot read ") + c.log + QStringLiteral(": ") + c.reason);
        QCOMPARE(t.window->model().wodCount(), 0u); // the later log was not parsed
        QVERIFY(!t.window->parsing());
        QVERIFY(t.Find<QAction>(QStringLiteral("MenuFileOpen"))->isEnabled());
    }
}

void WindowFaultTest::exportsIntoAReadOnlyFolderSayWhyAndKeepTheEarlierFiles()
{
    QTemporaryDir root;
    const QString folder = root.filePath(QStringLiteral("app"));
    ScratchMount mount;
    std::string reason;
    if (!mount.Mount(folder.toStdString(), 256 * 1024, reason))
        QSKIP(reason.c_str());
    QVERIFY(WriteFile(folder + "/dslwp_ssdv.hex", "earlier hex"));
    QVERIFY(WriteFile(folder + "/dslwp_ssdv.bin", "earlier bin"));
    const QString log = root.filePath(QStringLiteral("frames.txt"));
    WriteFile(log, "pdu_length = 2\r\n0000: 0a 0b\r\n*********************************\r\n");
    QVERIFY2(mount.MakeReadOnly(reason), reason.c_str());

    ui::MainWindowOptions options;
    options.applicationFolder = folder;
    options.noHistory = true;
    options.chooseLogs = Choose({log});
    ui::MainWindow window(std::move(options));
    window.OpenTextFile();
    auto* status = window.findChild<QLineEdit*>(QStringLiteral("Text4"));
    auto* label = window.findChild<QLabel*>(QStringLiteral("Label3"));
    const QString labelBefore = label->text();

    window.findChild<QPushButton*>(QStringLiteral("Command2"))->click();
    QCOMPARE(status->text(), QStringLiteral("cannot save dslwp_ssdv.hex: Read-only file system"));
    window.findChild<QPushButton*>(QStringLiteral("Command3"))->click();
    QCOMPARE(status->text(), QStringLiteral("cannot save dslwp_ssdv.bin: Read-only file system"));
    QCOMPARE(label->text(), labelBefore);
    QCOMPARE(ReadFile(folder + "/dslwp_ssdv.hex"), std::string("earlier hex"));
    QCOMPARE(ReadFile(folder + "/dslwp_ssdv.bin"), std::string("earlier bin"));
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

// A conf.ini that leads to an endless device or to a pipe without a writer would hold the
// start-up forever if it were read; the window starts with its defaults instead.
void WindowFaultTest::confIniThatIsADeviceKeepsTheDefaults()
{
    for (const bool pipe : {false, true}) {
        QTemporaryDir folder;
        const QString conf = folder.filePath(QStringLiteral("conf.ini"));
        if (pipe)
            QVERIFY(::mkfifo(QFile::encodeName(conf).constData(), 0644) == 0);
        else
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), conf));
        ui::MainWindowOptions options;
        options.applicationFolder = folder.path();
        options.noHistory = true;
        ui::MainWindow window(std::move(options));
        QCOMPARE(window.configuration().imagePath, folder.path().toStdString() + "/");
        QVERIFY(window.configuration().snapshotButtonVisible);
    }
}

// The snapshot button with an image folder that does not exist: the status line names the
// bitmap and the reason, no folder or file appears anywhere, and no converter is started
// (there is no bitmap for it).
void WindowFaultTest::snapshotIntoAMissingFolderSaysWhyAndWritesNothing()
{
    QTemporaryDir images;
    const QString missing = images.filePath(QStringLiteral("missing/"));
    TestWindow t({}, "IMAGE_PATH = " + missing.toStdString() + "\r\n");
    QCOMPARE(t.window->configuration().imagePath, missing.toStdString());
    t.Find<QPushButton>(QStringLiteral("Command1"))->click();
    const QString status = Status(t);
    const QString prefix = missing + QStringLiteral("dslwp_jt4g.bmp could not be saved: ");
    QVERIFY2(status.startsWith(prefix) && status.size() > prefix.size(), qPrintable(status));
    QVERIFY(QDir(images.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
    QCOMPARE(
        QDir(t.folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
        QStringList {QStringLiteral("conf.ini")});
}

// Pasting 100 000 lines decodes them all in one change: every line with the call sign is a
// record (the store keeps the first 1000), and the counter follows the last line.
void WindowFaultTest::beaconBoxOfAHundredThousandLines()
{
    TestWindow t;
    QString text;
    for (int i = 0; i < 100000; ++i) {
        text += i % 2 ? QStringLiteral("1203 12 -15 0.4 250 1 BJ1SNA0K7C3M2\n")
                      : QStringLiteral("noise \xE4\t line %1\n").arg(i);
    }
    QElapsedTimer clock;
    clock.start();
    t.Find<QPlainTextEdit>(QStringLiteral("Text5"))->setPlainText(text);
    qInfo("100 000 beacon lines decoded in the window in %lld ms", clock.elapsed());
    QCOMPARE(t.window->model().beaconCount(), 50000u);
    QCOMPARE(t.window->model().beaconStore.Read(1000)->timestamp, std::string("12:03"));
    QCOMPARE(t.Find<QLineEdit>(QStringLiteral("Text2"))->text(), QStringLiteral("#1 / 32767"));
}

QTEST_MAIN(WindowFaultTest)
#include "window_fault_test.moc"
