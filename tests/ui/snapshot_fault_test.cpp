// SPDX-License-Identifier: ISC
#include "support/fault_support.h"
#include "ui/snapshot.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

using namespace quillmoor;
using testing_support::ScratchMount;

namespace {

// A plain widget of one colour and size, standing in for the window's client area.
std::unique_ptr<QWidget> Area(int width, int height, const QColor& colour)
{
    auto widget = std::make_unique<QWidget>();
    widget->resize(width, height);
    widget->setAutoFillBackground(true);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, colour);
    widget->setPalette(palette);
    return widget;
}

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList Names(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
}

} // namespace

// Snapshots into a folder that cannot take them: the status says why, the earlier bitmap
// stays as it was, nothing else is left in the folder, and no converter is started.
class SnapshotFaultTest : public QObject {
    Q_OBJECT

private:
    struct Outcome {
        ui::SnapshotResult result;
        QStringList statuses;
        int starts = 0;
        int notFound = 0;
    };

    static Outcome Snapshot(QWidget* area, const QString& folder)
    {
        Outcome outcome;
        ui::SnapshotHooks hooks = ui::DefaultSnapshotHooks();
        hooks.startDetached
            = [&](const QString&, const QStringList&) { return ++outcome.starts, true; };
        hooks.showConverterNotFound = [&](QWidget*) { ++outcome.notFound; };
        outcome.result = ui::TakeSnapshot(
            area, (folder + "/").toStdString(), "",
            [&](const QString& text) { outcome.statuses << text; }, hooks);
        return outcome;
    }

    // A second, larger snapshot fails with a status that names the bitmap and gives a reason
    // (the words are Qt's own); the first one's bitmap is kept.
    static void ExpectRefused(const QString& folder, const QByteArray& earlier)
    {
        const auto big = Area(600, 400, Qt::red);
        const Outcome outcome = Snapshot(big.get(), folder);
        QVERIFY(!outcome.result.bitmapSaved);
        QCOMPARE(outcome.statuses.size(), 1);
        const QString prefix = outcome.result.bitmapPath + " could not be saved: ";
        QVERIFY2(
            outcome.statuses[0].startsWith(prefix) && outcome.statuses[0].size() > prefix.size(),
            qPrintable(outcome.statuses[0]));
        QCOMPARE(outcome.starts, 0);
        QCOMPARE(outcome.notFound, 0);
        QCOMPARE(ReadAll(folder + "/dslwp_jt4g.bmp"), earlier);
        QCOMPARE(Names(folder), QStringList {"dslwp_jt4g.bmp"});
    }

    // The bitmap of a first, small snapshot into `folder`.
    static QByteArray FirstSnapshot(const QString& folder)
    {
        const auto small = Area(20, 10, Qt::blue);
        const Outcome first = Snapshot(small.get(), folder);
        return first.result.bitmapSaved ? ReadAll(first.result.bitmapPath) : QByteArray();
    }

private Q_SLOTS:
    void FullFileSystemKeepsTheEarlierBitmap()
    {
        QTemporaryDir root;
        const QString folder = root.filePath("snaps");
        ScratchMount mount;
        std::string reason;
        if (!mount.Mount(folder.toStdString(), 64 * 1024, reason))
            QSKIP(reason.c_str());
        const QByteArray earlier = FirstSnapshot(folder);
        QVERIFY(!earlier.isEmpty());
        ExpectRefused(folder, earlier);
    }

    void ReadOnlyFileSystemKeepsTheEarlierBitmap()
    {
        QTemporaryDir root;
        const QString folder = root.filePath("snaps");
        ScratchMount mount;
        std::string reason;
        if (!mount.Mount(folder.toStdString(), 256 * 1024, reason))
            QSKIP(reason.c_str());
        const QByteArray earlier = FirstSnapshot(folder);
        QVERIFY(!earlier.isEmpty());
        QVERIFY2(mount.MakeReadOnly(reason), reason.c_str());
        ExpectRefused(folder, earlier);
    }
};

QTEST_MAIN(SnapshotFaultTest)
#include "snapshot_fault_test.moc"
