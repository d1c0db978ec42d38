// SPDX-License-Identifier: ISC
// Following a log in the window, measured (run by hand, bench/follow.sh):
//   latency  append one WOD block, time until the panel's counter shows it; median of 20
//   idle     CPU time of the window while it follows a log that does not grow, over 10 s
//   pass     a receiver log (SOURCE, made by tools/loggen) appended at a steady rate for
//            SECONDS; resident memory and the hexdump text's size every tenth of the run
//
//   follow_bench latency|idle
//   follow_bench pass SOURCE SECONDS
#include "bench_util.h"
#include "model/model.h"
#include "ui/application_setup.h"
#include "ui/follow_controller.h"
#include "ui/main_window.h"
#include "ui/widget_window_port.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

using namespace quillmoor;

namespace {

double CpuSeconds()
{
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

long RssKb()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

// Runs the window's event loop for a while, sleeping whenever nothing happens.
void RunEvents(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

std::string WodBlock(int value)
{
    return "**** DSLWP WOD\nseconds_since_epoch = " + std::to_string(value) + "\nv_bus = 2048\n";
}

int Latency(ui::MainWindow& window, const std::string& path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    window.FollowLog(QString::fromStdString(path));
    RunEvents(300);
    auto* counter = window.findChild<QLineEdit*>(QStringLiteral("Text2"));
    std::vector<double> seconds;
    for (int i = 1; i <= 20; ++i) {
        const std::string block = WodBlock(i);
        const QString expected = QStringLiteral("#%1 / %1").arg(i);
        const double start = bench::Now();
        if (::write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size()))
            return 1;
        while (counter->text() != expected && bench::Now() - start < 5)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        seconds.push_back(bench::Now() - start);
        RunEvents(250); // appends a quarter of a second apart, as a receiver writes blocks
    }
    ::close(fd);
    bench::PrintTimings("append to panel", seconds);
    return 0;
}

int Idle(ui::MainWindow& window, const std::string& path)
{
    std::ofstream(path) << WodBlock(1);
    window.FollowLog(QString::fromStdString(path));
    RunEvents(1000);
    const double cpu = CpuSeconds();
    const double start = bench::Now();
    RunEvents(10000);
    const double used = CpuSeconds() - cpu;
    const double wall = bench::Now() - start;
    std::printf(
        "idle following: %.3f s CPU over %.1f s = %.2f %%\n", used, wall, 100.0 * used / wall);
    return 0;
}

int Pass(ui::MainWindow& window, const std::string& path, const std::string& source, double seconds)
{
    std::ifstream in(source, std::ios::binary);
    const std::string log {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (log.empty()) {
        std::fprintf(stderr, "cannot read %s\n", source.c_str());
        return 1;
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    window.FollowLog(QString::fromStdString(path));
    auto* hexdump = window.findChild<QPlainTextEdit*>(QStringLiteral("Text6"));
    const double start = bench::Now();
    const double cpu = CpuSeconds();
    std::size_t written = 0;
    int reported = -1;
    std::printf("%8s %10s %10s %12s %10s\n", "seconds", "MB", "RSS kB", "hexdump ch", "wod");
    while (written < log.size()) {
        const double elapsed = bench::Now() - start;
        const std::size_t due = std::min(log.size(),
            static_cast<std::size_t>(static_cast<double>(log.size()) * elapsed / seconds));
        if (due > written) {
            // Pieces of any size, as a pipe through tee hands them over.
            if (::write(fd, log.data() + written, due - written) < 0)
                return 1;
            written = due;
        }
        const int tenth = static_cast<int>(10 * elapsed / seconds);
        if (tenth != reported) {
            reported = tenth;
            // The box's document as a user who watches the Hexdump tab has it.
            window.port().FlushHexdump();
            std::printf("%8.1f %10.1f %10ld %12lld %10llu\n", elapsed, written / 1e6, RssKb(),
                static_cast<long long>(hexdump->document()->characterCount()),
                static_cast<unsigned long long>(window.model().wodCount()));
            std::fflush(stdout);
        }
        RunEvents(20);
    }
    RunEvents(500);
    const double wall = bench::Now() - start;
    std::printf("%8.1f %10.1f %10ld %12lld %10llu\n", wall, written / 1e6, RssKb(),
        static_cast<long long>(hexdump->document()->characterCount()),
        static_cast<unsigned long long>(window.model().wodCount()));
    std::printf("pass: %.1f MB in %.1f s, CPU %.1f %%, peak RSS %ld kB; status: %s\n",
        written / 1e6, wall, 100.0 * (CpuSeconds() - cpu) / wall, bench::PeakRssKb(),
        window.follow().statusText().toLocal8Bit().constData());
    ::close(fd);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    ui::SetUpApplication(application);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: follow_bench latency|idle | pass SOURCE SECONDS\n");
        return 2;
    }
    QTemporaryDir folder;
    ui::MainWindowOptions options;
    options.applicationFolder = folder.path();
    options.noHistory = true;
    ui::MainWindow window(std::move(options));
    window.show();
    const std::string path = QDir(folder.path()).filePath(QStringLiteral("pass.txt")).toStdString();
    if (args[1] == QLatin1String("latency"))
        return Latency(window, path);
    if (args[1] == QLatin1String("idle"))
        return Idle(window, path);
    if (args[1] == QLatin1String("pass") && args.size() >= 4)
        return Pass(window, path, args[2].toStdString(), args[3].toDouble());
    std::fprintf(stderr, "usage: follow_bench latency|idle | pass SOURCE SECONDS\n");
    return 2;
}
