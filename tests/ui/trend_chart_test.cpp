// SPDX-License-Identifier: ISC
#include "present/chart_geometry.h"
#include "ui/chart_texts.h"
#include "ui/trend_chart.h"

#include <QHelpEvent>
#include <QImage>
#include <QSet>
#include <QTest>
#include <QToolTip>
#include <algorithm>
#include <cmath>
#include <limits>

using namespace quillmoor;

Q_DECLARE_METATYPE(std::vector<double>)

namespace {

// Rendered pixels are compared with this exact value, so only unblended series pixels match it.
const QRgb kSeries = qRgb(52, 101, 164);

// `rows` rows of Bus Voltage around 31.5 V, labelled with the seconds after noon.
present::ChartData VoltageRows(int rows)
{
    // The values stay within 31.5 ± 0.4, and i counts from 1, so row index r gets label and value
    // from i = r + 1. For example, i = 75 gives "12:01:15".
    present::ChartData data;
    data.caption = "Bus Voltage (V)";
    data.unit = "V";
    data.format = model::Format::kTwoDecimals;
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

// The chart drawn into an image of `density` image pixels to a pixel of the widget.
QImage Render(ui::TrendChart& chart, int density = 1)
{
    // The image has density times the widget's pixels. Its device pixel ratio makes render() paint
    // in widget coordinates while Qt scales them up.
    QImage image(chart.size() * density, QImage::Format_RGB32);
    image.setDevicePixelRatio(density);
    image.fill(QColor(240, 240, 240));
    chart.render(&image);
    return image;
}

// How many pixels of the plot area have the series' colour.
int SeriesPixels(const QImage& image, const QRectF& plot)
{
    // The plot rectangle's edges are truncated to whole pixels, and only exact matches with
    // kSeries are counted.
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
    void ValueTexts_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("separator");
        QTest::addColumn<QString>("text");
        // The format travels as an int column and is cast back in ValueTexts.
        const int general = static_cast<int>(model::Format::kGeneral);
        const int two = static_cast<int>(model::Format::kTwoDecimals);
        const int hex = static_cast<int>(model::Format::kHexByte);
        QTest::newRow("general 0") << 0.0 << general << "."
                                   << "0";
        QTest::newRow("general -128") << -128.0 << general << "."
                                      << "-128";
        QTest::newRow("general 0.4") << 0.4 << general << "."
                                     << "0.4";
        // In general format 20/6 shows fifteen significant digits. In hex format halves round to
        // even, so 2.5 gives 0x02 and 3.5 gives 0x04.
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
        QTEST(ui::ChartValueText(value, static_cast<model::Format>(format), separator), "text");
    }

    void ToolTipTexts()
    {
        // An empty label drops the ", label" part, and an empty unit drops the trailing blank and
        // unit.
        QCOMPARE(ui::ChartToolTipText(3, "12:00:03", "31.92", "V"), "Record 3, 12:00:03: 31.92 V");
        QCOMPARE(ui::ChartToolTipText(7, "", "0x0A", ""), "Record 7: 0x0A");
    }

    void CheckBoxTogglesBarsAndLines()
    {
        ui::TrendChart chart;
        chart.resize(697, 289);
        const present::ChartData data = VoltageRows(12);

        // True selects bars, which are drawn with a zero-width, hairline pen.
        chart.SetData(data, true);
        QVERIFY(chart.bars());
        QCOMPARE(chart.SeriesPen().widthF(), 0.0); // a hairline
        const QRectF plot = chart.PlotArea();
        // Halfway up the first bar, well below the line's values.
        const QPoint inside(
            qRound(chart.RowCentre(0)), qRound(plot.bottom() - plot.height() * 0.3));
        // This point lies inside the first bar but below the line's values, so it separates the
        // two modes: series colour for bars, the plot's white background for lines.
        QCOMPARE(Render(chart).pixel(inside), kSeries);

        chart.SetData(data, false);
        QVERIFY(!chart.bars());
        // The line pen's width follows the widget's logical DPI.
        QCOMPARE(chart.SeriesPen().widthF(), present::LinePenWidth(chart.logicalDpiX()));
        QImage lines = Render(chart);
        QCOMPARE(lines.pixel(inside), qRgb(255, 255, 255));
        // More than 100 series pixels shows the line is drawn at all.
        QVERIFY(SeriesPixels(lines, chart.PlotArea()) > 100);

        chart.SetData(data, true);
        QCOMPARE(Render(chart).pixel(inside), kSeries);
    }

    void EmptyChartDrawsNoSeries()
    {
        ui::TrendChart chart;
        chart.resize(697, 289);
        for (bool bars : {true, false}) {
            chart.SetData(
                present::ChartData {"BIN", "", model::Format::kGeneral, {}, {}, 0, 0}, bars);
            // With no rows, neither mode paints series pixels, and the plot centre has no tooltip.
            QCOMPARE(SeriesPixels(Render(chart), chart.PlotArea()), 0);
            QVERIFY(chart.ToolTipAt(chart.PlotArea().center()).isEmpty());
        }
    }

    void ThousandBarsPaintInTheSeriesColour()
    {
        ui::TrendChart chart;
        chart.resize(697, 289);
        present::ChartData data = VoltageRows(1000);
        data.recordCount = 40000; // a counter past the store and past 32767
        chart.SetData(data, true);
        const QImage image = Render(chart);
        const QRectF plot = chart.PlotArea();
        // Across the lower half of the plot every bar is filled, and no outline turns it dark.
        QSet<QRgb> colours;
        // A quarter of the way up the plot, every bar of the thousand must be filled there.
        const int y = qRound(plot.bottom() - plot.height() * 0.25);
        for (int x = qRound(plot.left()) + 1; x < qRound(plot.right()) - 1; ++x)
            colours.insert(image.pixel(x, y));
        // A single colour across the whole row means no gap and no darker outline between bars,
        // even with several bars to a pixel.
        QCOMPARE(colours, QSet<QRgb> {kSeries});
        chart.SetData(data, false);
        // The line drawn through a thousand rows also covers more than a thousand pixels.
        QVERIFY(SeriesPixels(Render(chart), chart.PlotArea()) > 1000);
    }

    // Among a thousand rows without values, the few that have one: each bar shows, up or down,
    // also where two rows fall on the same pixels and at the ends of the plot.
    void SparseBarsAmongThousandRows_data()
    {
        // rows and values are parallel lists: values[i] goes into row rows[i].
        QTest::addColumn<QList<int>>("rows");
        QTest::addColumn<QList<double>>("values");
        QTest::addColumn<int>("density");
        // A screen of twice the pixel density has the painter scale what it draws.
        for (int density : {1, 2}) {
            const QByteArray at = density == 1 ? QByteArray() : QByteArray(", density 2");
            QTest::newRow("first row, down" + at)
                << QList<int> {0} << QList<double> {-1.0} << density;
            QTest::newRow("last row, up" + at)
                << QList<int> {999} << QList<double> {1.0} << density;
            QTest::newRow("neighbours up, down" + at)
                << QList<int> {500, 501} << QList<double> {1.0, -1.0} << density;
            QTest::newRow("neighbours down, up" + at)
                << QList<int> {600, 601} << QList<double> {-1.0, 1.0} << density;
            QTest::newRow("last two down, up" + at)
                << QList<int> {998, 999} << QList<double> {-1.0, 1.0} << density;
        }
    }

    void SparseBarsAmongThousandRows()
    {
        QFETCH(QList<int>, rows);
        QFETCH(QList<double>, values);
        QFETCH(int, density);
        ui::TrendChart chart;
        chart.resize(697, 289);
        present::ChartData data = VoltageRows(1000);
        // NaN marks a row without a value; only the listed rows get ±1.
        std::fill(data.values.begin(), data.values.end(), std::numeric_limits<double>::quiet_NaN());
        for (qsizetype i = 0; i < rows.size(); ++i)
            data.values[static_cast<std::size_t>(rows[i])] = values[i];
        chart.SetData(data, true);
        const QImage image = Render(chart, density);
        const QRectF plot = chart.PlotArea();
        // The pixels around the listed rows hold no other bar.
        const int left = static_cast<int>(std::floor(chart.RowCentre(rows.front()))) - 1;
        // The search strip spans the listed rows' centres, widened by a pixel each side, in widget
        // pixels; filledAt scales it by density.
        const int right = static_cast<int>(std::ceil(chart.RowCentre(rows.back()))) + 1;
        const auto filledAt = [&](double y) {
            for (int x = left * density; x <= right * density; ++x)
                if (image.pixel(x, qRound(y * density)) == kSeries)
                    return true;
            return false;
        };
        // A lone positive value puts the zero line at the plot's bottom, and a lone negative one
        // at its top. A +1 and −1 pair puts it at the middle. For a plot from y = 10 to y = 250, a
        // lone +1 bar is checked at y = 130.
        for (qsizetype i = 0; i < rows.size(); ++i) {
            // Half of the way from the zero line to the bar's end, which the scale keeps near
            // the plot's edge.
            const double zero = rows.size() == 1 ? (values[i] > 0 ? plot.bottom() : plot.top())
                                                 : plot.center().y();
            const double end = values[i] > 0 ? plot.top() : plot.bottom();
            QVERIFY2(
                filledAt((zero + end) / 2.0), qPrintable(QStringLiteral("row %1").arg(rows[i])));
        }
    }

    void ToolTipNamesRecordLabelAndValue()
    {
        ui::TrendChart chart;
        chart.resize(697, 289);
        chart.SetData(VoltageRows(12), true);
        const double middle = chart.PlotArea().center().y();
        // The value is built with the same formula as row index 2 (i = 3), so it matches whatever
        // rounding ChartValueText applies.
        const QString expected = QStringLiteral("Record 3, 12:00:03: %1 V")
                                     .arg(ui::ChartValueText(31.5 + 0.4 * std::sin(3 / 7.0),
                                         model::Format::kTwoDecimals, "."));
        QCOMPARE(chart.ToolTipAt({chart.RowCentre(2), middle}), expected);
        // x = 2 lies left of the plot, over the value axis; 20 pixels below the plot there is no
        // row either.
        QVERIFY(chart.ToolTipAt({2.0, middle}).isEmpty()); // over the value axis
        QVERIFY(chart.ToolTipAt({chart.RowCentre(2), chart.PlotArea().bottom() + 20}).isEmpty());

        // The formatter replaces only the value text; record, label and unit still come from the
        // chart.
        chart.SetValueFormatter([](double, model::Format format) {
            return format == model::Format::kTwoDecimals ? QStringLiteral("two")
                                                         : QStringLiteral("other");
        });
        QCOMPARE(chart.ToolTipAt({chart.RowCentre(0), middle}), "Record 1, 12:00:01: two V");

        // The help event shows it; elsewhere the chart's own tooltip stays.
        chart.show();
        // The help event needs a shown window for QToolTip to display its text.
        QVERIFY(QTest::qWaitForWindowExposed(&chart));
        const QPoint over(qRound(chart.RowCentre(0)), qRound(middle));
        QHelpEvent help(QEvent::ToolTip, over, chart.mapToGlobal(over));
        QApplication::sendEvent(&chart, &help);
        QTRY_COMPARE(QToolTip::text(), QStringLiteral("Record 1, 12:00:01: two V"));
        // Showing the row's tooltip leaves the widget's own toolTip property unchanged.
        QCOMPARE(chart.toolTip(), QStringLiteral("graphical value"));
    }

    void LabelsShorterThanRowsDoNotFail()
    {
        ui::TrendChart chart;
        chart.resize(300, 150);
        present::ChartData data = VoltageRows(50);
        // Only three labels for fifty rows, with a label wanted at every row.
        data.labels.resize(3);
        data.labelStep = 1;
        chart.SetData(data, true);
        Render(chart);
        // Row 49 has no label, so its text is "Record 50: " and then the value with no label part;
        // only those first 11 characters are compared.
        QCOMPARE(chart.ToolTipAt({chart.RowCentre(49), chart.PlotArea().center().y()}).left(11),
            QStringLiteral("Record 50: "));
    }
};

QTEST_MAIN(TrendChartTest)
#include "trend_chart_test.moc"
