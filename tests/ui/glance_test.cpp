// SPDX-License-Identifier: ISC
// What the window tells at a glance: the Open dialog's filters.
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

QTEST_MAIN(GlanceTest)
#include "glance_test.moc"
