// SPDX-License-Identifier: ISC
#include "window_fixture.h"

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace quillmoor;
using namespace quillmoor::testing;

// The window with its files in the user's folders, as an installed program has them: a data
// folder that does not exist yet and a conf.ini of the configuration folder.
class PlacesWindowTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { SetUpTestApplication(); }
    void exportsAndSnapshotsMakeTheDataFolderAndSayWhereTheyWent();
    void confIniOfTheConfigurationFolderKeepsTheDataFolderAsImagePath();
};

namespace {

// Stands in for the user's folders inside a temporary root; neither the data folder nor the
// configuration folder exists until a test makes it.
struct UserFolders {
    QTemporaryDir root;
    QString data() const { return root.filePath(QStringLiteral("data/quillmoor")); }
    QString conf() const { return root.filePath(QStringLiteral("config/quillmoor/conf.ini")); }

    ui::MainWindowOptions Options(ui::LogChooser chooseLogs = {}) const
    {
        ui::MainWindowOptions options;
        options.applicationFolder = root.filePath(QStringLiteral("bin"));
        // The application folder is made empty here so the export test can check that nothing
        // lands in it.
        QDir().mkpath(options.applicationFolder);
        const std::string data = this->data().toStdString();
        options.places = exports::Places {data, data + "/", conf().toStdString(), data};
        options.noHistory = true;
        // An empty chooser becomes one that picks nothing, so opening logs never waits on a file
        // dialog.
        options.chooseLogs = chooseLogs ? std::move(chooseLogs)
                                        : ui::LogChooser([](QWidget*) { return std::nullopt; });
        return options;
    }
};

} // namespace

void PlacesWindowTest::exportsAndSnapshotsMakeTheDataFolderAndSayWhereTheyWent()
{
    UserFolders folders;
    const QString log = folders.root.filePath(QStringLiteral("frames.txt"));
    WriteFile(log, "pdu_length = 2\r\n0000: 0a 0b\r\n*********************************\r\n");
    ui::MainWindow window(
        folders.Options([log](QWidget*) { return std::optional(QStringList {log}); }));
    QCOMPARE(window.configuration().imagePath, folders.data().toStdString() + "/");
    QVERIFY(!QFileInfo::exists(folders.data())); // nothing is made before it is needed
    // The chooser passed in hands back the log, so this loads it without a dialog.
    window.OpenTextFile();
    auto* status = window.findChild<QLineEdit*>(QStringLiteral("Text4"));

    // Each export button writes into the data folder and reports the full path plus " saved" in
    // the Text4 box.
    window.findChild<QPushButton*>(QStringLiteral("Command2"))->click();
    const QString hex = folders.data() + QStringLiteral("/dslwp_ssdv.hex");
    QCOMPARE(status->text(), hex + QStringLiteral(" saved"));
    QCOMPARE(ReadFile(hex), std::string("0A 0B \r\n\r\n"));
    window.findChild<QPushButton*>(QStringLiteral("Command3"))->click();
    const QString bin = folders.data() + QStringLiteral("/dslwp_ssdv.bin");
    QCOMPARE(status->text(), bin + QStringLiteral(" saved"));
    QCOMPARE(QFileInfo(bin).size(), 218);
    // Exports must not fall back to the application folder.
    QCOMPARE(QDir(folders.root.filePath(QStringLiteral("bin")))
                 .entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
        QStringList());

    // A snapshot, with the data folder removed meanwhile: the folder comes
    // back and takes the bitmap (the converter is not found here; its message is closed).
    QVERIFY(QDir(folders.data()).removeRecursively());
    // TakeSnapshot's message box is modal and would block the test; this timer closes any modal
    // widget every 50 ms.
    QTimer closer;
    connect(&closer, &QTimer::timeout, [] {
        if (QWidget* box = QApplication::activeModalWidget())
            box->close();
    });
    closer.start(50);
    window.TakeSnapshot();
    const QString bitmap = folders.data() + QStringLiteral("/frames.bmp");
    QVERIFY2(status->text().startsWith(folders.data() + QStringLiteral("/frames.")),
        qPrintable(status->text()));
    // The bitmap or a PNG of the same name passes, as the conversion may not have run.
    QVERIFY(QFileInfo::exists(bitmap) || QFileInfo::exists(folders.data() + "/frames.png"));
}

// SCREENSHOT = NO hides the snapshot button but leaves the image path on the data folder;
// IMAGE_PATH alone replaces the path and leaves the button shown.
void PlacesWindowTest::confIniOfTheConfigurationFolderKeepsTheDataFolderAsImagePath()
{
    UserFolders folders;
    QVERIFY(QDir().mkpath(QFileInfo(folders.conf()).path()));
    QVERIFY(WriteFile(folders.conf(), "SCREENSHOT = NO\r\n"));
    ui::MainWindow window(folders.Options());
    QCOMPARE(window.configuration().imagePath, folders.data().toStdString() + "/");
    QVERIFY(!window.configuration().snapshotButtonVisible);

    // The file is rewritten before a second window is built, because each window reads conf.ini
    // when it is constructed.
    QVERIFY(WriteFile(folders.conf(), "IMAGE_PATH = /pictures/\r\n"));
    ui::MainWindow second(folders.Options());
    QCOMPARE(second.configuration().imagePath, std::string("/pictures/"));
    QVERIFY(second.configuration().snapshotButtonVisible);
}

QTEST_MAIN(PlacesWindowTest)
#include "places_window_test.moc"
