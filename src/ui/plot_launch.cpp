// SPDX-License-Identifier: ISC
#include "ui/plot_launch.h"

#include "history/history.h"
#include "ui/channel_panel.h"
#include "ui/history_keeper.h"
#include "ui/history_plot_source.h"
#include "ui/plot_opening.h"
#include "ui/plot_settings.h"
#include "ui/plot_widget.h"
#include "ui/plot_window.h"
#include "ui/window_widgets.h"

#include <QPointer>
#include <QScopeGuard>
#include <QScrollBar>
#include <algorithm>
#include <exception>

namespace quillmoor::ui {
namespace {

QString FromBytes(const std::string& text)
{
    return QString::fromLocal8Bit(text.c_str());
}

// Opens the plot window on its first view once it can be chosen: over the history, once the
// plot's own connection is open and what the window read so far is written there; over the
// records in memory, at once. The origin line follows the history's opening and the window's
// own (whose refusal may come later).
class PlotLaunch : public QObject {
public:
    PlotLaunch(
        PlotWindow& plot, HistoryKeeper& history, const model::Model& model, ChannelPanel& panel)
        : QObject(&plot)
        , plot_(plot)
        , history_(&history)
        , model_(model)
        , panel_(panel)
        , path_(history.path())
        , memory_(LoadPlotMemory())
        , selected_(panel.selectedChannel())
    {
        if (!path_.empty()) {
            plot_.BeginWaiting();
            waited_ = true;
        }
    }

    // The plot's history opened for reading (`where` names it) or not (`error` says why).
    void ReaderOpened(const std::string& where, const std::string& error)
    {
        readerSettled_ = true;
        where_ = where;
        error_ = error;
        if (path_.empty())
            written_ = true;
        else if (where_.empty()) {
            // The records in memory then, which the chart's updates reach.
            plot_.ReadSourceHere();
            if (history_)
                QObject::disconnect(
                    history_, &HistoryKeeper::batchWritten, &plot_, &PlotWindow::SourceChanged);
            QObject::connect(
                &panel_, &ChannelPanel::chartRequested, &plot_, &PlotWindow::SourceChanged);
            written_ = true;
        }
        ShowOrigin();
        Open();
    }

    // What the window read so far is in the history.
    void Written()
    {
        written_ = true;
        Open();
    }

    void ShowOrigin()
    {
        const std::string refusal = history_ ? history_->refusal().toStdString() : std::string();
        if (path_.empty() || readerSettled_)
            plot_.SetOrigin(FromBytes(PlotOrigin(path_, where_, error_, refusal)));
        else
            plot_.SetOrigin(QStringLiteral("Reading the history %1\u2026")
                                .arg(FromBytes(history::ShownLocation(path_))));
    }

    // The channels and range of the last run where they still show readings; else the range
    // that holds readings and the selected channel (or the first with readings).
    void Open()
    {
        if (opened_ || !readerSettled_ || !written_)
            return;
        opened_ = true;
        // The plot reads from the moment it was made until its first view is shown.
        const auto posted = qScopeGuard([this] {
            if (waited_)
                plot_.EndWaiting();
        });
        const std::optional<present::TimeSpan> pass = present::ModelPlotSource(model_).PassSpan();
        plot_.Post([this, memory = memory_, selected = selected_, pass](
                       present::PlotSource* source) -> PlotReader::Delivery {
            bool restored = false;
            PlotOpening opening;
            if (source && !memory.channels.empty() && memory.range) {
                PlotRequest request;
                request.range = static_cast<PlotRange>(*memory.range);
                request.fromTo
                    = {std::min(memory.fromMs, memory.toMs), std::max(memory.fromMs, memory.toMs)};
                request.pass = pass;
                request.channels = memory.channels;
                const PlotReadings readings = ReadPlot(*source, request);
                restored = std::any_of(readings.points.begin(), readings.points.end(),
                    [](const std::vector<present::PlotPoint>& points) { return !points.empty(); });
            }
            if (source && !restored)
                opening = ChoosePlotOpening(*source, pass, selected, memory.channels);
            return [this, restored, opening] { Apply(restored, opening); };
        });
    }

private:
    void Apply(bool restored, const PlotOpening& opening)
    {
        if (!plot_.channels().empty()) {
            // The user chose while the history was being reached: that choice stands.
        } else if (restored) {
            plot_.SetChannels(memory_.channels);
            plot_.SetRange(
                static_cast<PlotWindow::Range>(*memory_.range), memory_.fromMs, memory_.toMs);
            // Once the readings are shown, which fits the view to them.
            plot_.WhenRead([this] {
                for (int axis = 0; axis < 2; ++axis)
                    if (memory_.axes[static_cast<std::size_t>(axis)])
                        plot_.plot().SetValueView(
                            axis, memory_.axes[static_cast<std::size_t>(axis)]);
            });
        } else {
            plot_.SetChannels(
                opening.channels.empty() ? std::vector<int> {selected_} : opening.channels);
            plot_.SetRange(
                opening.thisPass ? PlotWindow::Range::kThisPass : PlotWindow::Range::kAll);
        }
        // Only a view chosen so is kept for the next run: closing the window before leaves
        // the last run's as it was.
        plot_.SetRemembered(true);
    }

    PlotWindow& plot_;
    QPointer<HistoryKeeper> history_;
    const model::Model& model_;
    ChannelPanel& panel_;
    std::string path_;
    PlotMemory memory_;
    int selected_ = 0;
    std::string where_;
    std::string error_;
    bool readerSettled_ = false;
    bool written_ = false;
    bool opened_ = false;
    bool waited_ = false;
};

} // namespace

PlotWindow* CreatePlotWindow(HistoryKeeper& history, const model::Model& model, ChannelPanel& panel,
    QScrollBar& scrollBar, const QRect& available, QWidget* parent)
{
    // The records in memory that name no station were received at the one this program
    // runs at, as it is set when the plot asks.
    auto inMemory = std::make_unique<present::ModelPlotSource>(
        model, [keeper = QPointer<HistoryKeeper>(&history)] {
            return keeper ? keeper->station() : std::string();
        });
    const std::string path = history.path();
    struct Opened {
        std::string where;
        std::string error;
    };
    // Written on the reader's thread by the opening, and read there by the task after it.
    const auto opened = std::make_shared<Opened>();
    PlotWindow* plot = nullptr;
    if (path.empty()) {
        plot = new PlotWindow(std::move(inMemory), parent);
    } else {
        // The history is opened and read on the plot's own thread: a server may take seconds
        // to answer, or not answer at all.
        plot = new PlotWindow(std::move(inMemory),
            std::make_unique<ThreadPlotReader>(
                [path, opened]() -> std::unique_ptr<present::PlotSource> {
                    // A history the window may not write (another user's shared one) is still read.
                    try {
                        std::unique_ptr<history::History> db = history::OpenHistory(
                            path, history::HistoryDb::Access::kReadOnly, &opened->error);
                        if (!db)
                            return nullptr;
                        opened->where = db->where();
                        return HistoryOnlySource(std::move(db));
                    } catch (const std::exception& error) {
                        opened->where.clear();
                        opened->error = error.what();
                        return nullptr;
                    }
                }),
            parent);
    }
    auto* launch = new PlotLaunch(*plot, history, model, panel);
    launch->ShowOrigin();
    // New records reach the plot as the history commits them, or, without a history, as
    // they reach the chart; the scroll bar moves its mark.
    if (path.empty())
        QObject::connect(&panel, &ChannelPanel::chartRequested, plot, &PlotWindow::SourceChanged);
    else
        QObject::connect(&history, &HistoryKeeper::batchWritten, plot, &PlotWindow::SourceChanged);
    QObject::connect(&history, &HistoryKeeper::settled, launch, [launch] { launch->ShowOrigin(); });
    QObject::connect(&scrollBar, &QScrollBar::valueChanged, plot, &PlotWindow::SetCurrentRecord);
    plot->SetLimits(panel.limits());
    QObject::connect(&panel, &ChannelPanel::limitsChanged, plot,
        [plot, &panel] { plot->SetLimits(panel.limits()); });

    if (path.empty()) {
        launch->ReaderOpened({}, {});
    } else {
        // The opening's outcome, told by a task that runs after it on the reader's thread.
        plot->Post([launch, opened](present::PlotSource*) -> PlotReader::Delivery {
            return
                [launch, outcome = *opened] { launch->ReaderOpened(outcome.where, outcome.error); };
        });
        // What the window read so far is in the plot from the start.
        history.WhenWritten(launch, [launch] { launch->Written(); });
    }
    plot->SetCurrentRecord(scrollBar.value());

    // Inside the screen's available area, whatever its scale.
    const PlotMemory memory = LoadPlotMemory();
    QSize size = memory.size.isValid() ? memory.size : plot->size();
    if (available.isValid()) {
        size = size.boundedTo(available.size() - kFrameAllowance);
        plot->setMinimumSize(plot->minimumSizeHint().boundedTo(size));
        plot->resize(size);
        plot->move(OpeningPosition(available, plot->size() + kFrameAllowance));
    } else {
        plot->resize(size);
    }
    return plot;
}

} // namespace quillmoor::ui
