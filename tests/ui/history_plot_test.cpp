// SPDX-License-Identifier: ISC
// The plot window on the history: the whole mission in "All" and "Last 24 h", the pass in
// memory in "This pass", stations named, the query run on loads and never on paints, batches
// the window writes reaching the plot, and the records in memory when there is no history.
#include "history/history.h"
#include "history/history_db.h"
#include "present/plot_axes.h"
#include "ui/history_plot_source.h"
#include "ui/plot_reader.h"
#include "ui/plot_widget.h"
#include "ui/plot_window.h"
#include "window_fixture.h"

#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>
#include <atomic>
#include <condition_variable>
#include <mutex>

using namespace quillmoor;
using namespace quillmoor::testing;
using namespace quillmoor::ui;

namespace {

constexpr int kBusVoltage = 12; // WOD, V
const std::int64_t kNoon = present::UtcMs({2018, 10, 10, 12, 0, 0, 0});
constexpr std::int64_t kDay = present::kMsPerDay;

// `count` WOD records a minute apart from `startMs`, Bus Voltage `volts` + the minute.
std::vector<history::HistoryRecord> Pass(const std::string& source, const std::string& station,
    std::int64_t startMs, int count, double volts)
{
    std::vector<history::HistoryRecord> records;
    for (int i = 0; i < count; ++i) {
        history::HistoryRecord record;
        record.store = model::Store::kWod;
        record.utcMs = startMs + i * 60000;
        record.timestamp = present::FormatUtc(record.utcMs);
        record.source = source;
        record.station = station;
        record.key = static_cast<std::uint64_t>(record.utcMs) * 31 + source.size();
        record.values.assign(history::ChannelCount(model::Store::kWod), 0.0);
        record.values[kBusVoltage] = volts + i;
        records.push_back(std::move(record));
    }
    return records;
}

// A history of three passes: a month before, the day before and the day of the pass in memory,
// this last one received by a named station.
std::string MakeHistory(const QTemporaryDir& folder)
{
    const std::string path = folder.filePath(QStringLiteral("history.sqlite")).toStdString();
    std::string error;
    auto db = history::HistoryDb::Open(path, history::HistoryDb::Access::kReadWrite, &error);
    if (!db)
        qFatal("%s", error.c_str());
    for (const auto& records : {Pass("/logs/old.txt", "", kNoon - 30 * kDay, 4, 20.0),
             Pass("/logs/yesterday.txt", "", kNoon - kDay + 3600000, 3, 25.0),
             Pass("/logs/today.txt", "BG2BHC", kNoon, 5, 30.0)})
        if (!db->WriteBatch(records, nullptr, &error))
            qFatal("%s", error.c_str());
    return path;
}

// The pass of today as the main window holds it: two of its five records so far.
std::unique_ptr<model::Model> TodayInMemory()
{
    auto records = std::make_unique<model::Model>();
    for (int i = 0; i < 2; ++i) {
        records->wodStore.Open(present::FormatUtc(kNoon + i * 60000));
        records->wodStore.Current()->slots[kBusVoltage] = 30.0 + i;
    }
    return records;
}

// A plot source that passes everything on to another; a test's own source changes what it
// needs.
class ForwardingSource : public present::PlotSource {
public:
    explicit ForwardingSource(std::unique_ptr<present::PlotSource> inner)
        : inner_(std::move(inner))
    {
    }
    std::vector<present::PlotPoint> Load(int channel, std::int64_t from, std::int64_t to) override
    {
        return inner_->Load(channel, from, to);
    }
    std::optional<present::TimeSpan> Span() override { return inner_->Span(); }
    std::optional<present::TimeSpan> PassSpan() override { return inner_->PassSpan(); }
    std::string StationName(std::int32_t id) override { return inner_->StationName(id); }
    std::optional<std::int64_t> RecordTime(int channel, std::int64_t position) override
    {
        return inner_->RecordTime(channel, position);
    }

private:
    std::unique_ptr<present::PlotSource> inner_;
};

// Counts the loads a plot source answers, to tell loads from paints.
class CountingSource : public ForwardingSource {
public:
    using ForwardingSource::ForwardingSource;
    std::vector<present::PlotPoint> Load(int channel, std::int64_t from, std::int64_t to) override
    {
        ++*loads;
        return ForwardingSource::Load(channel, from, to);
    }
    std::shared_ptr<int> loads = std::make_shared<int>(0);
};

// A gate the history's loads pass only while it is open, or as many as it lets through, as a
// server slow to answer.
struct Gate {
    void Set(bool open) { Allow(open ? -1 : 0); }
    // Lets `loads` through (-1: every one).
    void Allow(int loads)
    {
        {
            const std::lock_guard lock(mutex);
            permits = loads;
        }
        opened.notify_all();
    }
    void Pass()
    {
        std::unique_lock lock(mutex);
        ++waiting;
        opened.wait(lock, [this] { return permits != 0; });
        if (permits > 0)
            --permits;
        --waiting;
        ++passed;
    }
    int Waiting()
    {
        const std::lock_guard lock(mutex);
        return waiting;
    }
    int Passed()
    {
        const std::lock_guard lock(mutex);
        return passed;
    }

    std::mutex mutex;
    std::condition_variable opened;
    int permits = 0;
    int waiting = 0;
    int passed = 0;
    std::atomic<bool> gone {false}; // the source was let go
};

// A history source whose loads wait at a gate.
class GatedSource : public ForwardingSource {
public:
    GatedSource(std::shared_ptr<Gate> gate, std::unique_ptr<present::PlotSource> inner)
        : ForwardingSource(std::move(inner))
        , gate_(std::move(gate))
    {
    }
    ~GatedSource() override { gate_->gone = true; }
    std::vector<present::PlotPoint> Load(int channel, std::int64_t from, std::int64_t to) override
    {
        gate_->Pass();
        return ForwardingSource::Load(channel, from, to);
    }

private:
    std::shared_ptr<Gate> gate_;
};

// A history whose loads fail, as one whose span needs more memory than there is.
class FailingSource : public present::PlotSource {
public:
    std::vector<present::PlotPoint> Load(int, std::int64_t, std::int64_t) override
    {
        throw std::bad_alloc();
    }
    std::optional<present::TimeSpan> Span() override
    {
        return present::TimeSpan {kNoon, kNoon + kDay};
    }
    std::optional<present::TimeSpan> PassSpan() override { return std::nullopt; }
    std::string StationName(std::int32_t) override { return {}; }
    std::optional<std::int64_t> RecordTime(int, std::int64_t) override { return std::nullopt; }
};

std::size_t Points(PlotWindow& window)
{
    return window.plot().traces().at(0).series.size();
}

} // namespace

class HistoryPlotTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { SetUpTestApplication(); }
    void theRangesSpanTheMissionAndThisPassTheRecordsInMemory();
    void theHistoryIsQueriedOnLoadsNeverOnPaints();
    void theRecordsInMemoryServeWhenThereIsNoHistory();
    void theWindowsPlotFollowsWhatItsHistoryCommits();
    void recordsAtTheirReadTimeAreCounted();
    void aSlowHistoryLeavesThePlotLiveAndShowsTheNewestRequest();
    void aLoadThatFailsOnTheReadersThreadIsSaid();
};

void HistoryPlotTest::theRangesSpanTheMissionAndThisPassTheRecordsInMemory()
{
    QTemporaryDir folder;
    const std::string path = MakeHistory(folder);
    const std::unique_ptr<model::Model> memory = TodayInMemory();
    ChosenPlotSource chosen = ChoosePlotSource(path, "", *memory);
    QVERIFY(chosen.history);
    QCOMPARE(chosen.origin, "Readings of every pass, from the history " + path);
    PlotWindow window(std::move(chosen.source));
    window.resize(1100, 650);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.SetChannels({kBusVoltage});

    // This pass: the span of the two records in memory, read from the history.
    QCOMPARE(Points(window), std::size_t(2));
    window.SetRange(PlotWindow::Range::kAll);
    QCOMPARE(Points(window), std::size_t(4 + 3 + 5));
    QCOMPARE(window.plot().traces()[0].series.utcMs.front(), kNoon - 30 * kDay);
    // The day up to the newest reading held: yesterday's pass and today's.
    window.SetRange(PlotWindow::Range::kLast24Hours);
    QCOMPARE(Points(window), std::size_t(3 + 5));
    window.SetRange(PlotWindow::Range::kFromTo, kNoon - 31 * kDay, kNoon - 29 * kDay);
    QCOMPARE(Points(window), std::size_t(4));
    QCOMPARE(window.plot().traces()[0].series.values.back(), 23.0);

    // The main window's record is marked; the readout names the station of today's pass.
    window.SetRange(PlotWindow::Range::kAll);
    window.SetCurrentRecord(2);
    QCOMPARE(window.plot().marker(), std::optional<std::int64_t>(kNoon + 60000));
    window.plot().SetTimeView(static_cast<double>(kNoon), static_cast<double>(kNoon + 300000));
    const present::PlotSeries& series = window.plot().traces()[0].series;
    const std::size_t last = series.size() - 1;
    const QString readout
        = window.plot().ReadoutAt({window.plot().XOf(static_cast<double>(series.utcMs[last])),
            window.plot().YOf(0, series.values[last])});
    QVERIFY2(readout.endsWith(QStringLiteral("BG2BHC")), qPrintable(readout));
    QVERIFY(readout.contains(QStringLiteral("34.00 V")));
}

void HistoryPlotTest::theHistoryIsQueriedOnLoadsNeverOnPaints()
{
    QTemporaryDir folder;
    const std::string path = MakeHistory(folder);
    const std::unique_ptr<model::Model> memory = TodayInMemory();
    auto counting = std::make_unique<CountingSource>(ChoosePlotSource(path, "", *memory).source);
    const std::shared_ptr<int> loads = counting->loads;
    PlotWindow window(std::move(counting));
    window.resize(1100, 650);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.SetChannels({kBusVoltage});
    window.SetRange(PlotWindow::Range::kAll);
    const int loaded = *loads;
    QVERIFY(loaded > 0);

    // Paints, a zoom, the hover readout and an export draw what was loaded.
    PlotWidget& plot = window.plot();
    for (int i = 0; i < 3; ++i) {
        plot.repaint();
        (void)plot.grab();
    }
    const QPointF middle = plot.PlotArea().center();
    QWheelEvent wheel(middle, plot.mapToGlobal(middle), QPoint(), QPoint(0, 120), Qt::NoButton,
        Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&plot, &wheel);
    plot.repaint();
    plot.HoverAt(middle);
    (void)plot.RenderImage(plot.size());
    QCoreApplication::processEvents();
    QCOMPARE(*loads, loaded);

    // A reload (new records) and a range change query again, once per channel.
    window.Reload();
    QCOMPARE(*loads, loaded + 1);
    window.SetRange(PlotWindow::Range::kLast24Hours);
    QCOMPARE(*loads, loaded + 2);
}

void HistoryPlotTest::theRecordsInMemoryServeWhenThereIsNoHistory()
{
    QTemporaryDir folder;
    const std::unique_ptr<model::Model> memory = TodayInMemory();
    const std::string notADatabase = folder.filePath(QStringLiteral("notes.txt")).toStdString();
    QVERIFY(WriteFile(QString::fromStdString(notADatabase), std::string(5000, 'n')));
    struct Case {
        std::string path;
        std::string refusal;
        std::string origin;
    };
    const Case cases[] = {
        {"", "", "Readings of the records in memory (no history kept)"},
        {"", "No history: /h.sqlite is locked by another program",
            "Readings of the records in memory only. No history: /h.sqlite is locked by another "
            "program"},
        {notADatabase, "",
            "Readings of the records in memory only. The history cannot be read: " + notADatabase
                + " is not a Quillmoor history (not an SQLite database)"},
        {folder.filePath(QStringLiteral("missing.sqlite")).toStdString(), "",
            "Readings of the records in memory only. The history cannot be read: there is no "
            "history at "
                + folder.filePath(QStringLiteral("missing.sqlite")).toStdString()},
    };
    for (const Case& c : cases) {
        ChosenPlotSource chosen = ChoosePlotSource(c.path, c.refusal, *memory);
        QVERIFY(!chosen.history);
        QCOMPARE(chosen.origin, c.origin);
        QCOMPARE(chosen.source->Load(kBusVoltage, kNoon, kNoon + kDay).size(), std::size_t(2));
    }
    // The window may not write a history it can read (another user's): the plot reads it.
    {
        const std::string shared = MakeHistory(folder);
        const std::string refusal = "No history: " + shared + " cannot be written (read-only)";
        ChosenPlotSource chosen = ChoosePlotSource(shared, refusal, *memory);
        QVERIFY(chosen.history);
        QCOMPARE(chosen.origin,
            "Readings of every pass, from the history " + shared
                + ", read only: what the window reads is not kept there. " + refusal);
    }
    // The file that is no history is left as it was, and nothing was made in its place.
    QCOMPARE(ReadFile(QString::fromStdString(notADatabase)), std::string(5000, 'n'));
    QVERIFY(!QFile::exists(folder.filePath(QStringLiteral("missing.sqlite"))));

    // The window run with --no-history says so in its plot window.
    QTemporaryDir applicationFolder;
    ui::MainWindowOptions options;
    options.applicationFolder = applicationFolder.path();
    options.noHistory = true;
    options.chooseLogs = [](QWidget*) { return std::nullopt; };
    options.availableScreen = QRect(0, 0, 1920, 1040);
    ui::MainWindow window(std::move(options));
    window.ShowPlot();
    QCOMPARE(window.plotWindow()->originText(),
        QStringLiteral("Readings of the records in memory (no history kept)"));
}

void HistoryPlotTest::theWindowsPlotFollowsWhatItsHistoryCommits()
{
    TestWindow t;
    QTemporaryDir folder;
    const QString first = folder.filePath(QStringLiteral("first.txt"));
    QVERIFY(WriteFile(first, WodLog({100, 200, 300})));
    t.window->OpenLogs({first});
    t.window->ShowPlot();
    PlotWindow* plot = t.window->plotWindow();
    // Opened and read on the plot's own thread.
    QTRY_VERIFY(!plot->reading());
    QVERIFY(plot->originText().startsWith(QStringLiteral("Readings of every pass")));
    // What was read before the plot opened is in it from the start.
    QCOMPARE(plot->channels(), std::vector<int> {0});
    QCOMPARE(Points(*plot), std::size_t(3));
    t.Find<QScrollBar>(QStringLiteral("HScroll1"))->setValue(3);
    QCOMPARE(plot->plot().marker(), std::optional<std::int64_t>(kNoon + 2 * 60000));

    // The records cleared from memory stay in the history: "All" still shows them, and the
    // next log's records arrive once the writer has committed them.
    t.window->ClearRecords();
    plot->SetRange(PlotWindow::Range::kAll);
    QTRY_VERIFY(!plot->reading());
    QCOMPARE(Points(*plot), std::size_t(3));
    const QString second = folder.filePath(QStringLiteral("second.txt"));
    QVERIFY(WriteFile(second, WodLog({400, 500, 600, 700, 800, 900})));
    t.window->OpenLogs({second});
    QTRY_COMPARE(Points(*plot), std::size_t(3 + 6));
}

void HistoryPlotTest::recordsAtTheirReadTimeAreCounted()
{
    QTemporaryDir folder;
    const std::string path = MakeHistory(folder);
    {
        // A receiver log without time stamps, read a day after the pass: its records stand at
        // the time they were read. A beacon of such a log counts with the beacon channels only.
        std::vector<history::HistoryRecord> read
            = Pass("/logs/undated.txt", "", kNoon + kDay, 3, 40.0);
        history::HistoryRecord beacon;
        beacon.store = model::Store::kBeacon;
        beacon.utcMs = kNoon + kDay;
        beacon.timestamp = "12:00";
        beacon.source = "/logs/undated.txt";
        beacon.key = 99;
        beacon.values.assign(history::ChannelCount(model::Store::kBeacon), 1.0);
        read.push_back(beacon);
        for (history::HistoryRecord& record : read) {
            record.readTime = true;
            record.timestamp.clear();
        }
        std::string error;
        auto db = history::HistoryDb::Open(path, history::HistoryDb::Access::kReadWrite, &error);
        QVERIFY2(db && db->WriteBatch(read, nullptr, &error), error.c_str());
    }
    const std::unique_ptr<model::Model> memory = TodayInMemory();
    PlotWindow window(ChoosePlotSource(path, "", *memory).source);
    window.resize(1100, 650);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.SetChannels({kBusVoltage, 13});
    window.SetRange(PlotWindow::Range::kAll);
    // Two channels of one store: its records are counted once.
    QCOMPARE(window.statusText(),
        QStringLiteral("3 records without a receive time are placed at the time they were read"));
    QCOMPARE(Points(window), std::size_t(4 + 3 + 5 + 3));
    window.SetChannels({kBusVoltage, 13, 147});
    QCOMPARE(window.statusText(),
        QStringLiteral("4 records without a receive time are placed at the time they were read"));
    {
        // One more such record committed: the count follows.
        std::vector<history::HistoryRecord> more
            = Pass("/logs/undated-2.txt", "", kNoon + 2 * kDay, 1, 50.0);
        more.front().readTime = true;
        std::string error;
        auto db = history::HistoryDb::Open(path, history::HistoryDb::Access::kReadWrite, &error);
        QVERIFY2(db && db->WriteBatch(more, nullptr, &error), error.c_str());
    }
    window.SourceChanged();
    QTRY_COMPARE(window.statusText(),
        QStringLiteral("5 records without a receive time are placed at the time they were read"));
    // A range without them says nothing.
    window.SetRange(PlotWindow::Range::kFromTo, kNoon - 31 * kDay, kNoon + 3600000);
    QCOMPARE(window.statusText(), QString());
    window.SetChannels({147});
    window.SetRange(PlotWindow::Range::kFromTo, kNoon + kDay - 60000, kNoon + kDay + 60000);
    QCOMPARE(window.statusText(),
        QStringLiteral("1 record without a receive time is placed at the time it was read"));
}

void HistoryPlotTest::aSlowHistoryLeavesThePlotLiveAndShowsTheNewestRequest()
{
    QTemporaryDir folder;
    const std::string path = MakeHistory(folder);
    const std::unique_ptr<model::Model> memory = TodayInMemory();
    const auto gate = std::make_shared<Gate>();
    auto window = std::make_unique<PlotWindow>(std::make_unique<present::ModelPlotSource>(*memory),
        std::make_unique<ThreadPlotReader>([path, gate]() -> std::unique_ptr<present::PlotSource> {
            std::string error;
            return std::make_unique<GatedSource>(gate,
                HistoryOnlySource(
                    history::OpenHistory(path, history::HistoryDb::Access::kReadOnly, &error)));
        }));
    const QString reading = QString::fromUtf8("Reading the history\u2026");

    // A load waits at the gate: the window goes on, says it reads, and takes newer requests.
    window->SetChannels({kBusVoltage});
    QTRY_COMPARE(gate->Waiting(), 1);
    QVERIFY(window->reading());
    QCOMPARE(window->statusText(), reading);
    window->SetRange(PlotWindow::Range::kAll);
    window->SetRange(PlotWindow::Range::kFromTo, kNoon - 31 * kDay, kNoon - 29 * kDay);
    QCoreApplication::processEvents();
    QVERIFY(window->plot().traces().empty());
    QVERIFY(window->reading());

    // Once the history answers, the newest request is shown; the one between is never read.
    gate->Set(true);
    QTRY_VERIFY(!window->reading());
    QCOMPARE(window->range(), PlotWindow::Range::kFromTo);
    QCOMPARE(Points(*window), std::size_t(4));
    QCOMPARE(window->plot().traces()[0].series.values.back(), 23.0);
    QCOMPARE(gate->Passed(), 2);
    QVERIFY(window->statusText() != reading);

    // The stations the readings name came with them: the readout names today's.
    window->SetRange(PlotWindow::Range::kAll);
    QTRY_COMPARE(Points(*window), std::size_t(4 + 3 + 5));
    window->resize(1100, 650);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    window->plot().SetTimeView(static_cast<double>(kNoon), static_cast<double>(kNoon + 300000));
    const present::PlotSeries& series = window->plot().traces()[0].series;
    const std::size_t last = series.size() - 1;
    const QString readout
        = window->plot().ReadoutAt({window->plot().XOf(static_cast<double>(series.utcMs[last])),
            window->plot().YOf(0, series.values[last])});
    QVERIFY2(readout.endsWith(QStringLiteral("BG2BHC")), qPrintable(readout));

    // A reload (new records committed) behind a load of the same view does not hold that
    // load's readings back: a history slower than the batches still shows them.
    gate->Set(false);
    window->SetRange(PlotWindow::Range::kFromTo, kNoon - 31 * kDay, kNoon - 29 * kDay);
    QTRY_COMPARE(gate->Waiting(), 1);
    window->Reload();
    gate->Allow(1);
    QTRY_COMPARE(Points(*window), std::size_t(4));
    QTRY_COMPARE(gate->Waiting(), 1);
    QVERIFY(window->reading());
    // Another view asked for meanwhile: what the load before it read is not shown.
    window->SetRange(PlotWindow::Range::kAll);
    gate->Allow(1);
    QTRY_COMPARE(gate->Waiting(), 1);
    QCoreApplication::processEvents();
    QCOMPARE(Points(*window), std::size_t(4));
    gate->Set(true);
    QTRY_VERIFY(!window->reading());
    QCOMPARE(Points(*window), std::size_t(4 + 3 + 5));

    // Closed while a load waits: the window goes at once; the history is let go on the
    // reader's thread once it has answered.
    gate->Set(false);
    window->Reload();
    QTRY_COMPARE(gate->Waiting(), 1);
    window.reset();
    QVERIFY(!gate->gone);
    gate->Set(true);
    QTRY_VERIFY(gate->gone);
}

void HistoryPlotTest::aLoadThatFailsOnTheReadersThreadIsSaid()
{
    const std::unique_ptr<model::Model> memory = TodayInMemory();
    PlotWindow window(std::make_unique<present::ModelPlotSource>(*memory),
        std::make_unique<ThreadPlotReader>([] { return std::make_unique<FailingSource>(); }));
    window.SetChannels({kBusVoltage});
    window.SetRange(PlotWindow::Range::kAll);
    QTRY_VERIFY(!window.reading());
    QVERIFY2(window.statusText().startsWith(QStringLiteral("The readings could not be read: ")),
        qPrintable(window.statusText()));
    // The window goes on: the next request is read as any other.
    window.SetRange(PlotWindow::Range::kFromTo, kNoon, kNoon + 60000);
    QTRY_VERIFY(!window.reading());
    QVERIFY(window.statusText().startsWith(QStringLiteral("The readings could not be read: ")));
}

QTEST_MAIN(HistoryPlotTest)
#include "history_plot_test.moc"
