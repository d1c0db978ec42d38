// SPDX-License-Identifier: ISC
#include "ui/plot_window.h"

#include "model/catalogue.h"
#include "present/plot_axes.h"
#include "present/plot_text.h"
#include "ui/plot_widget.h"
#include "ui/saved_file.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QIODevice>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <set>

namespace quillmoor::ui {

namespace {

// What the plot leaves out of its time axis, and what it places at a time that is no receive
// time: records without a date and time, and records whose source gave no receive time,
// which stand at the time the program read them. "" when there are none.
QString LeftOutText(std::size_t undated, std::size_t atReadTime)
{
    // For example, undated 3 and atReadTime 0 give "3 records without a date and time are not
    // plotted".
    QStringList parts;
    if (undated > 0)
        parts << (undated == 1
                ? QStringLiteral("1 record without a date and time is not plotted")
                : QStringLiteral("%1 records without a date and time are not plotted")
                      .arg(undated));
    if (atReadTime > 0)
        parts << (atReadTime == 1
                ? QStringLiteral("1 record without a receive time is placed at the time it "
                                 "was read")
                : QStringLiteral("%1 records without a receive time are placed at the time "
                                 "they were read")
                      .arg(atReadTime));
    return parts.join(QStringLiteral("; "));
}

// Colours that stay apart from each other on white, given to channels in turn.
const std::array<QColor, 10> kTraceColours = {QColor(31, 119, 180), QColor(214, 39, 40),
    QColor(44, 160, 44), QColor(255, 127, 14), QColor(148, 103, 189), QColor(140, 86, 75),
    QColor(227, 119, 194), QColor(23, 190, 207), QColor(188, 189, 34), QColor(127, 127, 127)};

// Channel items carry their number under this role. Group items do not, which is how OnItemChanged
// tells the two apart.
constexpr int kChannelRole = Qt::UserRole + 1;
// The reload timer is single-shot and restarted by each SourceChanged, so a burst of changes
// within 200 ms causes one reload.
constexpr int kReloadDelayMs = 200;

// This hint shows in the readout label whenever the plot reports an empty readout.
const QString kPointerHint = QStringLiteral(
    "Wheel: zoom time \u00b7 Ctrl+wheel: zoom values \u00b7 drag: pan \u00b7 Shift+drag or "
    "right drag: zoom into a box \u00b7 double click or Home: Reset \u00b7 arrows: pan \u00b7 "
    "+/\u2212: zoom");

QString FromUtf8(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string UnitOf(int channel)
{
    // The catalogue is indexed by the channel number itself, so the channel must be a valid index
    // into it.
    return std::string(model::Catalogue()[static_cast<std::size_t>(channel)].unit);
}

QString UnitName(const std::string& unit)
{
    return unit.empty() ? QStringLiteral("no unit") : FromUtf8(unit);
}

QString DefaultSaveChooser(
    QWidget* parent, const QString& caption, const QString& suggestedName, const QString& filter)
{
    // The dialog opens in the home directory with the suggested name and returns an empty string
    // when cancelled.
    return QFileDialog::getSaveFileName(
        parent, caption, QDir::home().filePath(suggestedName), filter);
}

QDateTime UtcDateTime(std::int64_t ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

// Settle compares the status text with this string, so it clears only its own message and not an
// error.
const QString kReadingText = QString::fromUtf8("Reading the history\u2026");

} // namespace

// Without a reader, the window reads its source in place, on its own thread.
PlotWindow::PlotWindow(std::unique_ptr<present::PlotSource> source, QWidget* parent)
    : PlotWindow(std::move(source), nullptr, parent)
{
}

PlotWindow::PlotWindow(std::unique_ptr<present::PlotSource> memory,
    std::unique_ptr<PlotReader> reader, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , source_(std::move(memory))
    , reader_(reader ? std::move(reader) : std::make_unique<InlinePlotReader>(*source_))
    , chooseSave_(DefaultSaveChooser)
{
    setObjectName(QStringLiteral("PlotWindow"));
    setWindowTitle(QStringLiteral("Quillmoor Plot"));

    auto* splitter = new QSplitter(Qt::Horizontal, this);
    auto* left = new QWidget(splitter);
    BuildChannelList(left);

    auto* right = new QWidget(splitter);
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(4, 0, 0, 0);
    auto* bar = new QHBoxLayout;
    bar->addWidget(new QLabel(QStringLiteral("Range"), right));
    rangeBox_ = new QComboBox(right);
    rangeBox_->setObjectName(QStringLiteral("PlotRange"));
    rangeBox_->addItems({QStringLiteral("This pass"), QStringLiteral("Last 24 h"),
        QStringLiteral("All"), QString::fromUtf8("From\u2013to")});
    bar->addWidget(rangeBox_);
    fromEdit_ = new QDateTimeEdit(right);
    toEdit_ = new QDateTimeEdit(right);
    for (QDateTimeEdit* edit : {fromEdit_, toEdit_}) {
        edit->setTimeSpec(Qt::UTC);
        edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        edit->setToolTip(QStringLiteral("UTC"));
        connect(edit, &QDateTimeEdit::editingFinished, this, &PlotWindow::OnFromToEdited);
    }
    fromEdit_->setObjectName(QStringLiteral("PlotFrom"));
    toEdit_->setObjectName(QStringLiteral("PlotTo"));
    bar->addWidget(fromEdit_);
    bar->addWidget(new QLabel(QString::fromUtf8("\u2013"), right));
    bar->addWidget(toEdit_);
    bar->addWidget(new QLabel(QStringLiteral("UTC"), right));
    bar->addStretch(1);
    // The slot is generic, so lambdas and members both fit. Returning the button lets each caller
    // set its tooltip.
    const auto addButton = [&](const QString& text, const char* name, auto slot) {
        auto* button = new QPushButton(text, right);
        button->setObjectName(QLatin1String(name));
        connect(button, &QPushButton::clicked, this, slot);
        bar->addWidget(button);
        return button;
    };
    addButton(QStringLiteral("Reset"), "PlotReset", [this] {
        plot_->FitAll();
    })->setToolTip(QStringLiteral("Fit every reading in the range"));
    addButton(QString::fromUtf8("CSV\u2026"), "PlotExportCsv", [this] {
        Export(QStringLiteral("Export Visible Data as CSV"), QStringLiteral("quillmoor_plot.csv"),
            QStringLiteral("CSV files (*.csv)"), &PlotWindow::ExportCsv);
    })->setToolTip(QStringLiteral("Save the readings in view as CSV"));
    addButton(QString::fromUtf8("PNG\u2026"), "PlotExportPng", [this] {
        Export(QStringLiteral("Export Plot as PNG"), QStringLiteral("quillmoor_plot.png"),
            QStringLiteral("PNG images (*.png)"), &PlotWindow::ExportPng);
    })->setToolTip(QStringLiteral("Save the plot as a PNG picture"));
    addButton(QString::fromUtf8("SVG\u2026"), "PlotExportSvg", [this] {
        Export(QStringLiteral("Export Plot as SVG"), QStringLiteral("quillmoor_plot.svg"),
            QStringLiteral("SVG drawings (*.svg)"), &PlotWindow::ExportSvg);
    })->setToolTip(QStringLiteral("Save the plot as an SVG drawing"));
    rightLayout->addLayout(bar);

    plot_ = new PlotWidget(right);
    plot_->setObjectName(QStringLiteral("Plot"));
    // Names come through StationName, which with a threaded reader answers only from names already
    // delivered.
    plot_->SetStationNamer([this](std::int32_t id) { return StationName(id); });
    rightLayout->addWidget(plot_, 1);
    readout_ = new QLabel(kPointerHint, right);
    readout_->setObjectName(QStringLiteral("PlotReadout"));
    readout_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    rightLayout->addWidget(readout_);
    crosshair_ = new QLabel(right);
    crosshair_->setObjectName(QStringLiteral("PlotCrosshair"));
    crosshair_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    crosshair_->setWordWrap(true);
    crosshair_->setToolTip(QStringLiteral("Every channel's reading at the pointer's time"));
    rightLayout->addWidget(crosshair_);
    connect(plot_, &PlotWidget::crosshairChanged, crosshair_, &QLabel::setText);
    // Any zoom, pan or fit rewrites the from and to edits to match the view.
    connect(plot_, &PlotWidget::viewChanged, this, &PlotWindow::SyncEdits);
    status_ = new QLabel(right);
    status_->setObjectName(QStringLiteral("PlotStatus"));
    rightLayout->addWidget(status_);
    origin_ = new QLabel(right);
    origin_->setObjectName(QStringLiteral("PlotOrigin"));
    origin_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A server's refusal is a long sentence: it wraps rather than widening the plot's side.
    origin_->setWordWrap(true);
    origin_->hide();
    rightLayout->addWidget(origin_);
    connect(plot_, &PlotWidget::readoutChanged, this,
        [this](const QString& text) { readout_->setText(text.isEmpty() ? kPointerHint : text); });

    splitter->addWidget(left);
    splitter->addWidget(right);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({250, 900});
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addWidget(splitter);
    resize(1180, 680);

    reloadTimer_ = new QTimer(this);
    // The timer is single-shot, so it fires once per burst and Reload runs only after the changes
    // stop.
    reloadTimer_->setSingleShot(true);
    reloadTimer_->setInterval(kReloadDelayMs);
    connect(reloadTimer_, &QTimer::timeout, this, &PlotWindow::Reload);
    connect(rangeBox_, &QComboBox::activated, this, &PlotWindow::OnRangePicked);
    // The first load runs with no channels, and it fits once readings arrive.
    SetRange(Range::kThisPass);
}

PlotWindow::~PlotWindow()
{
    // hideEvent already saved when the window was hidden, so this only covers a window destroyed
    // while still shown.
    if (remembered_ && isVisible())
        SavePlotMemory(Memory());
}

void PlotWindow::BuildChannelList(QWidget* parent)
{
    auto* layout = new QVBoxLayout(parent);
    layout->setContentsMargins(0, 0, 4, 0);
    layout->addWidget(new QLabel(QStringLiteral("Channels"), parent));
    filter_ = new QLineEdit(parent);
    filter_->setObjectName(QStringLiteral("PlotFilter"));
    filter_->setPlaceholderText(QStringLiteral("Filter"));
    filter_->setClearButtonEnabled(true);
    layout->addWidget(filter_);
    channelList_ = new QTreeWidget(parent);
    channelList_->setObjectName(QStringLiteral("PlotChannels"));
    channelList_->setHeaderHidden(true);
    channelList_->setRootIsDecorated(true);
    layout->addWidget(channelList_, 1);

    // One group per tab of the main window, the Eb/N0 reading in its own.
    std::array<QTreeWidgetItem*, 5> groups {};
    // One group per tab caption, with slot 4 kept for the Eb/N0 group.
    for (std::size_t tab = 0; tab < model::kChannelTabCaptions.size(); ++tab) {
        const std::string_view caption = model::kChannelTabCaptions[tab];
        groups[tab] = new QTreeWidgetItem(channelList_,
            {QString::fromLatin1(caption.data(), static_cast<qsizetype>(caption.size()))});
    }
    groups[4] = new QTreeWidgetItem(channelList_, {QStringLiteral("Eb/N0")});
    for (const model::Channel& channel : model::Catalogue()) {
        QTreeWidgetItem* group
            = groups[channel.tab >= 0 ? static_cast<std::size_t>(channel.tab) : 4];
        // The item text starts with the channel number, so the filter matches numbers as well as
        // titles.
        auto* item = new QTreeWidgetItem(group,
            {QStringLiteral("%1  %2")
                    .arg(channel.number)
                    .arg(FromUtf8(present::ChannelTitle(channel.number)))});
        item->setData(0, kChannelRole, channel.number);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        item->setCheckState(0, Qt::Unchecked);
    }
    // Groups are only enabled: they have no check box and cannot be selected.
    for (QTreeWidgetItem* group : groups)
        group->setFlags(Qt::ItemIsEnabled);
    channelList_->expandAll();
    connect(channelList_, &QTreeWidget::itemChanged, this, &PlotWindow::OnItemChanged);
    connect(filter_, &QLineEdit::textChanged, this, &PlotWindow::OnFilterChanged);
}

void PlotWindow::OnItemChanged(QTreeWidgetItem* item, int)
{
    // Changes made by ShowChannel's own resync are ignored, as are group items, which have no
    // channel role.
    if (updatingList_ || !item->data(0, kChannelRole).isValid())
        return;
    ShowChannel(item->data(0, kChannelRole).toInt(), item->checkState(0) == Qt::Checked);
}

void PlotWindow::OnFilterChanged(const QString& text)
{
    for (int g = 0; g < channelList_->topLevelItemCount(); ++g) {
        QTreeWidgetItem* group = channelList_->topLevelItem(g);
        bool any = false;
        for (int i = 0; i < group->childCount(); ++i) {
            QTreeWidgetItem* item = group->child(i);
            // Matching is a case-insensitive substring test, and an empty filter shows everything.
            // A group with no matching child is hidden.
            const bool shown = text.isEmpty() || item->text(0).contains(text, Qt::CaseInsensitive);
            item->setHidden(!shown);
            any = any || shown;
        }
        group->setHidden(!any);
    }
}

QColor PlotWindow::FreeColour() const
{
    for (const QColor& colour : kTraceColours) {
        if (std::find(colours_.begin(), colours_.end(), colour) == colours_.end())
            return colour;
    }
    // Once all ten colours are in use, colours repeat by count. For example, with 12 traces the
    // next colour is palette entry 2.
    return kTraceColours[colours_.size() % kTraceColours.size()];
}

bool PlotWindow::ShowChannel(int channel, bool shown)
{
    // A channel outside the catalogue is refused without touching the list.
    if (channel < 0 || channel >= model::kChannelCount)
        return false;
    const auto found = std::find(channels_.begin(), channels_.end(), channel);
    bool plotted = found != channels_.end();
    bool refused = false;
    if (shown && !plotted) {
        std::set<std::string> units;
        for (const int other : channels_)
            units.insert(UnitOf(other));
        // At most two units may be plotted. With channels in two units, a third unit is refused,
        // but another channel in either of those units is accepted.
        if (units.size() >= 2 && units.count(UnitOf(channel)) == 0) {
            ShowStatus(QStringLiteral("Two units are plotted already (%1, %2): remove the "
                                      "channels of one before adding one in %3")
                           .arg(UnitName(*units.begin()), UnitName(*units.rbegin()),
                               UnitName(UnitOf(channel))),
                true);
            refused = true;
        } else {
            colours_.push_back(FreeColour());
            channels_.push_back(channel);
            plotted = true;
        }
    } else if (!shown && plotted) {
        // colours_ and channels_ are parallel, so both are erased at the same index.
        colours_.erase(colours_.begin() + (found - channels_.begin()));
        channels_.erase(found);
        plotted = false;
    }

    // The list shows what is plotted, in the trace's colour.
    updatingList_ = true;
    for (int g = 0; g < channelList_->topLevelItemCount(); ++g) {
        QTreeWidgetItem* group = channelList_->topLevelItem(g);
        for (int i = 0; i < group->childCount(); ++i) {
            QTreeWidgetItem* item = group->child(i);
            const auto at = std::find(
                channels_.begin(), channels_.end(), item->data(0, kChannelRole).toInt());
            item->setCheckState(0, at != channels_.end() ? Qt::Checked : Qt::Unchecked);
            item->setData(0, Qt::DecorationRole,
                at != channels_.end()
                    ? QVariant(colours_[static_cast<std::size_t>(at - channels_.begin())])
                    : QVariant());
        }
    }
    updatingList_ = false;
    if (refused)
        return false;

    // The view is refitted only while it is still the one last loaded, or for one channel at most,
    // so a user's zoom survives adding a channel. Calls that change nothing still reload.
    const bool whole = plot_->fromMs() == loadedFromMs_ && plot_->toMs() == loadedToMs_;
    LoadTraces(whole || channels_.size() <= 1);
    return plotted;
}

void PlotWindow::SetChannels(const std::vector<int>& channels)
{
    // The loop iterates over a copy, because ShowChannel erases from channels_.
    for (const int channel : std::vector<int>(channels_))
        ShowChannel(channel, false);
    // The order given sets the colours and puts the first channel's unit on the left axis. Each
    // call loads, but superseded loads are skipped by generation.
    for (const int channel : channels)
        ShowChannel(channel, true);
    // The list shows the first channel plotted: a beacon channel sits far down its list.
    if (channels_.empty())
        return;
    for (int g = 0; g < channelList_->topLevelItemCount(); ++g) {
        QTreeWidgetItem* group = channelList_->topLevelItem(g);
        for (int i = 0; i < group->childCount(); ++i) {
            if (group->child(i)->data(0, kChannelRole).toInt() == channels_.front()) {
                channelList_->scrollToItem(group->child(i));
                return;
            }
        }
    }
}

void PlotWindow::SetRange(Range range, std::int64_t fromMs, std::int64_t toMs)
{
    range_ = range;
    // The combo's item order must match the Range values.
    rangeBox_->setCurrentIndex(static_cast<int>(range));
    if (range == Range::kFromTo) {
        // Only from-to keeps the given instants, ordered. Other ranges ignore them.
        fromToFromMs_ = std::min(fromMs, toMs);
        fromToToMs_ = std::max(fromMs, toMs);
    }
    LoadTraces(true);
}

void PlotWindow::OnRangePicked(int index)
{
    // The combo index is cast straight to Range.
    const Range range = static_cast<Range>(index);
    if (range == Range::kFromTo) {
        // From the span in view, which the edits may then change.
        SetRange(range, static_cast<std::int64_t>(plot_->fromMs()),
            static_cast<std::int64_t>(plot_->toMs()));
    } else {
        SetRange(range);
    }
}

void PlotWindow::OnFromToEdited()
{
    const std::int64_t from = fromEdit_->dateTime().toMSecsSinceEpoch();
    const std::int64_t to = toEdit_->dateTime().toMSecsSinceEpoch();
    // editingFinished also fires when focus leaves an unchanged edit, so an identical range is not
    // reloaded.
    if (range_ == Range::kFromTo && from == fromToFromMs_ && to == fromToToMs_)
        return;
    SetRange(Range::kFromTo, from, to);
}

void PlotWindow::ReadSourceHere()
{
    // The deliveries of the reader before go with it.
    reader_ = std::make_unique<InlinePlotReader>(*source_);
    underWay_ = 0;
    stationNames_.clear();
    LoadTraces(true);
}

void PlotWindow::Post(PlotReader::Task task)
{
    // The count goes up before posting, so reading() is true until the delivery runs Told.
    ++underWay_;
    if (reader_->threaded()) {
        ShowStatus(kReadingText);
        plot_->SetReading(true);
    }
    // The task runs where the reader reads; only its delivery touches the window.
    reader_->Post(
        [this, task = std::move(task)](present::PlotSource* source) -> PlotReader::Delivery {
            PlotReader::Delivery delivery;
            try {
                // An exception becomes a delivery that shows the error, so the window keeps
                // working.
                delivery = task(source);
            } catch (const std::exception& error) {
                // A span too large for the memory there is: the window says so and goes on.
                delivery = [this, why = QString::fromLocal8Bit(error.what())] {
                    ShowStatus(QStringLiteral("The readings could not be read: %1").arg(why), true);
                };
            }
            // Every task returns a delivery that calls Told, even a skipped one, so the count
            // always comes back down.
            return [this, delivery = std::move(delivery)] {
                if (delivery)
                    delivery();
                Told();
            };
        });
}

void PlotWindow::BeginWaiting()
{
    // This is a second count, for waits outside Post, which Settle also waits for.
    ++waiting_;
    if (reader_->threaded()) {
        ShowStatus(kReadingText);
        plot_->SetReading(true);
    }
}

void PlotWindow::EndWaiting()
{
    // The count never drops below zero, even for an unmatched EndWaiting.
    if (waiting_ > 0)
        --waiting_;
    Settle();
}

void PlotWindow::Told()
{
    if (underWay_ > 0)
        --underWay_;
    Settle();
}

void PlotWindow::Settle()
{
    if (reading())
        return;
    plot_->SetReading(false);
    if (status_->text() == kReadingText)
        ShowStatus(QString());
    std::vector<std::function<void()>> then;
    // Swapping the queue out first means a callback that calls WhenRead, or starts a read, queues
    // into a fresh list rather than the one being run.
    then.swap(whenRead_);
    for (const std::function<void()>& run : then)
        run();
}

void PlotWindow::WhenRead(std::function<void()> then)
{
    // The callback runs at once when nothing is being read; otherwise it waits for Settle.
    if (!reading())
        then();
    else
        whenRead_.push_back(std::move(then));
}

std::string PlotWindow::StationName(std::int32_t stationId)
{
    // An inline reader asks the source on this thread. A threaded one answers only from names
    // delivered with readings, and an unknown id gives an empty name.
    if (!reader_->threaded())
        return source_->StationName(stationId);
    const auto known = stationNames_.find(stationId);
    return known != stationNames_.end() ? known->second : std::string();
}

void PlotWindow::LoadTraces(bool fit)
{
    // The flag only sets here, so a fit asked for by a superseded load is still done by whichever
    // result is shown next.
    fitPending_ = fitPending_ || fit;
    PlotRequest request;
    request.range = range_;
    request.fromTo = {fromToFromMs_, fromToToMs_};
    if (range_ == Range::kThisPass)
        request.pass = source_->PassSpan();
    request.channels = channels_;
    // Names are asked for only when StationName cannot ask the source directly.
    request.stationNames = reader_->threaded();
    // Each load takes a new generation, and the task holds its own pointer to the counter to
    // compare against.
    const std::uint64_t generation = ++*newest_;
    Post([this, generation, request = std::move(request), newest = newest_](
             present::PlotSource* source) -> PlotReader::Delivery {
        // A request that a newer one follows is not read: the newer one is.
        if (!source || newest->load() != generation)
            return {};
        return [this, generation, request, readings = ReadPlot(*source, request)]() mutable {
            ShowReadings(generation, request, std::move(readings));
        };
    });
}

void PlotWindow::ShowReadings(
    std::uint64_t generation, const PlotRequest& request, PlotReadings readings)
{
    // What a request read is shown when none asked for another view since: a reload that new
    // records asked for behind it comes later, and a history slower than the records come
    // would otherwise never be shown.
    const bool sameView = request.range == range_ && request.channels == channels_
        && (range_ != Range::kFromTo
            || (request.fromTo.fromMs == fromToFromMs_ && request.fromTo.toMs == fromToToMs_));
    // A result read for a different number of channels is never shown, because readings.points is
    // indexed like channels_.
    if ((generation != newest_->load() && !sameView) || readings.points.size() != channels_.size())
        return;
    const std::optional<present::TimeSpan>& span = readings.span;
    fromEdit_->setEnabled(true);
    toEdit_->setEnabled(true);
    if (span) {
        // The blockers stop these setDateTime calls from firing OnFromToEdited and switching to a
        // from-to range.
        const QSignalBlocker blockFrom(fromEdit_);
        const QSignalBlocker blockTo(toEdit_);
        fromEdit_->setDateTime(UtcDateTime(span->fromMs));
        toEdit_->setDateTime(UtcDateTime(span->toMs));
    }
    for (auto& [id, name] : readings.stationNames)
        stationNames_[id] = std::move(name);

    // The first channel's unit goes on the left axis, the other unit on the right.
    const std::string leftUnit = channels_.empty() ? std::string() : UnitOf(channels_.front());
    std::vector<PlotWidget::Trace> traces;
    for (std::size_t i = 0; i < channels_.size(); ++i) {
        PlotWidget::Trace trace;
        trace.channel = channels_[i];
        trace.colour = colours_[i];
        trace.title = FromUtf8(present::ChannelTitle(trace.channel));
        trace.unit = UnitOf(trace.channel);
        // Under the two-unit rule, every other unit is the single right-hand unit.
        trace.axis = trace.unit == leftUnit ? 0 : 1;
        trace.limits = limits_.Of(trace.channel);
        // Without a span, traces keep empty series but still appear, with their colours, in the
        // legend.
        if (span)
            trace.series = present::MakeSeries(std::move(readings.points[i]));
        traces.push_back(std::move(trace));
    }
    plot_->SetTraces(std::move(traces));

    if (!span)
        ShowStatus(QStringLiteral("No records with a date and time to plot yet"));
    else
        ShowStatus(LeftOutText(readings.undated, readings.atReadTime));

    if (fitPending_) {
        fitPending_ = false;
        // From-to and last 24 h show exactly the span read. Other ranges fit to the readings
        // themselves.
        if (span && (range_ == Range::kFromTo || range_ == Range::kLast24Hours))
            plot_->SetTimeView(static_cast<double>(span->fromMs), static_cast<double>(span->toMs));
        else
            plot_->FitAll();
        // The fitted view is remembered so that ShowChannel and Reload can tell whether the user
        // has since zoomed or panned.
        loadedFromMs_ = plot_->fromMs();
        loadedToMs_ = plot_->toMs();
    }
    SyncEdits();
    UpdateMarker();
}

void PlotWindow::Reload()
{
    reloadPending_ = false;
    // New records refit only an untouched view; a user's zoom is kept.
    const bool whole = plot_->fromMs() == loadedFromMs_ && plot_->toMs() == loadedToMs_;
    LoadTraces(whole);
}

void PlotWindow::SourceChanged()
{
    if (!isVisible()) {
        // A hidden window defers the reload until showEvent.
        reloadPending_ = true;
        return;
    }
    reloadTimer_->start();
}

void PlotWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Reload clears reloadPending_, so one show reloads once.
    if (reloadPending_)
        Reload();
}

void PlotWindow::SetCurrentRecord(int position)
{
    currentPosition_ = position;
    UpdateMarker();
}

void PlotWindow::UpdateMarker()
{
    // The record of the first channel's store at the main window's position.
    plot_->SetMarker(channels_.empty() ? std::nullopt
                                       : source_->RecordTime(channels_.front(), currentPosition_));
}

void PlotWindow::Export(const QString& caption, const QString& suggested, const QString& filter,
    bool (PlotWindow::*write)(const QString&))
{
    // With no chooser, or a cancelled dialog, nothing is written. The writer's result shows only
    // in the status line.
    const QString path = chooseSave_ ? chooseSave_(this, caption, suggested, filter) : QString();
    if (!path.isEmpty())
        (this->*write)(path);
}

bool PlotWindow::ExportCsv(const QString& path)
{
    std::vector<present::CsvTrace> traces;
    for (const PlotWidget::Trace& trace : plot_->traces())
        traces.push_back({trace.channel, &trace.series});
    const std::string text = present::VisibleCsv(traces, plot_->fromMs(), plot_->toMs(),
        [this](std::int32_t id) { return id != 0 ? StationName(id) : std::string(); });
    return Saved(path,
        SaveReplacing(
            path,
            [&text](QIODevice& device) {
                // Success requires every byte to be written.
                return device.write(text.data(), static_cast<qint64>(text.size()))
                    == static_cast<qint64>(text.size());
            },
            QStringLiteral("the readings could not be written")));
}

bool PlotWindow::ExportPng(const QString& path)
{
    // A hidden plot has no real size, so its size hint is used instead.
    const QSize size = plot_->isVisible() ? plot_->size() : plot_->sizeHint();
    const QImage image = plot_->RenderImage(size);
    return Saved(path,
        SaveReplacing(
            path, [&image](QIODevice& device) { return image.save(&device, "PNG"); },
            QStringLiteral("the picture could not be encoded")));
}

bool PlotWindow::ExportSvg(const QString& path)
{
    const QSize size = plot_->isVisible() ? plot_->size() : plot_->sizeHint();
    return Saved(path,
        SaveReplacing(
            path,
            [&](QIODevice& device) {
                return plot_->WriteSvg(&device, size, QStringLiteral("Quillmoor plot"));
            },
            QStringLiteral("the drawing could not be written")));
}

bool PlotWindow::Saved(const QString& path, const QString& failure)
{
    // SaveReplacing reports success as an empty failure text.
    if (failure.isEmpty())
        ShowStatus(QStringLiteral("%1 saved").arg(path));
    else
        ShowStatus(QStringLiteral("cannot save %1: %2").arg(path, failure), true);
    return failure.isEmpty();
}

void PlotWindow::ShowStatus(const QString& text, bool failure)
{
    status_->setText(text);
    // An ordinary message resets the style, so an earlier error's red does not linger.
    status_->setStyleSheet(
        failure ? QStringLiteral("color: rgb(190, 30, 30); font-weight: bold;") : QString());
}

void PlotWindow::SyncEdits()
{
    const QSignalBlocker blockFrom(fromEdit_);
    const QSignalBlocker blockTo(toEdit_);
    // The edits hold whole seconds: from is floored and to is ceiled, so they enclose the view.
    // For example, 1500.4 becomes 1000 and 2000.2 becomes 3000.
    fromEdit_->setDateTime(
        UtcDateTime(static_cast<std::int64_t>(std::floor(plot_->fromMs() / 1000.0) * 1000.0)));
    toEdit_->setDateTime(
        UtcDateTime(static_cast<std::int64_t>(std::ceil(plot_->toMs() / 1000.0) * 1000.0)));
}

PlotMemory PlotWindow::Memory() const
{
    PlotMemory memory;
    memory.channels = channels_;
    memory.range = static_cast<int>(range_);
    // From-to remembers the chosen range. Other ranges remember the view, truncated to whole
    // milliseconds.
    memory.fromMs
        = range_ == Range::kFromTo ? fromToFromMs_ : static_cast<std::int64_t>(plot_->fromMs());
    memory.toMs = range_ == Range::kFromTo ? fromToToMs_ : static_cast<std::int64_t>(plot_->toMs());
    for (int axis = 0; axis < 2; ++axis) {
        // Only manual axes are stored, so following axes follow again when restored.
        if (!plot_->valuesFollow(axis))
            memory.axes[static_cast<std::size_t>(axis)] = plot_->ValueView(axis);
    }
    memory.size = size();
    return memory;
}

void PlotWindow::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (remembered_)
        SavePlotMemory(Memory());
}

QString PlotWindow::crosshairText() const
{
    return crosshair_->text();
}

void PlotWindow::SetLimits(const settings::Limits& limits)
{
    limits_ = limits;
    // The traces are copied and reset, which drops the hover but keeps the view and the readings.
    std::vector<PlotWidget::Trace> traces = plot_->traces();
    for (PlotWidget::Trace& trace : traces)
        trace.limits = limits_.Of(trace.channel);
    plot_->SetTraces(std::move(traces));
}

void PlotWindow::SetOrigin(const QString& text)
{
    origin_->setText(text);
    // The origin line takes no space when it is empty.
    origin_->setVisible(!text.isEmpty());
}

QString PlotWindow::originText() const
{
    return origin_->text();
}

QString PlotWindow::statusText() const
{
    return status_->text();
}

QString PlotWindow::readoutText() const
{
    return readout_->text();
}

} // namespace quillmoor::ui
