// SPDX-License-Identifier: ISC
#include "present/plot_axes.h"
#include "present/plot_source.h"
#include "ui/history_keeper.h"
#include "ui/plot_launch.h"
#include "ui/plot_opening.h"
#include "ui/plot_settings.h"
#include "ui/plot_widget.h"
#include "ui/plot_window.h"
#include "ui/window_widgets.h"
#include "window_fixture.h"

#include <QAction>
#include <QDateTimeEdit>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <QWheelEvent>
#include <map>

using namespace quillmoor;
using namespace quillmoor::model;
using namespace quillmoor::ui;
using namespace quillmoor::testing;

namespace {

constexpr int kBusVoltage = 12; // V
constexpr int kBatteryVolt = 13; // V
constexpr int kLoadCurrent = 15; // A
constexpr int kRssi = 149; // dBm

const std::int64_t kNoon = present::UtcMs({2018, 10, 10, 12, 0, 0, 0});

// Ten WOD records a minute apart from noon, Bus Voltage 31.0, 31.5, ..., Battery Volt 30 V
// and Load Current 0.5 A; then, after a pause of a day, one more.
std::unique_ptr<Model> TenMinutes()
{
    auto model = std::make_unique<Model>();
    for (int i = 0; i <= 10; ++i) {
        const std::int64_t t = kNoon + i * 60000 + (i == 10 ? present::kMsPerDay : 0);
        model->wodStore.Open(present::FormatUtc(t));
        TelemetryRecord& record = *model->wodStore.Current();
        record.slots[kBusVoltage] = 31.0 + 0.5 * i;
        record.slots[kBatteryVolt] = 30.0;
        record.slots[kLoadCurrent] = 0.5;
    }
    return model;
}

// A plot window on a model, shown at a fixed size.
struct TestPlot {
    explicit TestPlot(std::unique_ptr<Model> held = TenMinutes())
        : model(std::move(held))
        , window(std::make_unique<present::ModelPlotSource>(*model))
    {
        window.resize(1100, 650);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }
    PlotWidget& plot() { return window.plot(); }

    std::unique_ptr<Model> model;
    PlotWindow window;
};

QPointF PointOf(PlotWidget& plot, std::size_t trace, std::size_t index)
{
    const present::PlotSeries& series = plot.traces()[trace].series;
    return {
        plot.XOf(static_cast<double>(series.utcMs[index])), plot.YOf(trace, series.values[index])};
}

void Wheel(QWidget* widget, QPointF pos, int delta, Qt::KeyboardModifiers modifiers = {})
{
    QWheelEvent event(pos, widget->mapToGlobal(pos), QPoint(), QPoint(0, delta), Qt::NoButton,
        modifiers, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(widget, &event);
}

// Readings by channel, with the pass (the records in memory) apart from the rest of the history.
struct FakeSource : present::PlotSource {
    std::map<int, std::vector<present::PlotPoint>> readings;
    std::optional<present::TimeSpan> pass;

    std::vector<present::PlotPoint> Load(
        int channel, std::int64_t fromMs, std::int64_t toMs) override
    {
        std::vector<present::PlotPoint> kept;
        for (const present::PlotPoint& point : readings[channel])
            if (point.utcMs >= fromMs && point.utcMs <= toMs)
                kept.push_back(point);
        return kept;
    }
    std::optional<present::TimeSpan> Span() override
    {
        std::optional<present::TimeSpan> span;
        for (const auto& [channel, points] : readings)
            for (const present::PlotPoint& point : points)
                span = present::TimeSpan {span ? std::min(span->fromMs, point.utcMs) : point.utcMs,
                    span ? std::max(span->toMs, point.utcMs) : point.utcMs};
        return span;
    }
    std::optional<present::TimeSpan> PassSpan() override { return pass; }
    std::string StationName(std::int32_t) override { return {}; }
    std::optional<std::int64_t> RecordTime(int, std::int64_t) override { return std::nullopt; }
};

} // namespace

// The plot window: channels on two axes, zoom, pan, Reset, the readout, the range picker, the
// exports, and its place in the main window.
class PlotWindowTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        SetUpApplication(*qApp);
        UseTemporarySettings();
    }
    void channelsGoOnUpToTwoUnitAxes();
    void theListShowsTheFirstChannelPlotted();
    void wheelZoomsAroundThePointerAndResetFits();
    void boxZoomsAndDragPans();
    void hoverReadsOutTheNearestReading();
    void rangePickerChoosesTheReadings();
    void exportsOpen();
    void exportFailuresAreSaid();
    void aZoomedSvgHoldsOnlyWhatIsInView();
    void openedFromTheMainWindow();
    void firstOpenChoosesRangeAndChannel_data();
    void firstOpenChoosesRangeAndChannel();
    void opensOnTheImportedReadingsWithEditsAndAxisAgreeing();
    void remembersChannelsRangeAxesAndSize();
    void keysPanZoomAndReset();
    void crosshairReadsEverySeries();
    void opensInsideASmallScreen();
};

void PlotWindowTest::channelsGoOnUpToTwoUnitAxes()
{
    TestPlot t;
    t.window.SetChannels({kBusVoltage, kLoadCurrent, kBatteryVolt});
    const std::vector<PlotWidget::Trace>& traces = t.plot().traces();
    QCOMPARE(traces.size(), std::size_t(3));
    QCOMPARE(traces[0].axis, 0);
    QCOMPARE(traces[1].axis, 1); // A, the second unit, on the right
    QCOMPARE(traces[2].axis, 0);
    QVERIFY(traces[0].colour != traces[1].colour && traces[1].colour != traces[2].colour);
    QCOMPARE(traces[0].title, QStringLiteral("Bus Voltage (V)"));

    // A third unit has no axis: refused, and said why.
    QVERIFY(!t.window.ShowChannel(kRssi, true));
    QCOMPARE(t.plot().traces().size(), std::size_t(3));
    QVERIFY(t.window.statusText().contains(QStringLiteral("dBm")));
    // Without the amperes it fits, on the right.
    t.window.ShowChannel(kLoadCurrent, false);
    QVERIFY(t.window.ShowChannel(kRssi, true));
    QCOMPARE(t.plot().traces().back().axis, 1);
    QCOMPARE(t.window.channels(), (std::vector<int> {kBusVoltage, kBatteryVolt, kRssi}));
}

void PlotWindowTest::theListShowsTheFirstChannelPlotted()
{
    TestPlot t;
    auto* list = t.window.findChild<QTreeWidget*>(QStringLiteral("PlotChannels"));
    QVERIFY(list);
    const auto shown = [&](int channel) {
        for (QTreeWidgetItem* item :
            list->findItems(QStringLiteral("*"), Qt::MatchWildcard | Qt::MatchRecursive)) {
            if (item->parent() && item->checkState(0) == Qt::Checked
                && item->text(0).startsWith(QString::number(channel) + QLatin1Char(' ')))
                return list->viewport()->rect().intersects(list->visualItemRect(item));
        }
        return false;
    };
    // A beacon channel, far down the list, as a file of beacons opens the plot on it.
    t.window.SetChannels({147});
    QVERIFY(shown(147));
    t.window.SetChannels({kBusVoltage, 147});
    QVERIFY(shown(kBusVoltage));
}

void PlotWindowTest::wheelZoomsAroundThePointerAndResetFits()
{
    TestPlot t;
    t.window.SetRange(PlotWindow::Range::kFromTo, kNoon, kNoon + 9 * 60000);
    t.window.SetChannels({kBusVoltage});
    PlotWidget& plot = t.plot();
    const double from = plot.fromMs();
    const double to = plot.toMs();
    QCOMPARE(from, static_cast<double>(kNoon));

    const QPointF pointer = PointOf(plot, 0, 3);
    const double anchor = plot.fromMs()
        + (pointer.x() - plot.PlotArea().left()) / plot.PlotArea().width() * (to - from);
    Wheel(&plot, pointer, 240);
    QVERIFY(plot.toMs() - plot.fromMs() < (to - from) * 0.7);
    // The reading under the pointer stays under it.
    QVERIFY(std::abs(PointOf(plot, 0, 3).x() - pointer.x()) < 1.0);
    QVERIFY(plot.fromMs() < anchor && anchor < plot.toMs());

    // Ctrl and the wheel zoom the values instead.
    const present::ValueSpan values = plot.ValueView(0);
    Wheel(&plot, pointer, 120, Qt::ControlModifier);
    QVERIFY(!plot.valuesFollow(0));
    QVERIFY(plot.ValueView(0).high - plot.ValueView(0).low < values.high - values.low);

    // Reset: every reading of the range, the values following them again.
    auto* reset = t.window.findChild<QPushButton*>(QStringLiteral("PlotReset"));
    QTest::mouseClick(reset, Qt::LeftButton);
    QVERIFY(plot.valuesFollow(0));
    QVERIFY(plot.fromMs() <= static_cast<double>(kNoon));
    QVERIFY(plot.toMs() >= static_cast<double>(kNoon + 9 * 60000));
    QVERIFY(plot.ValueView(0).low < 31.0 && plot.ValueView(0).high > 35.0);
}

void PlotWindowTest::boxZoomsAndDragPans()
{
    TestPlot t;
    t.window.SetRange(PlotWindow::Range::kFromTo, kNoon, kNoon + 9 * 60000);
    t.window.SetChannels({kBusVoltage});
    PlotWidget& plot = t.plot();

    // A box around readings 2 to 4 (31.0 + 0.5 i V).
    const QPointF a = PointOf(plot, 0, 2) + QPointF(-5, 5);
    const QPointF b = PointOf(plot, 0, 4) + QPointF(5, -5);
    QTest::mousePress(&plot, Qt::RightButton, {}, a.toPoint());
    QTest::mouseMove(&plot, b.toPoint());
    QTest::mouseRelease(&plot, Qt::RightButton, {}, b.toPoint());
    QVERIFY(plot.fromMs() > static_cast<double>(kNoon + 60000));
    QVERIFY(plot.toMs() < static_cast<double>(kNoon + 5 * 60000));
    QVERIFY(!plot.valuesFollow(0));
    QVERIFY(plot.ValueView(0).low > 31.5 && plot.ValueView(0).high < 33.5);

    // A drag to the left moves later readings into view, values and all.
    const double from = plot.fromMs();
    const double perPixel = (plot.toMs() - plot.fromMs()) / plot.PlotArea().width();
    const present::ValueSpan values = plot.ValueView(0);
    const QPoint start = plot.PlotArea().center().toPoint();
    QTest::mousePress(&plot, Qt::LeftButton, {}, start);
    QTest::mouseMove(&plot, start + QPoint(-100, 0));
    QTest::mouseRelease(&plot, Qt::LeftButton, {}, start + QPoint(-100, 0));
    QVERIFY(std::abs(plot.fromMs() - (from + 100 * perPixel)) < perPixel);
    QCOMPARE(plot.ValueView(0).low, values.low);

    // A double click fits everything again.
    QTest::mouseDClick(&plot, Qt::LeftButton, {}, start);
    QVERIFY(plot.valuesFollow(0));
    QVERIFY(plot.fromMs() <= static_cast<double>(kNoon));
}

void PlotWindowTest::hoverReadsOutTheNearestReading()
{
    TestPlot t;
    t.window.SetRange(PlotWindow::Range::kFromTo, kNoon, kNoon + 9 * 60000);
    t.window.SetChannels({kBusVoltage, kLoadCurrent});
    PlotWidget& plot = t.plot();
    const QString busAt3 = QString::fromUtf8(
        "2018-10-10 12:03:00 UTC \u00b7 Bus Voltage: 32.50 V \u00b7 WOD \u00b7 station unknown");

    // The pointer a few pixels off reading 3 reads it out, in the plot and below it.
    const QPointF near3 = PointOf(plot, 0, 3) + QPointF(3, -2);
    QMouseEvent move(QEvent::MouseMove, near3, plot.mapToGlobal(near3), Qt::NoButton, Qt::NoButton,
        Qt::NoModifier);
    QCoreApplication::sendEvent(&plot, &move);
    QCOMPARE(plot.readout(), busAt3);
    QCOMPARE(t.window.readoutText(), busAt3);
    QCOMPARE(plot.ReadoutAt(PointOf(plot, 1, 7)),
        QString::fromUtf8("2018-10-10 12:07:00 UTC \u00b7 Load Current: 0.50 A \u00b7 WOD \u00b7 "
                          "station unknown"));
    // Far from every reading: nothing, and the window shows how to use the pointer.
    plot.HoverAt(plot.PlotArea().topLeft() + QPointF(1, 1));
    QVERIFY(plot.readout().isEmpty());
    QVERIFY(t.window.readoutText().contains(QStringLiteral("zoom")));
}

void PlotWindowTest::rangePickerChoosesTheReadings()
{
    TestPlot t;
    t.window.SetChannels({kBusVoltage});
    // This pass and All: every record in memory, the one a day later included.
    QCOMPARE(t.plot().traces()[0].series.size(), std::size_t(11));
    t.window.SetRange(PlotWindow::Range::kAll);
    QCOMPARE(t.plot().traces()[0].series.size(), std::size_t(11));
    // The last 24 hours up to the newest reading: only that one.
    t.window.SetRange(PlotWindow::Range::kLast24Hours);
    QCOMPARE(t.plot().traces()[0].series.size(), std::size_t(1));
    QCOMPARE(t.plot().toMs(), static_cast<double>(kNoon + present::kMsPerDay + 10 * 60000));
    // From–to, both ends included.
    t.window.SetRange(PlotWindow::Range::kFromTo, kNoon + 2 * 60000, kNoon + 4 * 60000);
    QCOMPARE(t.plot().traces()[0].series.size(), std::size_t(3));

    // Records without a date and time are left out, and the window says how many.
    // Two channels of one store lack the same record: it is counted once.
    t.model->wodStore.Open("no time here");
    t.window.ShowChannel(kBatteryVolt, true);
    t.window.SetRange(PlotWindow::Range::kAll);
    QCOMPARE(
        t.window.statusText(), QStringLiteral("1 record without a date and time is not plotted"));
}

void PlotWindowTest::exportsOpen()
{
    TestPlot t;
    t.window.SetRange(PlotWindow::Range::kFromTo, kNoon, kNoon + 9 * 60000);
    t.window.SetChannels({kBusVoltage, kLoadCurrent});
    // Only the readings in view go into the CSV file.
    t.plot().SetTimeView(static_cast<double>(kNoon + 60000), static_cast<double>(kNoon + 180000));
    QTemporaryDir folder;
    QStringList asked;
    t.window.SetSaveChooser(
        [&](QWidget*, const QString&, const QString& suggested, const QString&) {
            asked << suggested;
            return folder.filePath(suggested);
        });
    for (const char* name : {"PlotExportCsv", "PlotExportPng", "PlotExportSvg"})
        QTest::mouseClick(t.window.findChild<QPushButton*>(QLatin1String(name)), Qt::LeftButton);
    QCOMPARE(asked,
        QStringList({QStringLiteral("quillmoor_plot.csv"), QStringLiteral("quillmoor_plot.png"),
            QStringLiteral("quillmoor_plot.svg")}));

    const QStringList csv
        = QString::fromStdString(ReadFile(folder.filePath(QStringLiteral("quillmoor_plot.csv"))))
              .split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    QCOMPARE(csv.size(), 1 + 3 + 3);
    QCOMPARE(csv[0], QStringLiteral("time_utc,channel,caption,unit,value,store,station"));
    QCOMPARE(csv[1], QStringLiteral("2018-10-10T12:01:00Z,12,Bus Voltage,V,31.5,WOD,"));
    QCOMPARE(csv[6], QStringLiteral("2018-10-10T12:03:00Z,15,Load Current,A,0.5,WOD,"));

    const QImage png(folder.filePath(QStringLiteral("quillmoor_plot.png")));
    QCOMPARE(png.size(), t.plot().size());
    // The traces' colours are in the picture.
    bool blue = false;
    for (int y = 0; y < png.height() && !blue; ++y)
        for (int x = 0; x < png.width() && !blue; ++x)
            blue = png.pixelColor(x, y) == t.plot().traces()[0].colour;
    QVERIFY(blue);

    QSvgRenderer svg(folder.filePath(QStringLiteral("quillmoor_plot.svg")));
    QVERIFY(svg.isValid());
    QCOMPARE(svg.viewBox(), QRect(QPoint(0, 0), t.plot().size()));

    // A cancelled dialog writes nothing.
    t.window.SetSaveChooser(
        [](QWidget*, const QString&, const QString&, const QString&) { return QString(); });
    QTest::mouseClick(
        t.window.findChild<QPushButton*>(QStringLiteral("PlotExportCsv")), Qt::LeftButton);
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files).size(), 3);
}

void PlotWindowTest::exportFailuresAreSaid()
{
    TestPlot t;
    t.window.SetChannels({kBusVoltage});
    QTemporaryDir folder;
    const QString missing = folder.filePath(QStringLiteral("no/such/folder/plot.png"));
    QVERIFY(!t.window.ExportPng(missing));
    QVERIFY(t.window.statusText().startsWith(QStringLiteral("cannot save ") + missing));
    QVERIFY(!t.window.ExportCsv(folder.path())); // a folder
    QVERIFY(t.window.statusText().startsWith(QStringLiteral("cannot save")));
    // An existing file the user chose is replaced whole.
    const QString existing = folder.filePath(QStringLiteral("plot.svg"));
    QVERIFY(WriteFile(existing, std::string(100000, 'x')));
    QVERIFY(t.window.ExportSvg(existing));
    QVERIFY(ReadFile(existing).find('x' + std::string(10, 'x')) == std::string::npos);
    QVERIFY(QSvgRenderer(existing).isValid());

    // A symbolic link under the chosen name is replaced by the export; the file it points to,
    // outside the folder, keeps every byte.
    QTemporaryDir elsewhere;
    const QString outside = elsewhere.filePath(QStringLiteral("outside.txt"));
    QVERIFY(WriteFile(outside, "keep me"));
    for (const auto& [name, write] : {std::pair {"plot.csv", &PlotWindow::ExportCsv},
             std::pair {"plot.png", &PlotWindow::ExportPng},
             std::pair {"plot.svg", &PlotWindow::ExportSvg}}) {
        const QString link = folder.filePath(QLatin1String(name));
        QFile::remove(link);
        QVERIFY(QFile::link(outside, link));
        QVERIFY2((t.window.*write)(link), qPrintable(t.window.statusText()));
        QVERIFY2(!QFileInfo(link).isSymLink(), name);
        QVERIFY2(QFileInfo(link).size() > 0, name);
        QCOMPARE(ReadFile(outside), std::string("keep me"));
    }
}

void PlotWindowTest::aZoomedSvgHoldsOnlyWhatIsInView()
{
    // Readings beyond both edges of the time view and above and below the value view: an SVG
    // drawing keeps no clip, so the lines must stop at the plot's edges by themselves.
    TestPlot t;
    t.window.SetChannels({kBusVoltage});
    PlotWidget& plot = t.plot();
    plot.SetTimeView(
        static_cast<double>(kNoon + 2 * 60000), static_cast<double>(kNoon + 6 * 60000));
    plot.ZoomToBox(
        QRectF(QPointF(plot.XOf(static_cast<double>(kNoon + 3 * 60000)), plot.YOf(0, 33.2)),
            QPointF(plot.XOf(static_cast<double>(kNoon + 5 * 60000)), plot.YOf(0, 32.8))));
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("zoomed.svg"));
    QVERIFY(t.window.ExportSvg(path));
    QSvgRenderer svg(path);
    QVERIFY(svg.isValid());
    QImage drawn(plot.size(), QImage::Format_ARGB32);
    drawn.fill(Qt::white);
    QPainter painter(&drawn);
    svg.render(&painter, QRectF(QPointF(0, 0), QSizeF(plot.size())));
    painter.end();

    const QColor colour = plot.traces()[0].colour;
    const QRect area = plot.PlotArea().toAlignedRect();
    // The legend's swatches below the time axis have the trace's colour too.
    const std::vector<QRectF> legend = plot.LegendPlaces(QSizeF(plot.size()));
    int inside = 0;
    int outside = 0;
    for (int y = 0; y < drawn.height(); ++y) {
        for (int x = 0; x < drawn.width(); ++x) {
            if (drawn.pixelColor(x, y) != colour
                || std::any_of(legend.begin(), legend.end(),
                    [&](const QRectF& place) { return place.contains(x, y); }))
                continue;
            if (area.contains(x, y))
                ++inside;
            else if (!area.adjusted(-3, -3, 3, 3).contains(x, y))
                ++outside;
        }
    }
    QVERIFY(inside > 0);
    QCOMPARE(outside, 0);
}

void PlotWindowTest::openedFromTheMainWindow()
{
    TestWindow t;
    QTemporaryDir folder;
    const QString log = folder.filePath(QStringLiteral("pass.txt"));
    QVERIFY(WriteFile(log, WodLog({100, 200, 300})));
    t.window->OpenLogs({log});
    QVERIFY(t.window->plotWindow() == nullptr);

    t.Find<QAction>(QStringLiteral("MenuFilePlot"))->trigger();
    PlotWindow* plot = t.window->plotWindow();
    QVERIFY(plot != nullptr);
    QVERIFY(plot->isWindow() && plot->isVisible());
    // The history is read on the plot's own thread.
    QTRY_VERIFY(!plot->reading());
    // The channel the chart shows, and the record the scroll bar stands on.
    QCOMPARE(plot->channels(), std::vector<int> {0});
    QCOMPARE(plot->plot().traces()[0].series.size(), std::size_t(3));
    QCOMPARE(plot->plot().marker(), std::optional<std::int64_t>(kNoon));
    t.Find<QScrollBar>(QStringLiteral("HScroll1"))->setValue(3);
    QCOMPARE(plot->plot().marker(), std::optional<std::int64_t>(kNoon + 2 * 60000));

    // The button beside the chart shows the same window; new records reach it.
    t.window->ClearRecords();
    QTRY_COMPARE(plot->plot().traces()[0].series.size(), std::size_t(0));
    QTest::mouseClick(t.Find<QPushButton>(QStringLiteral("CommandPlot")), Qt::LeftButton);
    QCOMPARE(t.window->plotWindow(), plot);

    // It closes with the main window, rather than staying on screen while the history is
    // given the last records.
    t.window->close();
    QVERIFY(!plot->isVisible());
}

void PlotWindowTest::firstOpenChoosesRangeAndChannel_data()
{
    // Channels 0 and 12 have readings at noon (the pass), 13 only a day before it.
    QTest::addColumn<bool>("pass");
    QTest::addColumn<int>("selected");
    QTest::addColumn<std::vector<int>>("remembered");
    QTest::addColumn<bool>("thisPass");
    QTest::addColumn<std::vector<int>>("channels");
    QTest::newRow("selected in the pass")
        << true << 12 << std::vector<int> {} << true << std::vector<int> {12};
    QTest::newRow("selected only before the pass: all")
        << true << 13 << std::vector<int> {} << false << std::vector<int> {13};
    QTest::newRow("no pass in memory (after an import): all")
        << false << 12 << std::vector<int> {} << false << std::vector<int> {12};
    QTest::newRow("selected without readings: the first with")
        << true << 97 << std::vector<int> {} << true << std::vector<int> {0};
    QTest::newRow("remembered channels with readings first")
        << true << 0 << std::vector<int> {12, 97} << true << std::vector<int> {12};
    QTest::newRow("remembered channels without readings are left")
        << false << 13 << std::vector<int> {97} << false << std::vector<int> {13};
}

void PlotWindowTest::firstOpenChoosesRangeAndChannel()
{
    QFETCH(bool, pass);
    QFETCH(int, selected);
    QFETCH(std::vector<int>, remembered);
    QFETCH(bool, thisPass);
    QFETCH(std::vector<int>, channels);
    FakeSource source;
    source.readings[0] = {{kNoon, 1.0, 0, 0}};
    source.readings[12] = {{kNoon, 31.0, 0, 0}, {kNoon + 60000, 31.5, 0, 0}};
    source.readings[13] = {{kNoon - present::kMsPerDay, 30.0, 0, 0}};
    if (pass)
        source.pass = present::TimeSpan {kNoon, kNoon + 60000};
    const PlotOpening opening = ChoosePlotOpening(source, selected, remembered);
    QCOMPARE(opening.thisPass, thisPass);
    QCOMPARE(opening.channels, channels);

    // Nothing anywhere: no channel to open on.
    FakeSource empty;
    QVERIFY(ChoosePlotOpening(empty, selected).channels.empty());
}

void PlotWindowTest::opensOnTheImportedReadingsWithEditsAndAxisAgreeing()
{
    // The history holds a pass the window no longer has in memory, as after an import.
    TestWindow t;
    QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("quillmoor"),
        QStringLiteral("plot"))
        .clear();
    QTemporaryDir folder;
    const QString log = folder.filePath(QStringLiteral("pass.txt"));
    QVERIFY(WriteFile(log, WodLog({100, 200, 300})));
    t.window->OpenLogs({log});
    t.window->history().Flush();
    t.window->ClearRecords();
    t.window->ShowPlot();
    PlotWindow* plot = t.window->plotWindow();
    QVERIFY(plot);
    QTRY_VERIFY(!plot->reading());
    QCOMPARE(plot->range(), PlotWindow::Range::kAll);
    QCOMPARE(plot->channels(), std::vector<int> {0});
    QCOMPARE(plot->plot().traces()[0].series.size(), std::size_t(3));
    QVERIFY(plot->statusText().isEmpty() || !plot->statusText().contains(QStringLiteral("No")));
    // The edits show the span the time axis shows.
    const auto edit = [&](const char* name) {
        return plot->findChild<QDateTimeEdit*>(QLatin1String(name))->dateTime().toMSecsSinceEpoch();
    };
    QVERIFY(edit("PlotFrom") <= kNoon && edit("PlotFrom") > kNoon - 3600000);
    QCOMPARE(
        static_cast<double>(edit("PlotFrom")), std::floor(plot->plot().fromMs() / 1000.0) * 1000.0);
    QCOMPARE(static_cast<double>(edit("PlotTo")), std::ceil(plot->plot().toMs() / 1000.0) * 1000.0);
    plot->plot().ZoomTime(0.5, plot->plot().fromMs());
    QCOMPARE(static_cast<double>(edit("PlotTo")), std::ceil(plot->plot().toMs() / 1000.0) * 1000.0);
}

void PlotWindowTest::remembersChannelsRangeAxesAndSize()
{
    const QString folder = UseTemporarySettings();
    QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("quillmoor"),
        QStringLiteral("plot"))
        .clear();
    QVERIFY(PlotMemoryPath().startsWith(folder));
    QTemporaryDir logs;
    const QString log = logs.filePath(QStringLiteral("pass.txt"));
    QVERIFY(WriteFile(log, WodLog({100, 200, 300})));
    {
        TestWindow t;
        t.window->OpenLogs({log});
        t.window->ShowPlot();
        PlotWindow* plot = t.window->plotWindow();
        QTRY_VERIFY(!plot->reading());
        plot->SetChannels({kBusVoltage, kBatteryVolt});
        plot->SetRange(PlotWindow::Range::kFromTo, kNoon - 60000, kNoon + 5 * 60000);
        plot->plot().SetValueView(0, present::ValueSpan {-1.0, 2.0});
        plot->resize(900, 500);
        plot->close();
    }
    const PlotMemory memory = LoadPlotMemory();
    QCOMPARE(memory.channels, (std::vector<int> {kBusVoltage, kBatteryVolt}));
    QCOMPARE(memory.size, QSize(900, 500));

    TestWindow t;
    t.window->OpenLogs({log});
    t.window->ShowPlot();
    PlotWindow* plot = t.window->plotWindow();
    QTRY_VERIFY(!plot->reading());
    QCOMPARE(plot->channels(), (std::vector<int> {kBusVoltage, kBatteryVolt}));
    QCOMPARE(plot->range(), PlotWindow::Range::kFromTo);
    QCOMPARE(plot->plot().fromMs(), static_cast<double>(kNoon - 60000));
    QVERIFY(!plot->plot().valuesFollow(0));
    QCOMPARE(plot->plot().ValueView(0).high, 2.0);
    // The size kept, as far as the screen has room for it.
    QCOMPARE(plot->size(),
        QSize(900, 500).boundedTo(plot->screen()->availableGeometry().size() - kFrameAllowance));

    // A settings file that no longer reads is no view: the window opens on the readings.
    QSettings broken(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("quillmoor"),
        QStringLiteral("plot"));
    broken.setValue(
        QStringLiteral("plot/channels"), QStringList {QStringLiteral("x"), QStringLiteral("999")});
    broken.setValue(QStringLiteral("plot/range"), QStringLiteral("nine"));
    broken.sync();
    QVERIFY(LoadPlotMemory().channels.empty());
    QVERIFY(!LoadPlotMemory().range);
}

void PlotWindowTest::keysPanZoomAndReset()
{
    TestPlot t;
    t.window.SetChannels({kBusVoltage});
    t.window.SetRange(PlotWindow::Range::kFromTo, kNoon, kNoon + 9 * 60000);
    PlotWidget& plot = t.plot();
    const double from = plot.fromMs();
    const double width = plot.toMs() - plot.fromMs();
    QTest::keyClick(&plot, Qt::Key_Right);
    QVERIFY(plot.fromMs() > from);
    QCOMPARE(plot.toMs() - plot.fromMs(), width);
    QTest::keyClick(&plot, Qt::Key_Left);
    QTest::keyClick(&plot, Qt::Key_Left);
    QVERIFY(plot.fromMs() < from);
    QTest::keyClick(&plot, Qt::Key_Plus);
    QVERIFY(plot.toMs() - plot.fromMs() < width);
    QTest::keyClick(&plot, Qt::Key_Minus);
    QTest::keyClick(&plot, Qt::Key_Minus);
    QVERIFY(plot.toMs() - plot.fromMs() > width);
    QTest::keyClick(&plot, Qt::Key_Up);
    QVERIFY(!plot.valuesFollow(0));
    QTest::keyClick(&plot, Qt::Key_Home);
    QVERIFY(plot.valuesFollow(0));
    QVERIFY(plot.fromMs() <= static_cast<double>(kNoon));
    QVERIFY(plot.toMs() >= static_cast<double>(kNoon + 9 * 60000));
}

void PlotWindowTest::crosshairReadsEverySeries()
{
    TestPlot t;
    t.window.SetChannels({kBusVoltage, kLoadCurrent});
    t.window.SetRange(PlotWindow::Range::kFromTo, kNoon, kNoon + 9 * 60000);
    PlotWidget& plot = t.plot();
    const QString text = plot.CrosshairText(static_cast<double>(kNoon + 2 * 60000 + 10000));
    QVERIFY2(text.startsWith(QStringLiteral("2018-10-10 12:02:10")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("Bus Voltage: 32 V")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("Load Current: 0.5 A")), qPrintable(text));
    // Far from every reading, a series reads a dash.
    QVERIFY(plot.CrosshairText(static_cast<double>(kNoon + 12 * 3600000))
                .contains(QString::fromUtf8("Bus Voltage: \u2014")));
    // The pointer over the plot puts it under the plot.
    plot.HoverAt(
        QPointF(plot.XOf(static_cast<double>(kNoon + 3 * 60000)), plot.PlotArea().center().y()));
    QVERIFY2(t.window.crosshairText().contains(QStringLiteral("Bus Voltage: 32.5 V")),
        qPrintable(t.window.crosshairText()));
    // The legend lies outside the plot area.
    for (const QRectF& place : plot.LegendPlaces(QSizeF(plot.size())))
        QVERIFY(!place.intersects(plot.PlotArea()));
}

void PlotWindowTest::opensInsideASmallScreen()
{
    // 1920 x 1080 at scale 2: 960 x 540 device-independent pixels, less a panel.
    TestWindow t;
    QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("quillmoor"),
        QStringLiteral("plot"))
        .clear();
    auto* scrollBar = t.Find<QScrollBar>(QStringLiteral("HScroll1"));
    const QRect available(0, 0, 960, 510);
    PlotWindow* plot = CreatePlotWindow(t.window->history(), t.window->model(), t.window->panel(),
        *scrollBar, available, t.window.get());
    QVERIFY(plot->width() + kFrameAllowance.width() <= available.width());
    QVERIFY(plot->height() + kFrameAllowance.height() <= available.height());
    QVERIFY(available.contains(QRect(plot->pos(), plot->size() + kFrameAllowance)));
}

QTEST_MAIN(PlotWindowTest)
#include "plot_window_test.moc"
