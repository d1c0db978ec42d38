// SPDX-License-Identifier: ISC
#include "palette_png.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The key colour matches the -transpcolor triple in the options below.
const QRgb kKey = qRgb(240, 240, 240);
// These options ask for PNG output with the key transparent, at most 256 colours, no output text,
// and the input deleted after conversion.
const QStringList kSnapshotOptions {
    "-out", "png", "-transpcolor", "240", "240", "240", "-colors", "256", "-quiet", "-D"};

// A 40 x 30 picture on the key colour: a red square and a pixel one step off the key.
QImage SmallPicture()
{
    // RGB32 carries no alpha, so every source pixel is opaque.
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(kKey);
    // The red square covers x and y from 5 to 14, 100 pixels, so (10, 10) is inside it.
    for (int y = 5; y < 15; ++y)
        for (int x = 5; x < 15; ++x)
            image.setPixel(x, y, qRgb(200, 30, 30));
    // A value of 241 fails only an exact match with the key, not a nearest-colour match.
    image.setPixel(30, 20, qRgb(241, 241, 241));
    return image;
}

struct Run {
    // -1 remains when the process did not finish in time or crashed, so 0 means a normal exit with
    // code 0.
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

Run Convert(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral(NCONVERT_PATH), arguments);
    Run run;
    if (!process.waitForFinished(30000))
        return run;
    // A crash is mapped to -1, so the failure tests, which need an exit code above 0, do not
    // accept it.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

} // namespace

// The converter: its command line, its palette and the files it writes and deletes.
class NconvertTest : public QObject {
    Q_OBJECT

private slots:
    void ReadsTheSnapshotsCommandLine()
    {
        QString error;
        const auto options
            = nconvert::ParseArguments(kSnapshotOptions + QStringList {"/a b/c.bmp"}, &error);
        QVERIFY2(options, qPrintable(error));
        QCOMPARE(options->colours, 256);
        QCOMPARE(options->transparent, std::optional<QRgb>(kKey));
        QVERIFY(options->quiet && options->deleteInput);
        QCOMPARE(options->inputs, QStringList {"/a b/c.bmp"});

        // "--" ends the options, so "-odd.bmp" is an input; upper-case "PNG" is accepted, and
        // without -transpcolor or -D neither field is set.
        const auto dashed = nconvert::ParseArguments({"-out", "PNG", "--", "-odd.bmp"}, &error);
        QVERIFY(dashed && !dashed->transparent && !dashed->deleteInput);
        QCOMPARE(dashed->inputs, QStringList {"-odd.bmp"});
    }

    void RejectsBadCommandLines_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("unknown option") << QStringList {"-resize", "a.bmp"};
        QTest::newRow("other output format") << QStringList {"-out", "jpeg", "a.bmp"};
        // -transpcolor needs three values; here the file name would be taken as the third.
        QTest::newRow("colour short of a value")
            << QStringList {"-transpcolor", "240", "240", "a.bmp"};
        // 256 is outside the 0 to 255 range of a channel.
        QTest::newRow("colour out of range")
            << QStringList {"-transpcolor", "240", "256", "240", "a.bmp"};
        QTest::newRow("too many colours") << QStringList {"-colors", "300", "a.bmp"};
        QTest::newRow("no file") << QStringList {"-out", "png", "-quiet"};
    }

    void RejectsBadCommandLines()
    {
        QFETCH(QStringList, arguments);
        QString error;
        QVERIFY(!nconvert::ParseArguments(arguments, &error));
        // A rejected command line must also produce a message.
        QVERIFY(!error.isEmpty());
    }

    void PaletteKeepsTheKeyColourFirstAndExact()
    {
        // 400 distinct greens and blues around the key colour: more than a palette holds.
        QImage image = SmallPicture();
        // i % 40 covers every column, and i / 40 % 14 gives rows 16 to 25, so the 400 pixels fill
        // a 40 by 10 block below the square.
        for (int i = 0; i < 400; ++i)
            image.setPixel(i % 40, 16 + i / 40 % 14, qRgb(0, i % 256, i / 2));
        const QImage reduced = nconvert::ReduceToPalette(image, 256, kKey);
        QCOMPARE(reduced.format(), QImage::Format_Indexed8);
        QVERIFY(reduced.colorCount() <= 256);
        // Index 0 is reserved for the key, with alpha 0.
        QCOMPARE(reduced.color(0), qRgba(240, 240, 240, 0));
        QCOMPARE(reduced.pixel(0, 0), qRgba(240, 240, 240, 0));
        QCOMPARE(reduced.pixel(10, 10), qRgb(200, 30, 30)); // the most frequent colours stay exact
        QVERIFY(reduced.pixelIndex(30, 20) != 0); // one step off the key is not transparent
        // Both directions are checked: index 0 exactly where the source pixel was the key, and
        // nowhere else.
        for (int y = 0; y < reduced.height(); ++y)
            for (int x = 0; x < reduced.width(); ++x)
                QCOMPARE(reduced.pixelIndex(x, y) == 0, image.pixel(x, y) == kKey);
    }

    void OutputSitsBesideTheInput()
    {
        // Only the last suffix is replaced, and a name without one gets ".png" appended.
        QCOMPARE(nconvert::OutputPath("/snaps/a b.bmp"), "/snaps/a b.png");
        QCOMPARE(nconvert::OutputPath("/snaps/beacon.log.bmp"), "/snaps/beacon.log.png");
        QCOMPARE(nconvert::OutputPath("/snaps/noext"), "/snaps/noext.png");
    }

    void ConvertsAndDeletesTheBitmap()
    {
        QTemporaryDir dir;
        const QString bitmap = dir.filePath("dslwp 2018-10-10.bmp");
        QVERIFY(SmallPicture().save(bitmap, "BMP"));

        const Run run = Convert(kSnapshotOptions + QStringList {bitmap});
        QCOMPARE(run.exitCode, 0);
        QVERIFY(run.out.isEmpty() && run.err.isEmpty()); // -quiet
        // -D removed the bitmap once the PNG was written.
        QVERIFY(!QFileInfo::exists(bitmap));

        const QImage png(dir.filePath("dslwp 2018-10-10.png"), "PNG");
        QCOMPARE(png.format(), QImage::Format_Indexed8);
        QCOMPARE(png.pixel(0, 0), qRgba(240, 240, 240, 0));
        QCOMPARE(png.pixel(10, 10), qRgb(200, 30, 30));
        // Away from the square, 241 survives exactly and opaque, distinct from the transparent
        // key.
        QCOMPARE(png.pixel(30, 20), qRgb(241, 241, 241));
    }

    void KeepsTheBitmapWithoutDelete()
    {
        QTemporaryDir dir;
        const QString bitmap = dir.filePath("a.bmp");
        QVERIFY(SmallPicture().save(bitmap, "BMP"));
        const Run run = Convert({"-out", "png", bitmap});
        QCOMPARE(run.exitCode, 0);
        QVERIFY(!run.out.isEmpty()); // not quiet: it says what it did
        QVERIFY(QFileInfo::exists(bitmap) && QFileInfo::exists(dir.filePath("a.png")));
    }

    void FailuresKeepTheBitmap()
    {
        QTemporaryDir dir;
        const QString bitmap = dir.filePath("a.bmp");
        QVERIFY(SmallPicture().save(bitmap, "BMP"));

        // An unknown option stops everything before any file is touched.
        Run run = Convert(QStringList {"-bogus"} + kSnapshotOptions + QStringList {bitmap});
        // The converter fails before reading the bitmap, so -D in the same command line deletes
        // nothing.
        QVERIFY(run.exitCode > 0 && !run.err.isEmpty());
        QVERIFY(QFileInfo::exists(bitmap));

        // A PNG that cannot be written (a folder stands in its place).
        QVERIFY(QDir(dir.path()).mkdir("a.png"));
        run = Convert(kSnapshotOptions + QStringList {bitmap});
        QVERIFY(run.exitCode > 0 && !run.err.isEmpty());
        // A failed write keeps the bitmap, even though -D was given.
        QVERIFY(QFileInfo::exists(bitmap));

        // A missing file and a file that is no picture.
        run = Convert(kSnapshotOptions + QStringList {dir.filePath("missing.bmp")});
        QVERIFY(run.exitCode > 0 && !run.err.isEmpty());
        const QString garbage = dir.filePath("garbage.bmp");
        QFile file(garbage);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("not a bitmap") > 0);
        file.close();
        run = Convert(kSnapshotOptions + QStringList {garbage});
        QVERIFY(run.exitCode > 0 && !run.err.isEmpty());
        // A file that is not a picture is kept, and no PNG is left behind.
        QVERIFY(QFileInfo::exists(garbage) && !QFileInfo::exists(dir.filePath("garbage.png")));
    }
};

// QTEST_GUILESS_MAIN runs the slots under a QCoreApplication, so no window system is needed.
QTEST_GUILESS_MAIN(NconvertTest)
#include "nconvert_test.moc"
