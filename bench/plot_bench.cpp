// SPDX-License-Identifier: ISC
// The plot window's drawing, run by hand:
//   plot_bench redraw [POINTS] [RUNS]   one zoom and a full redraw of a plot of POINTS
//                                       readings, beside the same for 1000 readings
//   plot_bench show LOG                 the main window with LOG open and the plot window
//                                       showing three channels zoomed in, the pointer on a
//                                       reading, for a look or a screenshot (ends on close)
#include "bench_util.h"
#include "ui/application_setup.h"
#include "ui/main_window.h"
#include "ui/plot_widget.h"
#include "ui/plot_window.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

using namespace quillmoor;
using namespace quillmoor::ui;
using namespace quillmoor::bench;

namespace {

// A trace of `count` readings a second apart, a slow wave with noise and a pause now and then.
PlotWidget::Trace MadeTrace(std::size_t count)
{
    std::mt19937 random(11);
    std::normal_distribution<double> noise(0.0, 0.05);
    std::vector<present::PlotPoint> points;
    points.reserve(count);
    std::int64_t t = 1539172800000; // 2018-10-10 12:00 UTC
    for (std::size_t i = 0; i < count; ++i) {
        t += (i % 20000 == 19999) ? 3600000 : 1000;
        points.push_back(
            {t, 31.5 + 0.4 * std::sin(static_cast<double>(i) / 3000.0) + noise(random), 0, 0});
    }
    PlotWidget::Trace trace;
    trace.channel = 12;
    trace.colour = QColor(31, 119, 180);
    trace.title = QStringLiteral("Bus Voltage (V)");
    trace.unit = "V";
    trace.series = present::MakeSeries(std::move(points));
    return trace;
}

// The median time of a zoom (alternately in and out by a fifth around the middle) followed
// by a redraw of the whole widget into an image, as a wheel step makes the window do.
std::vector<double> ZoomAndRedraw(std::size_t count, int runs)
{
    PlotWidget plot;
    plot.resize(1200, 700);
    plot.SetTraces({MadeTrace(count)});
    plot.FitAll();
    QImage image(plot.size(), QImage::Format_ARGB32_Premultiplied);
    plot.render(&image); // the first drawing lays out fonts and caches
    std::vector<double> seconds;
    for (int run = 0; run < runs; ++run) {
        const double middle = (plot.fromMs() + plot.toMs()) / 2.0;
        const double start = Now();
        plot.ZoomTime(run % 2 == 0 ? 0.8 : 1.25, middle);
        plot.render(&image);
        seconds.push_back(Now() - start);
    }
    return seconds;
}

int Redraw(std::size_t points, int runs)
{
    const std::vector<double> small = ZoomAndRedraw(1000, runs);
    const std::vector<double> large = ZoomAndRedraw(points, runs);
    PrintTimings("zoom and redraw, 1000 readings", small);
    const std::string label = "zoom and redraw, " + std::to_string(points) + " readings";
    PrintTimings(label.c_str(), large);
    std::printf("ratio: %.2f\n", Median(large) / std::max(1e-9, Median(small)));
    return 0;
}

int Show(const QString& log)
{
    QTemporaryDir folder;
    // The window reads a copy, so that the log named is never touched.
    const QString copy = folder.filePath(QStringLiteral("pass.txt"));
    if (!QFile::copy(log, copy)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(log));
        return 1;
    }
    MainWindowOptions options;
    options.applicationFolder = folder.path();
    // A history of its own, which the plot reads: the user's is never written.
    options.historyPath = folder.filePath(QStringLiteral("history.sqlite")).toStdString();
    MainWindow window(std::move(options));
    window.show();
    window.OpenLogs({copy});
    window.ShowPlot();
    PlotWindow* plotWindow = window.plotWindow();
    plotWindow->move(40, 40);
    plotWindow->resize(1180, 700);
    plotWindow->SetChannels({12, 13, 15});
    // The main window on record 7, which the plot marks.
    if (auto* scrollBar = window.findChild<QScrollBar*>(QStringLiteral("HScroll1")))
        scrollBar->setValue(7);
    QTimer::singleShot(500, plotWindow, [plotWindow] {
        PlotWidget& plot = plotWindow->plot();
        plot.ZoomTime(0.6, (plot.fromMs() + plot.toMs()) / 2.0);
        const PlotWidget::Trace& trace = plot.traces().front();
        const std::size_t index = trace.series.size() / 2;
        plot.HoverAt(QPointF(plot.XOf(static_cast<double>(trace.series.utcMs[index])) + 2.0,
            plot.YOf(0, trace.series.values[index]) + 2.0));
        plotWindow->raise();
    });
    return QApplication::exec();
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    SetUpApplication(application);
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (mode == QLatin1String("redraw")) {
        const std::size_t points = argc > 2 ? std::stoul(argv[2]) : 1000000;
        const int runs = argc > 3 ? std::stoi(argv[3]) : 21;
        return Redraw(points, runs);
    }
    if (mode == QLatin1String("show") && argc > 2)
        return Show(QString::fromLocal8Bit(argv[2]));
    std::fprintf(stderr, "usage: plot_bench redraw [POINTS] [RUNS] | plot_bench show LOG\n");
    return 2;
}
