// SPDX-License-Identifier: ISC
#include "ui/chart_geometry.h"
#include "ui/trend_chart.h"

#include <QHelpEvent>
#include <QImage>
#include <QSet>
#include <QTest>
#include <QToolTip>
#include <cmath>
#include <limits>

using namespace quillmoor;

Q_DECLARE_METATYPE(std::vector<double>)

namespace {

const QRgb kSeries = qRgb(52, 101, 164);

// `rows` rows of Bus Voltage around 31.5 V, labelled with the seconds after noon.
ChartData VoltageRows(int rows)
{
    ChartData data;
    data.caption = "Bus Voltage (V)";
    data.unit = "V";
    data.format = Format::kTwoDecimals;
    for (int i = 1; i <= rows; ++i) {
        data.values.push_back(31.5 + 0.4 * std::sin(i / 7.0));
        data.labels.push_back(QStringLiteral("12:%1:%2")
                                  .arg(i / 60 % 60, 2, 10, QLatin1Char('0'))
                                  .arg(i % 60, 2, 10, QLatin1Char('0'))
                                  .toStdString());
    }
    data.recordCount = static_cast<std::uint64_t>(rows);
    return data;
}

QImage Render(TrendChart& chart)
{
    QImage image(chart.size(), QImage::Format_RGB32);
    image.fill(QColor(240, 240, 240));
    chart.render(&image);
    return image;
}

// How many pixels of the plot area have the series' colour.
int SeriesPixels(const QImage& image, const QRectF& plot)
{
    int count = 0;
    for (int y = static_cast<int>(plot.top()); y < static_cast<int>(plot.bottom()); ++y)
        for (int x = static_cast<int>(plot.left()); x < static_cast<int>(plot.right()); ++x)
            count += image.pixel(x, y) == kSeries;
    return count;
}

} // namespace

// The chart's geometry and texts as plain functions, and the widget painting them.
class TrendChartTest : public QObject {
    Q_OBJECT

private slots:
    void ScaleFollowsTheData_data()
    {
        QTest::addColumn<std::vector<double>>("values");
        QTest::addColumn<bool>("fromZero");
        QTest::addColumn<double>("low");
        QTest::addColumn<double>("high");
        QTest::addColumn<double>("step");
        QTest::addColumn<int>("decimals");
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        QTest::newRow("line around 31.5 V")
            << std::vector<double> {31.1, 31.5, 31.9} << false << 31.0 << 32.0 << 0.2 << 1;
        QTest::newRow("bars from zero")
            << std::vector<double> {31.1, 31.5, 31.9} << true << 0.0 << 40.0 << 10.0 << 0;
        QTest::newRow("negative bars")
            << std::vector<double> {-112.0, -78.0} << true << -150.0 << 0.0 << 50.0 << 0;
        QTest::newRow("no rows") << std::vector<double> {} << true << 0.0 << 1.0 << 0.2 << 1;
        QTest::newRow("all zero line")
            << std::vector<double> {0.0, 0.0} << false << -1.0 << 1.0 << 0.5 << 1;
        QTest::newRow("non-finite skipped")
            << std::vector<double> {nan, 2.0, inf, 7.0} << false << 2.0 << 7.0 << 1.0 << 0;
        QTest::newRow("hex flags")
            << std::vector<double> {0.0, 255.0} << true << 0.0 << 300.0 << 100.0 << 0;
    }

    void ScaleFollowsTheData()
    {
        QFETCH(std::vector<double>, values);
        QFETCH(bool, fromZero);
        const ValueScale scale = FollowingScale(values, fromZero, 5);
        QTEST(scale.low, "low");
        QTEST(scale.high, "high");
        QTEST(scale.step, "step");
        QTEST(scale.decimals, "decimals");
        const std::vector<double> ticks = ScaleTicks(scale);
        QCOMPARE(ticks.front(), scale.low);
        QCOMPARE(ticks.back(), scale.high);
        QVERIFY(ticks.size() <= 6u);
    }

    void ExtremeValuesKeepAFiniteScale()
    {
        for (const std::vector<double>& values : {std::vector<double> {-1e308, 1e308},
                 std::vector<double> {1e9, 1e9 + 1e-6}, std::vector<double> {5e-320, 1e-319}}) {
            const ValueScale scale = FollowingScale(values, false, 5);
            QVERIFY(std::isfinite(scale.low) && std::isfinite(scale.high));
            QVERIFY(scale.high > scale.low);
            const std::vector<double> ticks = ScaleTicks(scale);
            QVERIFY(!ticks.empty() && ticks.size() <= 101u);
        }
    }

    void RowAxisTicksAndLabels_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("labelStep");
        QTest::addColumn<double>("slotWidth");
        QTest::addColumn<double>("labelWidth");
        QTest::addColumn<int>("tickStep");
        QTest::addColumn<int>("labelEvery");
        QTest::addColumn<bool>("rotated");
        QTest::newRow("few wide rows: level") << 8 << 0 << 80.0 << 50.0 << 1 << 1 << false;
        QTest::newRow("40 rows: upright on every row") << 40 << 0 << 16.0 << 50.0 << 1 << 1 << true;
        QTest::newRow("41 rows, d = 1") << 41 << 1 << 15.5 << 50.0 << 1 << 1 << true;
        QTest::newRow("140 rows, d = 4") << 140 << 4 << 4.6 << 50.0 << 4 << 4 << true;
        QTest::newRow("1000 rows, d = 25") << 1000 << 25 << 0.64 << 50.0 << 25 << 25 << true;
        QTest::newRow("1000 rows squeezed: every 2nd tick")
            << 1000 << 25 << 0.3 << 50.0 << 25 << 50 << true;
        QTest::newRow("automatic, narrow: every 3rd") << 40 << 0 << 5.0 << 50.0 << 1 << 3 << true;
        QTest::newRow("no labels") << 30 << 0 << 5.0 << 0.0 << 1 << 1 << false;
        QTest::newRow("no rows") << 0 << 0 << 0.0 << 50.0 << 1 << 1 << false;
    }

    void RowAxisTicksAndLabels()
    {
        QFETCH(int, rows);
        QFETCH(int, labelStep);
        QFETCH(double, slotWidth);
        QFETCH(double, labelWidth);
        const RowAxis axis = PlanRowAxis(rows, labelStep, slotWidth, labelWidth, 14.0);
        QTEST(axis.tickStep, "tickStep");
        QTEST(axis.labelEvery, "labelEvery");
        QTEST(axis.rotated, "rotated");
    }

    void RowUnderThePointer()
    {
        QCOMPARE(RowAtX(10.0, 10.0, 5.0, 3), 0);
        QCOMPARE(RowAtX(24.9, 10.0, 5.0, 3), 2);
        QCOMPARE(RowAtX(25.0, 10.0, 5.0, 3), -1);
        QCOMPARE(RowAtX(9.9, 10.0, 5.0, 3), -1);
        QCOMPARE(RowAtX(12.0, 10.0, 0.0, 0), -1);
    }

    void PenWidths()
    {
        QCOMPARE(LinePenWidth(96.0), 40.0 / 15.0);
        QVERIFY(BarWidth(0.64) < kBarOutlineMinWidth); // 1000 rows: no outline
        QVERIFY(BarWidth(16.0) >= kBarOutlineMinWidth); // 40 rows: outlined
    }

    void ValueTexts_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("separator");
        QTest::addColumn<QString>("text");
        const int general = static_cast<int>(Format::kGeneral);
        const int two = static_cast<int>(Format::kTwoDecimals);
        const int hex = static_cast<int>(Format::kHexByte);
        QTest::newRow("general 0") << 0.0 << general << "."
                                   << "0";
        QTest::newRow("general -128") << -128.0 << general << "."
                                      << "-128";
        QTest::newRow("general 0.4") << 0.4 << general << "."
                                     << "0.4";
        QTest::newRow("general 20/6") << 20.0 / 6.0 << general << "."
                                      << "3.33333333333333";
        QTest::newRow("two decimals 0") << 0.0 << two << "."
                                        << "0.00";
        QTest::newRow("two decimals pi") << 3.14159 << two << "."
                                         << "3.14";
        QTest::newRow("two decimals 12.5") << 12.5 << two << "."
                                           << "12.50";
        QTest::newRow("decimal comma") << 3.14159 << two << ","
                                       << "3,14";
        QTest::newRow("hex 10") << 10.0 << hex << "."
                                << "0x0A";
        QTest::newRow("hex 255") << 255.0 << hex << "."
                                 << "0xFF";
        QTest::newRow("hex 2.5 to even") << 2.5 << hex << "."
                                         << "0x02";
        QTest::newRow("hex 3.5 to even") << 3.5 << hex << "."
                                         << "0x04";
    }

    void ValueTexts()
    {
        QFETCH(double, value);
        QFETCH(int, format);
        QFETCH(QString, separator);
        QTEST(ChartValueText(value, static_cast<Format>(format), separator), "text");
    }

    void ToolTipTexts()
    {
        QCOMPARE(ChartToolTipText(3, "12:00:03", "31.92", "V"), "Record 3, 12:00:03: 31.92 V");
        QCOMPARE(ChartToolTipText(7, "", "0x0A", ""), "Record 7: 0x0A");
    }

    void CheckBoxTogglesBarsAndLines()
    {
        TrendChart chart;
        chart.resize(697, 289);
        const ChartData data = VoltageRows(12);

        chart.SetData(data, true);
        QVERIFY(chart.bars());
        QCOMPARE(chart.SeriesPen().widthF(), 0.0); // a hairline
        const QRectF plot = chart.PlotArea();
        // Halfway up the first bar, well below the line's values.
        const QPoint inside(
            qRound(chart.RowCentre(0)), qRound(plot.bottom() - plot.height() * 0.3));
        QCOMPARE(Render(chart).pixel(inside), kSeries);

        chart.SetData(data, false);
        QVERIFY(!chart.bars());
        QCOMPARE(chart.SeriesPen().widthF(), LinePenWidth(chart.logicalDpiX()));
        QImage lines = Render(chart);
        QCOMPARE(lines.pixel(inside), qRgb(255, 255, 255));
        QVERIFY(SeriesPixels(lines, chart.PlotArea()) > 100);

        chart.SetData(data, true);
        QCOMPARE(Render(chart).pixel(inside), kSeries);
    }

    void EmptyChartDrawsNoSeries()
    {
        TrendChart chart;
        chart.resize(697, 289);
        for (bool bars : {true, false}) {
            chart.SetData(ChartData {"BIN", "", Format::kGeneral, {}, {}, 0, 0}, bars);
            QCOMPARE(SeriesPixels(Render(chart), chart.PlotArea()), 0);
            QVERIFY(chart.ToolTipAt(chart.PlotArea().center()).isEmpty());
        }
    }

    void ThousandBarsPaintInTheSeriesColour()
    {
        TrendChart chart;
        chart.resize(697, 289);
        ChartData data = VoltageRows(1000);
        data.recordCount = 40000; // a counter past the store and past 32767
        chart.SetData(data, true);
        const QImage image = Render(chart);
        const QRectF plot = chart.PlotArea();
        // Across the lower half of the plot every bar is filled, and no outline turns it dark.
        QSet<QRgb> colours;
        const int y = qRound(plot.bottom() - plot.height() * 0.25);
        for (int x = qRound(plot.left()) + 1; x < qRound(plot.right()) - 1; ++x)
            colours.insert(image.pixel(x, y));
        QCOMPARE(colours, QSet<QRgb> {kSeries});
        chart.SetData(data, false);
        QVERIFY(SeriesPixels(Render(chart), chart.PlotArea()) > 1000);
    }

    void ToolTipNamesRecordLabelAndValue()
    {
        TrendChart chart;
        chart.resize(697, 289);
        chart.SetData(VoltageRows(12), true);
        const double middle = chart.PlotArea().center().y();
        const QString expected
            = QStringLiteral("Record 3, 12:00:03: %1 V")
                  .arg(ChartValueText(31.5 + 0.4 * std::sin(3 / 7.0), Format::kTwoDecimals, "."));
        QCOMPARE(chart.ToolTipAt({chart.RowCentre(2), middle}), expected);
        QVERIFY(chart.ToolTipAt({2.0, middle}).isEmpty()); // over the value axis
        QVERIFY(chart.ToolTipAt({chart.RowCentre(2), chart.PlotArea().bottom() + 20}).isEmpty());

        chart.SetValueFormatter([](double, Format format) {
            return format == Format::kTwoDecimals ? QStringLiteral("two") : QStringLiteral("other");
        });
        QCOMPARE(chart.ToolTipAt({chart.RowCentre(0), middle}), "Record 1, 12:00:01: two V");

        // The help event shows it; elsewhere the chart's own tooltip stays.
        chart.show();
        QVERIFY(QTest::qWaitForWindowExposed(&chart));
        const QPoint over(qRound(chart.RowCentre(0)), qRound(middle));
        QHelpEvent help(QEvent::ToolTip, over, chart.mapToGlobal(over));
        QApplication::sendEvent(&chart, &help);
        QTRY_COMPARE(QToolTip::text(), QStringLiteral("Record 1, 12:00:01: two V"));
        QCOMPARE(chart.toolTip(), QStringLiteral("graphical value"));
    }

    void LabelsShorterThanRowsDoNotFail()
    {
        TrendChart chart;
        chart.resize(300, 150);
        ChartData data = VoltageRows(50);
        data.labels.resize(3);
        data.labelStep = 1;
        chart.SetData(data, true);
        Render(chart);
        QCOMPARE(chart.ToolTipAt({chart.RowCentre(49), chart.PlotArea().center().y()}).left(11),
            QStringLiteral("Record 50: "));
    }
};

QTEST_MAIN(TrendChartTest)
#include "trend_chart_test.moc"
