// SPDX-License-Identifier: ISC
// What the window tells at a glance: the Open dialog's filters, the message label's text.
#include "ui/message_text.h"
#include "ui/open_filters.h"
#include "window_fixture.h"

#include <QDir>
#include <QLabel>
#include <QTest>

using namespace quillmoor;
using namespace quillmoor::testing;
using namespace std::string_literals;

class GlanceTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { SetUpTestApplication(); }
    void openFiltersOfferEveryKindFirst();
    void messageControlBytes_data();
    void messageControlBytes();
    void messageLabelDrawsNoBoxForANul();
};

void GlanceTest::openFiltersOfferEveryKindFirst()
{
    const QStringList filters = ui::OpenDialogFilters();
    QVERIFY(filters.size() >= 9);
    QVERIFY2(
        filters.first().startsWith(QStringLiteral("All supported (")), qPrintable(filters.first()));
    QCOMPARE(filters.last(), QStringLiteral("All files (*)"));

    // One filter per kind between them, named so a user finds each kind the program reads.
    const QStringList kinds {QStringLiteral("Receiver logs"), QStringLiteral("JT4G beacon lines"),
        QStringLiteral("Beacon and frame archives"), QStringLiteral("KISS captures"),
        QStringLiteral("Downlink proxy logs"), QStringLiteral("SatNOGS exports"),
        QStringLiteral("PDU dumps")};
    QCOMPARE(filters.size(), kinds.size() + 2);
    for (qsizetype i = 0; i < kinds.size(); ++i)
        QVERIFY2(
            filters[i + 1].startsWith(kinds[i] + QStringLiteral(" (")), qPrintable(filters[i + 1]));

    // Every file one kind's filter lists, the first filter lists too.
    const auto patternsOf = [](const QString& filter) {
        const qsizetype open = filter.lastIndexOf(QLatin1Char('('));
        return filter.mid(open + 1, filter.size() - open - 2).split(QLatin1Char(' '));
    };
    const QStringList every = patternsOf(filters.first());
    for (const char* name : {"pass.txt", "PortBDownLink.log", "jt4g.csv", "raw_frame.csv",
             "capture.kss", "capture.kiss", "satnogs.csv", "dslwp.log"}) {
        QVERIFY2(QDir::match(every, QString::fromLatin1(name)), name);
    }
    for (const QString& filter : filters.mid(1, kinds.size()))
        for (const QString& pattern : patternsOf(filter))
            QVERIFY2(
                QDir::match(every, QString(pattern).replace(QLatin1Char('*'), QStringLiteral("x"))),
                qPrintable(pattern));
    QVERIFY(!QDir::match(every, QStringLiteral("picture.jpg")));
}

void GlanceTest::messageControlBytes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("shown");
    QTest::newRow("plain") << QByteArray("DSLWP-B") << QStringLiteral("DSLWP-B");
    QTest::newRow("trailing NUL") << QByteArray("LONGJ-2\0", 8) << QStringLiteral("LONGJ-2");
    QTest::newRow("NUL inside") << QByteArray("A\0\0B", 4) << QStringLiteral("AB");
    QTest::newRow("bell and tab") << QByteArray("a\x07z\t") << QStringLiteral("a\\x07z\\x09");
    QTest::newRow("DEL and C1") << QByteArray("\x7f\x85") << QStringLiteral("\\x7F\\x85");
    QTest::newRow("Latin-1 letters stay")
        << QByteArray("\xe9t\xe9") << QString::fromUtf8("\xc3\xa9t\xc3\xa9");
}

void GlanceTest::messageControlBytes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, shown);
    QCOMPARE(ui::MessageDisplayText(std::string_view(bytes.constData(), bytes.size())), shown);
}

void GlanceTest::messageLabelDrawsNoBoxForANul()
{
    QString path;
    TestWindow t([&](QWidget*) { return std::optional<QStringList>(QStringList {path}); });
    path = t.folder.filePath(QStringLiteral("nul.txt"));
    WriteFile(path,
        WodLog({1}) + "**** DSLWP V/U Transceiver 1 Telemetry\r\nmessage = \"LONGJ-2\0\x01\"\r\n"s);
    t.window->OpenTextFile();
    const QLabel* label = t.Find<QLabel>(QStringLiteral("Label4"));
    QCOMPARE(label->text(), QStringLiteral("LONGJ-2\\x01"));
    // The message itself keeps its bytes.
    QCOMPARE(t.window->port().Message(), std::string("LONGJ-2\0\x01", 9));
}

QTEST_MAIN(GlanceTest)
#include "glance_test.moc"
