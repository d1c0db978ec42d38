// SPDX-License-Identifier: ISC
#include "ui/channel_panel.h"
#include "ui/widget_window_port.h"
#include "ui/window_widgets.h"
#include "window_fixture.h"

#include <QAction>
#include <QDir>
#include <QDropEvent>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <deque>

using namespace quillmoor;
using namespace quillmoor::testing;

namespace {

// A file dialog that gives one answer per showing, in order; an empty answer, or none left,
// means cancel.
struct ScriptedDialog {
    std::deque<QStringList> answers;
    int shown = 0;

    ui::LogChooser Chooser()
    {
        return [this](QWidget*) -> std::optional<QStringList> {
            ++shown;
            QStringList answer;
            if (!answers.empty()) {
                answer = answers.front();
                answers.pop_front();
            }
            if (answer.isEmpty())
                return std::nullopt;
            return answer;
        };
    }
};

// Channel 0 of every WOD record held, in record order.
QList<double> ChannelZero(const model::Model& model)
{
    QList<double> values;
    for (std::uint64_t i = 1; i <= model.wodStore.Stored(); ++i)
        values.push_back(*model.Value(0, static_cast<std::int64_t>(i)));
    return values;
}

// An LF-only log that cannot be rewritten: in a read-only folder, or, where the folder's mode
// stops nobody (root), a file of the kernel's read-only /proc. Empty when there is none.
QString UnwritableLfOnlyLog(const QTemporaryDir& folder)
{
    QDir(folder.path()).mkdir(QStringLiteral("ro"));
    const QString inside = folder.filePath(QStringLiteral("ro/lf.txt"));
    WriteFile(inside, WodLog({1}, "\n"));
    QFile::setPermissions(folder.filePath(QStringLiteral("ro")),
        QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup
            | QFileDevice::ExeGroup);
    QFile probe(folder.filePath(QStringLiteral("ro/probe")));
    if (!probe.open(QIODevice::WriteOnly))
        return inside;
    probe.close();
    probe.remove();
    const std::string version = ReadFile(QStringLiteral("/proc/version"));
    if (!version.empty() && version.find('\n') != std::string::npos
        && version.find("\r\n") == std::string::npos)
        return QStringLiteral("/proc/version");
    return {};
}

} // namespace

// The open command: the dialog's choice, its order, cancel, preparing logs, and a parse that
// the window can interrupt.
class OpenCommandTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { SetUpTestApplication(); }
    void parsesTheChoiceInCaseInsensitiveOrder();
    void cancellingTheFirstDialogParsesNothing();
    void cancellingReparsesThePreviousChoice();
    void rewritesAnLfOnlyLogBeforeParsingIt();
    void readsALogItMayNotRewriteAsItIs();
    void stopsAtALogThatCannotBeRead();
    void closingTheWindowStopsARunningParse();
    void droppedFilesAreOpenedLikeAChoice();
    void parsedFramesReachTheHexdumpBoxAndItsExports();
    void aMessageOfMegabytesShowsItsStart();
};

void OpenCommandTest::parsesTheChoiceInCaseInsensitiveOrder()
{
    ScriptedDialog dialog;
    TestWindow t(dialog.Chooser());
    const QString b = t.folder.filePath(QStringLiteral("b.txt"));
    const QString a = t.folder.filePath(QStringLiteral("A.txt"));
    const QString c = t.folder.filePath(QStringLiteral("c.txt"));
    WriteFile(b, WodLog({2}));
    WriteFile(a, WodLog({1}));
    WriteFile(c, WodLog({3}));
    dialog.answers.push_back(QStringList {b, a, c});

    t.window->OpenTextFile();
    QCOMPARE(dialog.shown, 1);
    QCOMPARE(ChannelZero(t.window->model()), QList<double>({1, 2, 3}));
    const std::vector<std::string> expected = {a.toStdString(), b.toStdString(), c.toStdString()};
    QVERIFY(t.window->logList().paths() == expected);
    QCOMPARE(t.window->currentLogPath(), c.toStdString());
    // What was read, and the log parsed last.
    QCOMPARE(t.Find<QLineEdit>(QStringLiteral("Text4"))->toolTip(),
        QStringLiteral("3 WOD records, 3 Eb/N0 readings in 3 logs, the last %1").arg(c));
    QCOMPARE(t.Find<QLineEdit>(QStringLiteral("Text2"))->text(), QStringLiteral("#1 / 3"));
}

void OpenCommandTest::cancellingTheFirstDialogParsesNothing()
{
    ScriptedDialog dialog;
    TestWindow t(dialog.Chooser());
    auto* option = t.Find<QRadioButton>(QStringLiteral("Option1_12"));
    auto* value = t.Find<QLineEdit>(QStringLiteral("Text1_12"));
    option->setText(QStringLiteral("changed"));
    value->setText(QStringLiteral("stale"));

    t.window->OpenTextFile();
    QCOMPARE(dialog.shown, 1);
    QCOMPARE(option->text(), QStringLiteral("Bus Voltage"));
    QVERIFY(value->text().isEmpty());
    QCOMPARE(t.window->model().wodCount(), 0u);
    QVERIFY(t.window->logList().paths().empty());
    QVERIFY(t.Find<QLineEdit>(QStringLiteral("Text2"))->text().isEmpty());
    // Nothing was read: the status line still tells how to begin.
    QCOMPARE(
        t.Find<QLineEdit>(QStringLiteral("Text4"))->text(), QString::fromUtf16(ui::kFirstRunHint));
}

void OpenCommandTest::cancellingReparsesThePreviousChoice()
{
    ScriptedDialog dialog;
    TestWindow t(dialog.Chooser());
    const QString log = t.folder.filePath(QStringLiteral("one.txt"));
    WriteFile(log, WodLog({10, 20}));
    dialog.answers.push_back(QStringList {log});
    t.window->OpenTextFile();
    t.window->OpenTextFile(); // cancelled
    QCOMPARE(dialog.shown, 2);
    QCOMPARE(ChannelZero(t.window->model()), QList<double>({10, 20, 10, 20}));
    QCOMPARE(t.Find<QLineEdit>(QStringLiteral("Text2"))->text(), QStringLiteral("#1 / 4"));
}

void OpenCommandTest::rewritesAnLfOnlyLogBeforeParsingIt()
{
    ScriptedDialog dialog;
    TestWindow t(dialog.Chooser());
    const QString log = t.folder.filePath(QStringLiteral("lf.txt"));
    WriteFile(log, WodLog({5, 6}, "\n"));
    dialog.answers.push_back(QStringList {log});

    t.window->OpenTextFile();
    QCOMPARE(ReadFile(log), WodLog({5, 6}, "\r\n"));
    QCOMPARE(ChannelZero(t.window->model()), QList<double>({5, 6}));

    // A second opening finds CR LF and leaves the file as it is.
    t.window->OpenTextFile();
    QCOMPARE(ReadFile(log), WodLog({5, 6}, "\r\n"));
    QCOMPARE(ChannelZero(t.window->model()), QList<double>({5, 6, 5, 6}));
}

// A log the user may not rewrite is no longer where the command stops: it is read as it is,
// with every LF ending a line, the status line says why, and the later logs are read too.
void OpenCommandTest::readsALogItMayNotRewriteAsItIs()
{
    ScriptedDialog dialog;
    TestWindow t(dialog.Chooser());
    const QString unwritable = UnwritableLfOnlyLog(t.folder);
    if (unwritable.isEmpty())
        QSKIP("no LF-only log that this user cannot rewrite: a read-only folder stops nobody "
              "here and /proc is missing");
    const std::string before = ReadFile(unwritable);
    const QString later = t.folder.filePath(QStringLiteral("zz-later.txt"));
    WriteFile(later, WodLog({9}));
    dialog.answers.push_back(QStringList {later, unwritable});

    t.window->OpenTextFile();
    const QString status = t.Find<QLineEdit>(QStringLiteral("Text4"))->toolTip();
    QVERIFY2(status.contains(unwritable + QStringLiteral(" was read without rewriting")),
        qPrintable(status));
    QCOMPARE(t.window->currentLogPath(), later.toStdString());
    QCOMPARE(ReadFile(unwritable), before);
    QCOMPARE(t.window->model().wodCount(), 1u);
    QVERIFY(t.Find<QAction>(QStringLiteral("MenuFileOpen"))->isEnabled());

    QFile::setPermissions(t.folder.filePath(QStringLiteral("ro")),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

void OpenCommandTest::stopsAtALogThatCannotBeRead()
{
    ScriptedDialog dialog;
    TestWindow t(dialog.Chooser());
    const QString first = t.folder.filePath(QStringLiteral("a.txt"));
    const QString missing = t.folder.filePath(QStringLiteral("b-missing.txt"));
    const QString last = t.folder.filePath(QStringLiteral("c.txt"));
    WriteFile(first, WodLog({1}));
    WriteFile(last, WodLog({3}));
    dialog.answers.push_back(QStringList {last, missing, first});

    t.window->OpenTextFile();
    QCOMPARE(ChannelZero(t.window->model()), QList<double>({1}));
    const QString status = t.Find<QLineEdit>(QStringLiteral("Text4"))->text();
    QVERIFY2(status.startsWith(QStringLiteral("cannot read ") + missing + QStringLiteral(": ")),
        qPrintable(status));
    QVERIFY(!QFileInfo::exists(missing));
}

void OpenCommandTest::closingTheWindowStopsARunningParse()
{
    ScriptedDialog dialog;
    TestWindow t(dialog.Chooser());
    const QString log = t.folder.filePath(QStringLiteral("long.txt"));
    constexpr int kBlocks = 2000;
    WriteFile(log, LongWodLog(kBlocks));
    dialog.answers.push_back(QStringList {log});
    t.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(t.window.get()));
    t.window->port().SetYieldInterval(0);

    // Between two lines of the parse: the open command is greyed out, then the window closes.
    auto* open = t.Find<QAction>(QStringLiteral("MenuFileOpen"));
    bool openEnabledDuringParse = true;
    bool parsingSeen = false;
    QTimer::singleShot(0, t.window.get(), [&] {
        openEnabledDuringParse = open->isEnabled();
        parsingSeen = t.window->parsing();
        t.window->close();
    });
    t.window->OpenTextFile();

    QVERIFY(parsingSeen);
    QVERIFY(!openEnabledDuringParse);
    QVERIFY(!t.window->isVisible());
    QVERIFY(!t.window->parsing());
    QVERIFY(t.window->model().wodCount() < static_cast<std::uint64_t>(kBlocks));
    // The interrupted log did not reach its end-of-file steps.
    QVERIFY(t.Find<QLineEdit>(QStringLiteral("Text2"))->text().isEmpty());
}

void OpenCommandTest::droppedFilesAreOpenedLikeAChoice()
{
    TestWindow t;
    const QString second = t.folder.filePath(QStringLiteral("second.txt"));
    const QString first = t.folder.filePath(QStringLiteral("First.txt"));
    WriteFile(second, WodLog({2}));
    WriteFile(first, WodLog({1}));
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(second), QUrl::fromLocalFile(first)});
    const QPoint inside(100, 100);
    QDragEnterEvent enter(inside, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(t.window.get(), &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(inside, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(t.window.get(), &drop);

    QTRY_COMPARE(t.window->model().wodCount(), 2u);
    QCOMPARE(ChannelZero(t.window->model()), QList<double>({1, 2}));
    QCOMPARE(t.Find<QLineEdit>(QStringLiteral("Text4"))->toolTip(),
        QStringLiteral("2 WOD records, 2 Eb/N0 readings in 2 logs, the last %1").arg(second));
}

void OpenCommandTest::parsedFramesReachTheHexdumpBoxAndItsExports()
{
    ScriptedDialog dialog;
    TestWindow t(dialog.Chooser());
    const QString log = t.folder.filePath(QStringLiteral("frames.txt"));
    const std::string frame
        = "pdu_length = 3\r\n0000: 8a 01 ff\r\n" + std::string(35, '*') + "\r\n";
    WriteFile(log, frame + frame);
    dialog.answers.push_back(QStringList {log});
    t.window->OpenTextFile();

    // The box is off screen, so the frames wait; the exports read them all the same.
    t.Find<QPushButton>(QStringLiteral("Command2"))->click();
    QCOMPARE(ReadFile(t.folder.filePath(QStringLiteral("dslwp_ssdv.hex"))),
        std::string("8A 01 FF \r\n8A 01 FF \r\n\r\n"));
    t.Find<QPushButton>(QStringLiteral("Command3"))->click();
    QCOMPARE(t.Find<QLabel>(QStringLiteral("Label3"))->text(), QStringLiteral("1"));
    QCOMPARE(QFileInfo(t.folder.filePath(QStringLiteral("dslwp_ssdv.bin"))).size(), 436);

    // The next log's frames come into the box, after the first's, when its tab is shown.
    dialog.answers.push_back(QStringList {log});
    t.window->OpenTextFile();
    t.window->show();
    auto* box = t.Find<QPlainTextEdit>(QStringLiteral("Text6"));
    QVERIFY(!box->isVisible());
    auto* tabs = t.Find<QTabWidget>(QStringLiteral("SSTab1"));
    for (int tab = 0; tab < tabs->count(); ++tab)
        if (tabs->tabText(tab) == QStringLiteral("Hexdump"))
            tabs->setCurrentIndex(tab);
    QVERIFY(box->isVisible());
    QCOMPARE(box->toPlainText(), QStringLiteral("8A 01 FF \n8A 01 FF \n8A 01 FF \n8A 01 FF \n"));

    // While the box is shown, a parse writes its frames into it as it goes.
    dialog.answers.push_back(QStringList {log});
    t.window->OpenTextFile();
    QCOMPARE(box->toPlainText().count(QLatin1Char('\n')), 6);
    QVERIFY(!t.window->port().HoldsHexdump());
}

// A message line of megabytes (a log whose lone LFs end no line) puts only its start into the
// one-line label, which shows no more anyway; a short message is shown whole.
void OpenCommandTest::aMessageOfMegabytesShowsItsStart()
{
    ScriptedDialog dialog;
    TestWindow t(dialog.Chooser());
    std::string text;
    for (int i = 0; text.size() < 3'000'000; ++i)
        text += "part " + std::to_string(i) + " ";
    text.pop_back(); // the label never shows the blanks at either end
    const QString log = t.folder.filePath(QStringLiteral("giant.txt"));
    for (const std::string& message : {std::string("DSLWP-B"), text}) {
        WriteFile(log, "**** DSLWP V/U Transceiver 1 Telemetry\r\nmessage = " + message + "\r\n");
        dialog.answers.push_back(QStringList {log});
        t.window->OpenTextFile();
        // The label shows what fits of the text it was given, and the whole of that text in
        // its tooltip when it had to shorten it.
        const QLabel* label = t.Find<QLabel>(QStringLiteral("Label4"));
        const QString given = label->toolTip().isEmpty() ? label->text() : label->toolTip();
        QCOMPARE(given.size(), std::min<qsizetype>(static_cast<qsizetype>(message.size()), 4096));
        QVERIFY(message.starts_with(given.toStdString()));
    }
}

QTEST_MAIN(OpenCommandTest)
#include "open_command_test.moc"
