// SPDX-License-Identifier: ISC
#include "ui/snapshot.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>

using namespace quillmoor;

namespace {

// A stand-in converter that writes each argument it gets on a line of argv.txt beside it.
void WriteFakeConverter(const QString& folder)
{
    // The script is named plain nconvert because FindConverter looks for that exact name in each
    // folder, as the expected paths below show.
    QFile script(QDir(folder).filePath("nconvert"));
    QVERIFY(script.open(QIODevice::WriteOnly));
    // Each argument goes through printf '%s\n' on its own line, so a path with blanks stays on one
    // line. Writing argv.tmp and then renaming it to argv.txt means a test that polls for argv.txt
    // sees the file only once every line is in it.
    script.write(
        "#!/bin/sh\n"
        "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$(dirname \"$0\")/argv.tmp\"\n"
        "mv \"$(dirname \"$0\")/argv.tmp\" \"$(dirname \"$0\")/argv.txt\"\n");
    script.close();
    // The owner's execute bit is what makes FindConverter accept the file;
    // ConverterIsLookedForInOrder relies on a file without it being passed over.
    QVERIFY(script.setPermissions(script.permissions() | QFileDevice::ExeOwner));
}

// A plain widget of one colour, standing in for the window's client area.
struct Area {
    QWidget widget;
    // The size is fixed at 160 by 90, so pixel (80, 45) in the saved bitmap is the widget's centre
    // and must hold the fill colour.
    explicit Area(const QColor& colour)
    {
        widget.resize(160, 90);
        // Without an auto-filled background the palette's Window colour is not painted, and the
        // grabbed bitmap would not show the chosen colour.
        widget.setAutoFillBackground(true);
        QPalette palette = widget.palette();
        palette.setColor(QPalette::Window, colour);
        widget.setPalette(palette);
    }
};

} // namespace

// The window snapshot: the bitmap, the status texts and the start of the converter.
class SnapshotTest : public QObject {
    Q_OBJECT

private slots:
    // The path, with its blanks, semicolon and $(...), must arrive unsplit as the last element.
    // The 240 240 240 triple is the same grey that
    // RealConverterTurnsTheSnapshotIntoATransparentPng expects to become transparent.
    void ConverterGetsThePathAsOneArgument()
    {
        QCOMPARE(ui::ConverterArguments("/tmp/my snaps/a;b $(x).bmp"),
            QStringList({"-out", "png", "-transpcolor", "240", "240", "240", "-colors", "256",
                "-quiet", "-D", "/tmp/my snaps/a;b $(x).bmp"}));
    }

    // Only a trailing .bmp becomes .png: ".log" before it, an upper-case BMP folder and a folder
    // named bmp all stay as they are.
    void ConvertedStatusNamesThePngTheConverterWrites()
    {
        QCOMPARE(ui::ConvertedStatus("/snaps/dslwp_jt4g.bmp"),
            "/snaps/dslwp_jt4g.png converted and saved");
        QCOMPARE(ui::ConvertedStatus("/logs/beacon.log.bmp"),
            "/logs/beacon.log.png converted and saved");
        QCOMPARE(ui::ConvertedStatus("/snaps/BMP/x.bmp"), "/snaps/BMP/x.png converted and saved");
        // Only the extension changes: "mytxtlog.txt" became "mybmplog.bmp", whose PNG is
        // "mybmplog.png", and a folder named bmp stays.
        QCOMPARE(
            ui::ConvertedStatus("/snaps/mybmplog.bmp"), "/snaps/mybmplog.png converted and saved");
        QCOMPARE(ui::ConvertedStatus("/bmp/x.bmp"), "/bmp/x.png converted and saved");
    }

    // The folders are tried in the listed order and the first executable nconvert wins. The plain
    // file in app is skipped, so current's converter is returned until app gets an executable one
    // of its own.
    void ConverterIsLookedForInOrder()
    {
        QTemporaryDir app, current, path, empty;
        WriteFakeConverter(current.path());
        WriteFakeConverter(path.path());
        QFile plain(QDir(app.path()).filePath("nconvert")); // there, but not executable
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();

        QCOMPARE(ui::FindConverter({app.path(), current.path()}, false),
            QDir(current.path()).filePath("nconvert"));
        WriteFakeConverter(app.path());
        QCOMPARE(ui::FindConverter({app.path(), current.path()}, false),
            QDir(app.path()).filePath("nconvert"));
        QVERIFY(ui::FindConverter({empty.path()}, false).isEmpty());

        // PATH is saved and put back so later tests search the original PATH. With the second
        // argument true, FindConverter falls back to PATH after the listed folders come up empty.
        const QByteArray oldPath = qgetenv("PATH");
        qputenv("PATH", path.path().toLocal8Bit());
        QCOMPARE(ui::FindConverter({empty.path()}, true), QDir(path.path()).filePath("nconvert"));
        qputenv("PATH", oldPath);
    }

    void SnapshotSavesTheBitmapAndStartsTheConverter()
    {
        QTemporaryDir root;
        // The folder ends in "/" and has a blank in it; TakeSnapshot joins it directly with the
        // file name, so the bitmap is snaps + "dslwp_jt4g.bmp".
        const QString snaps = root.filePath("my snaps/");
        const QString tools = root.filePath("tools");
        QVERIFY(QDir().mkpath(snaps) && QDir().mkpath(tools));
        WriteFakeConverter(tools);

        Area area(QColor(10, 200, 30));
        ui::SnapshotHooks hooks = ui::DefaultSnapshotHooks();
        // Limiting the search to the tools folder, with no PATH lookup, makes the fake converter
        // the one that runs, even where a real one is installed.
        hooks.converterFolders = {tools};
        hooks.searchPath = false;
        int notFound = 0;
        // Counting the calls, instead of showing the box, keeps the test from blocking on a modal
        // dialog.
        hooks.showConverterNotFound = [&](QWidget*) { ++notFound; };
        QStringList statuses;
        const auto setStatus = [&](const QString& text) { statuses << text; };

        // No log yet: the fixed name, and the folder's blank kept.
        const ui::SnapshotResult result
            = ui::TakeSnapshot(&area.widget, snaps.toStdString(), "", setStatus, hooks);
        const QString bitmap = snaps + "dslwp_jt4g.bmp";
        QCOMPARE(result.bitmapPath, bitmap);
        QVERIFY(result.bitmapSaved && result.converterStarted);
        // The "converted and saved" status comes when the converter is started; the fake converter
        // writes no PNG at all.
        QCOMPARE(statuses,
            QStringList({bitmap + " saved", snaps + "dslwp_jt4g.png converted and saved"}));
        QCOMPARE(notFound, 0);

        // Reading the file back as BMP shows the whole widget was grabbed at its own size, with
        // the fill colour at its centre.
        const QImage saved(bitmap, "BMP");
        QCOMPARE(saved.size(), area.widget.size());
        QCOMPARE(saved.pixel(80, 45), qRgb(10, 200, 30));

        // The converter ran with the path as one argument, blanks and all.
        const QString argv = QDir(tools).filePath("argv.txt");
        // The converter is started detached, so the test polls for up to 10 s. Because of the
        // script's rename, argv.txt existing means it is complete.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(argv), 10000);
        QFile recorded(argv);
        QVERIFY(recorded.open(QIODevice::ReadOnly));
        // SkipEmptyParts drops the empty piece after the final newline, so the recorded lines must
        // equal ConverterArguments(bitmap) element for element.
        QCOMPARE(QString::fromLocal8Bit(recorded.readAll()).split('\n', Qt::SkipEmptyParts),
            ui::ConverterArguments(bitmap));

        // A log with a blank in its name names the bitmap; a second snapshot replaces it.
        QStringList started;
        // From here on the hook records the last argument (the bitmap path) and reports a start
        // without running anything.
        hooks.startDetached = [&](const QString&, const QStringList& arguments) {
            started << arguments.last();
            return true;
        };
        statuses.clear();
        // The bitmap name comes from the log's base name with the blank dropped: "dslwp
        // 2018-10-10.txt" gives "dslwp2018-10-10.bmp". It is placed in snaps, not in the log's
        // folder.
        const std::string log = root.filePath("logs/dslwp 2018-10-10.txt").toStdString();
        ui::TakeSnapshot(&area.widget, snaps.toStdString(), log, setStatus, hooks);
        // A second, red widget saved under the same name must overwrite the first bitmap; the
        // pixel check at (5, 5) reads back red.
        Area other(QColor(200, 20, 20));
        ui::TakeSnapshot(&other.widget, snaps.toStdString(), log, setStatus, hooks);
        QCOMPARE(statuses.last(), snaps + "dslwp2018-10-10.png converted and saved");
        QCOMPARE(QImage(snaps + "dslwp2018-10-10.bmp", "BMP").pixel(5, 5), qRgb(200, 20, 20));
        // Both snapshots handed the converter the same path, so the list holds that path twice.
        QCOMPARE(started, QStringList(2, snaps + "dslwp2018-10-10.bmp"));
    }

    void MissingConverterKeepsTheBitmapAndTellsTheUser()
    {
        QTemporaryDir root, noTools;
        Area area(Qt::blue);
        ui::SnapshotHooks hooks = ui::DefaultSnapshotHooks();
        // The folder is empty, so no converter is found.
        hooks.converterFolders = {noTools.path()};
        hooks.searchPath = false;
        QList<QWidget*> parents;
        // The box's parent must be the widget that was captured.
        hooks.showConverterNotFound = [&](QWidget* parent) { parents << parent; };
        QStringList statuses;

        const std::string images = root.path().toStdString() + "/";
        ui::SnapshotResult result = ui::TakeSnapshot(
            &area.widget, images, "", [&](const QString& t) { statuses << t; }, hooks);
        QVERIFY(result.bitmapSaved && !result.converterStarted);
        QVERIFY(QFileInfo::exists(result.bitmapPath));
        // Without a converter only the "saved" status appears.
        QCOMPARE(statuses, QStringList {result.bitmapPath + " saved"});
        QCOMPARE(parents, QList<QWidget*> {&area.widget});

        // A converter that is found but does not start ends the same way.
        WriteFakeConverter(noTools.path());
        // A start that fails ends the same way as a missing converter: the not-found hook runs a
        // second time, and there is no converted status.
        hooks.startDetached = [](const QString&, const QStringList&) { return false; };
        statuses.clear();
        result = ui::TakeSnapshot(
            &area.widget, images, "", [&](const QString& t) { statuses << t; }, hooks);
        QVERIFY(!result.converterStarted);
        QCOMPARE(statuses, QStringList {result.bitmapPath + " saved"});
        QCOMPARE(parents.size(), 2);
    }

    void UnwritableBitmapReportsWhyAndStartsNothing()
    {
        QTemporaryDir root;
        Area area(Qt::gray);
        ui::SnapshotHooks hooks = ui::DefaultSnapshotHooks();
        int starts = 0, notFound = 0;
        hooks.startDetached = [&](const QString&, const QStringList&) { return ++starts, true; };
        hooks.showConverterNotFound = [&](QWidget*) { ++notFound; };
        QStringList statuses;

        // The folder does not exist, and TakeSnapshot must not create it; the save fails instead.
        const std::string missing = root.filePath("missing folder/").toStdString();
        const ui::SnapshotResult result = ui::TakeSnapshot(
            &area.widget, missing, "", [&](const QString& t) { statuses << t; }, hooks);
        QVERIFY(!result.bitmapSaved);
        QCOMPARE(statuses.size(), 1);
        // The status must carry the fixed prefix and then some reason text after it.
        QVERIFY2(statuses[0].startsWith(result.bitmapPath + " could not be saved: ")
                && statuses[0].size() > result.bitmapPath.size() + 22,
            qPrintable(statuses[0]));
        QCOMPARE(starts, 0);
        QCOMPARE(notFound, 0);
        // Nothing else was written: no folder made, no stray file.
        QVERIFY(QDir(root.path())
                    .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)
                    .isEmpty());

        // Nothing to capture is a failure of the same kind, not a crash.
        QVERIFY(
            !ui::TakeSnapshot(nullptr, root.path().toStdString() + "/", "", {}, hooks).bitmapSaved);
        // Neither failing call, including the one with a null widget and an empty status callback,
        // reached the converter.
        QCOMPARE(starts, 0);
    }

    // A symbolic link under the bitmap's name is replaced by the new bitmap; the file it
    // points to, outside the folder, keeps every byte.
    void ASymbolicLinkAtTheBitmapIsReplacedNotFollowed()
    {
        QTemporaryDir root;
        const QString snaps = root.filePath("snaps/");
        QVERIFY(QDir().mkpath(snaps));
        const QString outside = root.filePath("outside.txt");
        QFile target(outside);
        QVERIFY(target.open(QIODevice::WriteOnly) && target.write("keep me") == 7);
        target.close();
        const QString bitmap = snaps + "dslwp_jt4g.bmp";
        // The bitmap's name is made a symbolic link to a file outside the snapshot folder.
        QVERIFY(QFile::link(outside, bitmap));

        Area area(Qt::gray);
        ui::SnapshotHooks hooks = ui::DefaultSnapshotHooks();
        // With no folders and no PATH search the converter is not found, and the no-op hook
        // silences the box.
        hooks.converterFolders = {};
        hooks.searchPath = false;
        hooks.showConverterNotFound = [](QWidget*) {};
        const ui::SnapshotResult result
            = ui::TakeSnapshot(&area.widget, snaps.toStdString(), "", {}, hooks);
        QVERIFY(result.bitmapSaved);
        // The link itself was replaced by a regular bitmap rather than written through.
        QVERIFY(!QFileInfo(bitmap).isSymLink());
        QCOMPARE(QImage(bitmap, "BMP").size(), area.widget.size());
        QVERIFY(target.open(QIODevice::ReadOnly));
        QCOMPARE(target.readAll(), QByteArray("keep me"));
        // Only the bitmap remains in the folder, so no temporary file was left beside it.
        QCOMPARE(QDir(snaps).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList {"dslwp_jt4g.bmp"});
    }

    // ShowConverterNotFound blocks in its own event loop. The zero-delay timer runs inside that
    // loop, reads the active modal box and accepts it so the call returns.
    void NotFoundBoxSaysSoWithTitleIconAndOk()
    {
        QString text, title;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QMessageBox::StandardButtons buttons;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box);
            text = box->text();
            title = box->windowTitle();
            icon = box->icon();
            buttons = box->standardButtons();
            box->accept();
        });
        ui::ShowConverterNotFound(nullptr);
        QCOMPARE(text, "nconvert.exe not found");
        QCOMPARE(title, "Error");
        QCOMPARE(icon, QMessageBox::Information);
        QCOMPARE(buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    }

    void RealConverterTurnsTheSnapshotIntoATransparentPng()
    {
        QTemporaryDir root;
        const QString snaps = root.filePath("snap shots/");
        QVERIFY(QDir().mkpath(snaps));
        // The light grey background (240, 240, 240) is the colour the converter is told to make
        // transparent; the red inner rectangle covers (20, 20) to (60, 50).
        Area area(QColor(240, 240, 240));
        auto* inner = new QWidget(&area.widget);
        inner->setGeometry(20, 20, 40, 30);
        inner->setAutoFillBackground(true);
        QPalette palette = inner->palette();
        palette.setColor(QPalette::Window, QColor(200, 30, 30));
        inner->setPalette(palette);

        ui::SnapshotHooks hooks = ui::DefaultSnapshotHooks();
        // NCONVERT_PATH must be defined at build time; only its folder is handed to the search.
        hooks.converterFolders = {QFileInfo(QStringLiteral(NCONVERT_PATH)).absolutePath()};
        hooks.searchPath = false;
        const ui::SnapshotResult result
            = ui::TakeSnapshot(&area.widget, snaps.toStdString(), "/logs/day one.txt", {}, hooks);
        QVERIFY(result.converterStarted);
        QCOMPARE(result.bitmapPath, snaps + "dayone.bmp");

        const QString png = snaps + "dayone.png";
        // Polls until the bitmap is gone and the PNG exists, which is the state the converter
        // leaves once it has finished.
        QTRY_VERIFY_WITH_TIMEOUT(
            !QFileInfo::exists(result.bitmapPath) && QFileInfo::exists(png), 10000);
        const QImage image(png);
        // The 256-colour argument yields a palette image, so Qt loads it as 8-bit indexed.
        QCOMPARE(image.format(), QImage::Format_Indexed8);
        // A background pixel reads back fully transparent, while a pixel inside the red rectangle
        // stays opaque.
        QCOMPARE(image.pixel(5, 5), qRgba(240, 240, 240, 0));
        QCOMPARE(image.pixel(30, 30), qRgb(200, 30, 30));
    }
};

QTEST_MAIN(SnapshotTest)
#include "snapshot_test.moc"
