// SPDX-License-Identifier: ISC
// Measures the window's real work on Qt's offscreen platform, each beside its reference in
// the same run, and prints medians and ratios:
//   window_bench open LOG CLI [RUNS] [--lf]   open command vs `quillmoor-cli dump LOG`
//   window_bench paste [RUNS]                 1000 pasted beacon lines vs decoding them alone
//   window_bench keystroke [KEYS]             one key typed into a box of 1000 beacon lines
//   window_bench startup [RUNS]               start-up probe vs a bare window with one label
//   window_bench memory LOG                   peak resident memory after opening LOG
//   window_bench gaps LOG [CLOSE_MS]          longest time without events while LOG opens
//   window_bench spawn RUNS COMMAND...        wall time and peak memory of a command
#include "beacon/beacon_decoder.h"
#include "bench_util.h"
#include "present/headless_window.h"
#include "ui/application_setup.h"
#include "ui/main_window.h"
#include "ui/widget_window_port.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace quillmoor;
using namespace quillmoor::bench;

namespace {

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* widget)
        : QObject(widget)
    {
        widget->installEventFilter(this);
    }
    int count() const { return count_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            ++count_;
            if (debug_) {
                const QRect r = static_cast<QPaintEvent*>(event)->rect();
                std::fprintf(
                    stderr, "paint %d: %d,%d %dx%d\n", count_, r.x(), r.y(), r.width(), r.height());
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    int count_ = 0;
    bool debug_ = qEnvironmentVariableIsSet("QUILLMOOR_BENCH_DEBUG");
};

// Processes events until `done` holds and nothing is left to do at once.
void ProcessUntil(const std::function<bool()>& done)
{
    QTimer wake;
    wake.start(20);
    const double deadline = Now() + 120.0;
    while (!done() && Now() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    QCoreApplication::processEvents();
}

// A main window with its own application folder, shown and idle, whose file dialog answers
// with `logs`.
struct BenchWindow {
    explicit BenchWindow(const QStringList& logs = {}, int tab = 0)
    {
        ui::MainWindowOptions options;
        options.applicationFolder = folder.path();
        // QUILLMOOR_BENCH_HISTORY=1 keeps a history (in the bench's own folder), to measure
        // what writing it costs; without it the window keeps none.
        if (qEnvironmentVariableIsSet("QUILLMOOR_BENCH_HISTORY"))
            options.historyPath = folder.filePath(QStringLiteral("history.sqlite")).toStdString();
        else
            options.noHistory = true;
        options.chooseLogs = [logs](QWidget*) -> std::optional<QStringList> {
            if (logs.isEmpty())
                return std::nullopt;
            return logs;
        };
        window = std::make_unique<ui::MainWindow>(std::move(options));
        window->findChild<QTabWidget*>(QStringLiteral("SSTab1"))->setCurrentIndex(tab);
        chart = new PaintCounter(window->findChild<QWidget*>(QStringLiteral("MSChart1")));
        beaconBox = window->findChild<QPlainTextEdit*>(QStringLiteral("Text5"));
        window->show();
        ProcessUntil([this] { return chart->count() > 0; });
    }

    // Runs `action` and waits until the chart has been painted after it (not inlined, so a
    // profiler can collect just this).
    [[gnu::noinline]] double Time(const std::function<void()>& action)
    {
        const int before = chart->count();
        const double start = Now();
        action();
        ProcessUntil([&] { return chart->count() > before; });
        return Now() - start;
    }

    QTemporaryDir folder;
    std::unique_ptr<ui::MainWindow> window;
    PaintCounter* chart = nullptr;
    QPlainTextEdit* beaconBox = nullptr;
};

// `count` beacon lines as the decoder program prints them, joined by LF as the box shows them.
QString BeaconLines(int count)
{
    std::mt19937 random(7);
    const auto uniform
        = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    static constexpr char kPayload[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    QString text;
    for (int i = 0; i < count; ++i) {
        const int minute = (12 * 60 + i) % (24 * 60);
        char payload[9];
        for (int k = 0; k < 8; ++k)
            payload[k] = kPayload[uniform(0, 35)];
        payload[8] = '\0';
        char line[96];
        std::snprintf(line, sizeof line, "%02d%02d %d %d %.1f %d %d BJ1SN%s\n", minute / 60,
            minute % 60, uniform(1, 15), uniform(-25, -5), uniform(-10, 10) / 10.0,
            uniform(200, 300), uniform(1, 3), payload);
        text += QString::fromLatin1(line);
    }
    return text;
}

std::string ExecutableFolder()
{
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
}

int Open(const QString& log, const std::string& cli, int runs, bool lfOnly)
{
    std::vector<double> cliTimes, windowTimes, boxTimes;
    QTemporaryDir work;
    const QString copy = work.filePath(QStringLiteral("night.txt"));
    for (int run = 0; run < runs; ++run) {
        const ChildRun child = RunChild({cli, "dump", log.toStdString()});
        if (!child.ok)
            return 1;
        cliTimes.push_back(child.seconds);

        // An LF-only log is rewritten by the open command, so each run opens a fresh copy.
        QString opened = log;
        if (lfOnly) {
            QFile::remove(copy);
            QFile::copy(log, copy);
            opened = copy;
        }
        BenchWindow bench({opened});
        windowTimes.push_back(bench.Time([&] { bench.window->OpenTextFile(); }));
        // The frames wait for the Hexdump tab; showing it writes them into the box.
        const double shown = bench::Now();
        bench.window->port().FlushHexdump();
        boxTimes.push_back(bench::Now() - shown);
        if (bench.window->model().wodCount() == 0) {
            std::fprintf(stderr, "the window read no WOD block from %s\n", qPrintable(opened));
            return 1;
        }
    }
    PrintTimings("quillmoor-cli dump", cliTimes);
    PrintTimings(lfOnly ? "window open (LF-only log, rewritten)" : "window open", windowTimes);
    std::printf(
        "ratio open / dump: %.2f (target <= 1.5)\n", Median(windowTimes) / Median(cliTimes));
    PrintTimings("then the Hexdump tab shown (frames written into the box)", boxTimes);
    return 0;
}

// Opens `log` in the window while a timer asks for the event loop every 5 ms, and prints how
// long the window went without handling events (the longest gap, and how many gaps passed
// 50 ms). With `closeAfterMs` the window is closed that long after the open began, and the
// time until the open command gave up is printed as well.
int Gaps(const QString& log, int closeAfterMs)
{
    BenchWindow bench({log});
    double last = Now();
    double longest = 0;
    int over50 = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const double now = Now();
        longest = std::max(longest, now - last);
        over50 += now - last > 0.050 ? 1 : 0;
        last = now;
    });
    tick.start(5);
    double closedAt = 0;
    QTimer close;
    close.setSingleShot(true);
    QObject::connect(&close, &QTimer::timeout, [&] {
        closedAt = Now();
        bench.window->close();
    });
    if (closeAfterMs > 0)
        close.start(closeAfterMs);
    const double start = Now();
    last = start;
    bench.window->OpenTextFile();
    const double end = Now();
    longest = std::max(longest, end - last);
    std::printf("open: %.2f s, longest time without events: %.0f ms, gaps over 50 ms: %d\n",
        end - start, longest * 1000, over50);
    if (closeAfterMs > 0) {
        if (closedAt > 0)
            std::printf("closed after %d ms; the open ended %.0f ms later\n", closeAfterMs,
                (end - closedAt) * 1000);
        else
            std::printf("the open ended before the close (%d ms)\n", closeAfterMs);
    }
    return 0;
}

int Paste(int runs)
{
    const QString text = BeaconLines(1000);
    const std::string decoderText = beacon::BeaconBoxText(text.toStdString());
    std::vector<double> alone, window;
    for (int run = 0; run < runs; ++run) {
        model::Model model;
        present::HeadlessWindow headless(model);
        const double start = Now();
        beacon::DecodeBeaconText(decoderText, model, headless);
        alone.push_back(Now() - start);

        BenchWindow bench({}, 3);
        QGuiApplication::clipboard()->setText(text);
        window.push_back(bench.Time([&] { bench.beaconBox->paste(); }));
        if (bench.window->model().beaconCount() != 1000) {
            std::fprintf(stderr, "the paste gave %llu beacon records\n",
                static_cast<unsigned long long>(bench.window->model().beaconCount()));
            return 1;
        }
    }
    PrintTimings("DecodeBeaconText without a window", alone);
    PrintTimings("paste into the beacon box", window);
    std::printf("ratio paste / decode: %.2f (target <= 5); paste %s 100 ms\n",
        Median(window) / Median(alone), Median(window) < 0.1 ? "under" : "NOT under");
    return 0;
}

int Keystroke(int keys)
{
    BenchWindow bench({}, 3);
    bench.beaconBox->setFocus();
    QGuiApplication::clipboard()->setText(BeaconLines(1000));
    bench.Time([&] { bench.beaconBox->paste(); });
    std::vector<double> times;
    for (int key = 0; key < keys; ++key) {
        times.push_back(bench.Time([&] {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
            QApplication::sendEvent(bench.beaconBox, &press);
            QApplication::sendEvent(bench.beaconBox, &release);
        }));
    }
    double total = 0.0;
    for (const double t : times)
        total += t;
    PrintTimings("keystroke into 1000 beacon lines", times);
    std::printf("mean %.1f ms per keystroke over %d (target < 50 ms); beaconCount %llu\n",
        total / keys * 1000.0, keys,
        static_cast<unsigned long long>(bench.window->model().beaconCount()));
    return 0;
}

int Startup(int runs)
{
    const std::string folder = ExecutableFolder();
    std::vector<double> bare, window;
    for (int run = 0; run < runs; ++run) {
        const ChildRun b = RunChild({folder + "/startup_bare"}, true);
        const ChildRun w = RunChild({folder + "/startup_window"}, true);
        if (!b.ok || !w.ok)
            return 1;
        bare.push_back(b.seconds);
        window.push_back(w.seconds);
    }
    PrintTimings("bare window with one label", bare);
    PrintTimings("main window", window);
    std::printf("ratio start-up / bare: %.2f (target <= 3)\n", Median(window) / Median(bare));
    return 0;
}

int Memory(const QString& log)
{
    BenchWindow bench({log});
    const long before = PeakRssKb();
    bench.Time([&] { bench.window->OpenTextFile(); });
    // With the box's document built, as when the Hexdump tab has been looked at.
    bench.window->port().FlushHexdump();
    const long peak = PeakRssKb();
    auto* hexdump = bench.window->findChild<QPlainTextEdit*>(QStringLiteral("Text6"));
    const double hexdumpMb
        = static_cast<double>(hexdump->document()->characterCount()) / (1024.0 * 1024.0);
    std::printf("window peak memory: %.1f MB before the open, %.1f MB after it; hexdump text "
                "%.1f MB (target < 150 MB + hexdump)\n",
        before / 1024.0, peak / 1024.0, hexdumpMb);
    return 0;
}

int Spawn(int runs, const std::vector<std::string>& command)
{
    std::vector<double> times;
    long peak = 0;
    for (int run = 0; run < runs; ++run) {
        const ChildRun child = RunChild(command);
        if (!child.ok)
            return 1;
        times.push_back(child.seconds);
        peak = std::max(peak, child.peakKb);
    }
    std::printf("%.4f %ld\n", Median(times), peak);
    return 0;
}

int Usage()
{
    std::fprintf(stderr,
        "usage: window_bench open LOG CLI [RUNS] [--lf] | paste [RUNS] | keystroke [KEYS]\n"
        "       | startup [RUNS] | memory LOG | gaps LOG [CLOSE_MS] | spawn RUNS COMMAND...\n");
    return 2;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc < 2)
        return Usage();
    const std::string mode = argv[1];
    const auto number = [&](int index, int fallback) {
        const int value = index < argc ? std::atoi(argv[index]) : 0;
        return value > 0 ? value : fallback;
    };
    if (mode == "spawn" && argc > 3)
        return Spawn(number(2, 1), std::vector<std::string>(argv + 3, argv + argc));
    // The start-up probes inherit the platform too.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (mode == "startup")
        return Startup(number(2, 7));

    QApplication application(argc, argv);
    ui::SetUpApplication(application);
    if (mode == "gaps" && argc > 2)
        return Gaps(QString::fromLocal8Bit(argv[2]), argc > 3 ? std::atoi(argv[3]) : 0);
    if (mode == "open" && argc > 3) {
        const bool lfOnly = std::string(argv[argc - 1]) == "--lf";
        return Open(QString::fromLocal8Bit(argv[2]), argv[3], number(4, 5), lfOnly);
    }
    if (mode == "paste")
        return Paste(number(2, 7));
    if (mode == "keystroke")
        return Keystroke(number(2, 20));
    if (mode == "memory" && argc > 2)
        return Memory(QString::fromLocal8Bit(argv[2]));
    return Usage();
}
