// SPDX-License-Identifier: ISC
#include "window_fixture.h"

#include <QDir>
#include <QTest>

using namespace quillmoor;
using namespace quillmoor::testing;

// The README's first command, `bash tools/run.sh samples/dslwp_sample.txt`, starts the window
// in the checkout with the sample named on the command line. It must leave the tracked file
// as it was.
class FirstRunTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { SetUpTestApplication(); }
    void openingTheSampleLeavesItsBytesAlone();
};

void FirstRunTest::openingTheSampleLeavesItsBytesAlone()
{
    const QString root = QStringLiteral(QUILLMOOR_SOURCE_DIR);
    const QString relative = QStringLiteral("samples/dslwp_sample.txt");
    const std::string before = ReadFile(root + QLatin1Char('/') + relative);
    QVERIFY(!before.empty());
    // An LF-only sample would be rewritten by the open below; say why rather than dirty the
    // checkout.
    QVERIFY2(before.find("\r\n") != std::string::npos,
        "samples/dslwp_sample.txt has lost its CR LF line ends (see samples/README.md)");

    // As the program does with its arguments: relative to the working folder, at start.
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(root));
    TestWindow t;
    t.window->OpenLogs({relative});
    QDir::setCurrent(previous);

    QCOMPARE(t.window->model().wodCount(), 12u);
    QCOMPARE(t.window->model().transceiverCount(), 12u);
    QVERIFY(ReadFile(root + QLatin1Char('/') + relative) == before);
}

QTEST_MAIN(FirstRunTest)
#include "first_run_test.moc"
