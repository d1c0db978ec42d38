// SPDX-License-Identifier: ISC
#include "ui/plot_widget.h"

#include "present/plot_text.h"

#include <QDateTime>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStringList>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <limits>

namespace quillmoor::ui {

namespace {

// How near the pointer must come to a reading to read it out, in pixels.
constexpr double kHoverRadius = 14.0;
// A drag shorter than this is a click, not a box.
constexpr double kLeastBox = 4.0;
// The narrowest and widest time views: a few readings, and centuries.
constexpr double kNarrowestMs = 50.0;
constexpr double kWidestMs = 1e13;

// Passes the byte count explicitly, so the whole std::string is converted, including any bytes
// after an embedded NUL.
QString FromUtf8(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

PlotWidget::PlotWidget(QWidget* parent)
    : QWidget(parent)
{
    // Move events arrive even with no button held, which is what lets mouseMoveEvent drive HoverAt
    // and keep the readout and crosshair current.
    setMouseTracking(true);
    setFocusPolicy(Qt::WheelFocus);
    // Tells Qt that each paint event covers every pixel, so Qt skips erasing the background before
    // repainting.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

QSize PlotWidget::sizeHint() const
{
    return {900, 560};
}

QSize PlotWidget::minimumSizeHint() const
{
    return {320, 200};
}

void PlotWidget::SetTraces(std::vector<Trace> traces)
{
    // The decimation cache is indexed like traces_, so it is marked stale here. The old hover may
    // point past the new traces, so it is dropped before ChangeView re-hovers at the pointer.
    traces_ = std::move(traces);
    decimatedValid_ = false;
    hover_.reset();
    ChangeView();
}

void PlotWidget::SetTimeView(double fromMs, double toMs)
{
    // NaN or infinite ends would poison every later mapping, so such a request leaves the view
    // unchanged.
    if (!std::isfinite(fromMs) || !std::isfinite(toMs))
        return;
    if (toMs < fromMs)
        std::swap(fromMs, toMs);
    // Halving each end before adding avoids overflow that from + to could reach near the double
    // range.
    const double middle = fromMs / 2.0 + toMs / 2.0;
    // The span is clamped and then re-centred on the old middle. For example, 1000..1010 becomes
    // middle 1005 with span 50, giving 980..1030.
    const double span = std::clamp(toMs - fromMs, kNarrowestMs, kWidestMs);
    fromMs_ = middle - span / 2.0;
    toMs_ = middle + span / 2.0;
    ChangeView();
}

present::ValueSpan PlotWidget::ValueView(int axis) const
{
    // Any axis other than 1 is treated as the left axis.
    const std::size_t a = axis == 1 ? 1 : 0;
    if (manualValues_[a])
        return valueViews_[a];
    // Decimating at the current plot width shares the cache that painting uses at this size, so
    // the span reported matches the drawn one. ComputeFrame repeats the same union, and the two
    // must stay in step.
    const std::vector<present::DecimatedTrace>& decimated = Decimated(PlotRect(size()));
    double low = std::numeric_limits<double>::infinity();
    double high = -low;
    for (std::size_t i = 0; i < traces_.size(); ++i) {
        // Traces with no points in view are skipped. If none remain, PaddedSpan receives infinity
        // and minus infinity.
        if (traces_[i].axis != axis || decimated[i].points == 0)
            continue;
        low = std::min(low, decimated[i].low);
        high = std::max(high, decimated[i].high);
    }
    return present::PaddedSpan(low, high);
}

void PlotWidget::FitAll()
{
    double first = std::numeric_limits<double>::infinity();
    double last = -first;
    for (const Trace& trace : traces_) {
        if (trace.series.empty())
            continue;
        // Taking front and back as the extremes requires each series' utcMs to be sorted
        // ascending.
        first = std::min(first, static_cast<double>(trace.series.utcMs.front()));
        last = std::max(last, static_cast<double>(trace.series.utcMs.back()));
    }
    // Both axes follow the readings again, whether or not any readings exist.
    manualValues_ = {};
    if (first > last) {
        ChangeView();
        return;
    }
    // A single instant gets a minute around it; a span a little room at each end.
    const double room = last > first ? (last - first) * 0.02 : 30000.0;
    SetTimeView(first - room, last + room);
}

void PlotWidget::ZoomTime(double factor, double anchorMs)
{
    // Written as !(factor > 0) so that a NaN factor is rejected as well as zero and negative ones.
    if (!(factor > 0.0) || !std::isfinite(anchorMs))
        return;
    // An anchor outside the view is pulled to the nearer edge, so the zoom then pivots on that
    // edge.
    anchorMs = std::clamp(anchorMs, fromMs_, toMs_);
    const double span = std::clamp((toMs_ - fromMs_) * factor, kNarrowestMs, kWidestMs);
    // The anchor keeps its fraction of the width. For example, view 0..1000, anchor 250 and factor
    // 0.8 give span 800 and share 0.25, so the new view is 50..850 with 250 still a quarter of the
    // way in.
    const double share = (anchorMs - fromMs_) / (toMs_ - fromMs_);
    fromMs_ = anchorMs - share * span;
    toMs_ = fromMs_ + span;
    ChangeView();
}

void PlotWidget::ZoomToBox(const QRectF& box)
{
    const Frame frame = ComputeFrame(size());
    // Only the part of the box over the plot counts. normalized() lets a box be dragged in any
    // direction.
    const QRectF area = box.normalized().intersected(frame.plot);
    // A box under 4 px both ways is taken as a click and changes nothing.
    if (area.width() < kLeastBox && area.height() < kLeastBox)
        return;
    if (area.height() >= kLeastBox) {
        for (std::size_t a = 0; a < 2; ++a) {
            const present::ValueMap& map = frame.values[a];
            // y grows downward, so the box's bottom edge gives the low value. For example, low 0,
            // high 100, top 0 and bottom 200 give 0.5 per pixel, and a box from y 50 to 150 gives
            // 25..75.
            const double perPixel = (map.high - map.low) / (map.bottom - map.top);
            const double low = map.low + (map.bottom - area.bottom()) * perPixel;
            const double high = map.low + (map.bottom - area.top()) * perPixel;
            // A non-finite or empty result leaves that axis as it was.
            if (std::isfinite(low) && std::isfinite(high) && high > low) {
                valueViews_[a] = {low, high};
                manualValues_[a] = true;
            }
        }
    }
    if (area.width() >= kLeastBox) {
        SetTimeView(frame.time.Ms(area.left()), frame.time.Ms(area.right()));
        // SetTimeView already calls ChangeView, so returning here avoids a second emit.
        return;
    }
    ChangeView();
}

void PlotWidget::SetValueView(int axis, std::optional<present::ValueSpan> span)
{
    // Axes other than 0 and 1 are ignored.
    if (axis < 0 || axis > 1)
        return;
    const auto a = static_cast<std::size_t>(axis);
    // Passing nullopt lets the axis follow again. The stored span stays but is unused until the
    // axis is set manually once more.
    manualValues_[a] = span.has_value();
    if (span)
        valueViews_[a] = *span;
    ChangeView();
}

void PlotWidget::PanBy(QPointF pixels)
{
    const Frame frame = ComputeFrame(size());
    // Dividing by at least one pixel avoids division by zero in a collapsed widget. A positive x
    // (a drag to the right) moves the view earlier, so the readings follow the pointer.
    const double msPerPixel = (toMs_ - fromMs_) / std::max(1.0, frame.plot.width());
    fromMs_ -= pixels.x() * msPerPixel;
    toMs_ -= pixels.x() * msPerPixel;
    for (std::size_t a = 0; a < 2; ++a) {
        if (!manualValues_[a])
            continue; // values that follow the readings follow them while panning too
        const present::ValueMap& map = frame.values[a];
        // A drag down by 10 px over 200 px showing 0..100 shifts the view by +5 to 5..105, so the
        // readings move down with the pointer.
        const double shift = pixels.y() * (map.high - map.low) / (map.bottom - map.top);
        valueViews_[a].low += shift;
        valueViews_[a].high += shift;
    }
    ChangeView();
}

void PlotWidget::SetReading(bool reading)
{
    // A repaint happens only on a real change.
    if (reading_ == reading)
        return;
    reading_ = reading;
    update();
}

void PlotWidget::SetMarker(std::optional<std::int64_t> utcMs)
{
    // The same applies to the marker: only a change repaints.
    if (marker_ == utcMs)
        return;
    marker_ = utcMs;
    update();
}

const std::vector<present::DecimatedTrace>& PlotWidget::Decimated(const QRectF& plot) const
{
    // One column per started pixel, with at least one column. For example, a width of 612.3 gives
    // 613.
    const int columns = std::max(1, static_cast<int>(std::ceil(plot.width())));
    // The cache is rebuilt when the time view, the column count or the number of traces differs.
    // The returned reference stays valid only until the next rebuild, and entry i belongs to
    // traces_[i].
    if (!decimatedValid_ || decimatedFrom_ != fromMs_ || decimatedTo_ != toMs_
        || decimatedColumns_ != columns || decimated_.size() != traces_.size()) {
        decimated_.clear();
        for (const Trace& trace : traces_)
            decimated_.push_back(present::Decimate(trace.series, fromMs_, toMs_, columns));
        decimatedValid_ = true;
        decimatedFrom_ = fromMs_;
        decimatedTo_ = toMs_;
        decimatedColumns_ = columns;
    }
    return decimated_;
}

PlotWidget::Frame PlotWidget::ComputeFrame(QSizeF size) const
{
    Frame frame;
    frame.size = size;
    frame.plot = PlotRect(size);
    // The time view maps linearly onto the plot's left and right edges, and each value span maps
    // onto its top and bottom.
    frame.time = {fromMs_, toMs_, frame.plot.left(), frame.plot.right()};
    // The value views are those of the plot's own size, which decides the columns.
    const std::vector<present::DecimatedTrace>& decimated = Decimated(frame.plot);
    for (int axis = 0; axis < 2; ++axis) {
        const std::size_t a = static_cast<std::size_t>(axis);
        present::ValueSpan span = valueViews_[a];
        if (!manualValues_[a]) {
            double low = std::numeric_limits<double>::infinity();
            double high = -low;
            for (std::size_t i = 0; i < traces_.size(); ++i) {
                if (traces_[i].axis != axis || decimated[i].points == 0)
                    continue;
                low = std::min(low, decimated[i].low);
                high = std::max(high, decimated[i].high);
            }
            span = present::PaddedSpan(low, high);
        }
        frame.values[a] = {span.low, span.high, frame.plot.top(), frame.plot.bottom()};
        // An axis counts as used when any trace is assigned to it, even one with no readings in
        // view.
        frame.axisUsed[a] = std::any_of(traces_.begin(), traces_.end(),
            [axis](const Trace& trace) { return trace.axis == axis; });
    }
    return frame;
}

double PlotWidget::XOf(double utcMs) const
{
    // Each call builds a whole frame, which re-decimates if the view changed since the last
    // decimation.
    return ComputeFrame(size()).time.X(utcMs);
}

double PlotWidget::YOf(std::size_t trace, double value) const
{
    // A trace index out of range gives 0 rather than failing.
    if (trace >= traces_.size())
        return 0.0;
    return ComputeFrame(size()).values[traces_[trace].axis == 1 ? 1 : 0].Y(value);
}

std::optional<PlotWidget::Hover> PlotWidget::NearestTo(const Frame& frame, QPointF pos) const
{
    // The plot rectangle is widened by the hover radius on every side, so a reading on the edge
    // can still be read from just outside.
    if (!frame.plot.adjusted(-kHoverRadius, -kHoverRadius, kHoverRadius, kHoverRadius)
             .contains(pos))
        return std::nullopt;
    std::vector<const present::PlotSeries*> series;
    std::vector<present::ValueMap> maps;
    for (const Trace& trace : traces_) {
        // The vectors are parallel to traces_, so the trace index FindNearest reports is an index
        // into traces_. The search runs over the full series, not the decimated one.
        series.push_back(&trace.series);
        maps.push_back(frame.values[trace.axis == 1 ? 1 : 0]);
    }
    const std::optional<present::NearestPoint> nearest
        = present::FindNearest(series, maps, frame.time, pos.x(), pos.y(), kHoverRadius);
    if (!nearest)
        return std::nullopt;
    return Hover {nearest->trace, nearest->index};
}

QString PlotWidget::ReadoutOf(const Hover& hover) const
{
    const Trace& trace = traces_[hover.trace];
    const present::PlotSeries& series = trace.series;
    // The hover must index a valid trace and reading. Station 0, or no namer set, gives an empty
    // station name.
    const std::int32_t station = series.stationIds[hover.index];
    const std::string stationName
        = station != 0 && stationNamer_ ? stationNamer_(station) : std::string();
    return FromUtf8(present::ReadoutText(trace.channel, series.utcMs[hover.index],
        series.values[hover.index], series.stores[hover.index], stationName));
}

QString PlotWidget::ReadoutAt(QPointF pos) const
{
    // This only asks: unlike HoverAt, it neither stores the hover nor emits anything.
    const std::optional<Hover> hover = NearestTo(ComputeFrame(size()), pos);
    return hover ? ReadoutOf(*hover) : QString();
}

std::optional<std::size_t> PlotWidget::NearestInTime(const Trace& trace, double utcMs) const
{
    const std::vector<std::int64_t>& times = trace.series.utcMs;
    if (times.empty())
        return std::nullopt;
    // lower_bound needs utcMs ascending. It finds the first reading at or after the instant.
    const auto after = std::lower_bound(times.begin(), times.end(), utcMs,
        [](std::int64_t t, double ms) { return static_cast<double>(t) < ms; });
    std::size_t best = static_cast<std::size_t>(after - times.begin());
    // The earlier neighbour wins when the instant is past the last reading or strictly closer;
    // ties go to the later one. For example, readings at 1000 and 2000 with an instant of 1400
    // give index 0, since 400 < 600.
    if (best == times.size()
        || (best > 0
            && utcMs - static_cast<double>(times[best - 1])
                < static_cast<double>(times[best]) - utcMs))
        best = best == 0 ? 0 : best - 1;
    const double reach
        = std::isfinite(trace.series.gapMs) ? trace.series.gapMs / 2.0 : (toMs_ - fromMs_) / 20.0;
    // The reach is never below one second. For example, a gap of 600 ms gives a reach of 300,
    // which is raised to 1000.
    if (std::abs(static_cast<double>(times[best]) - utcMs) > std::max(reach, 1000.0))
        return std::nullopt;
    return best;
}

QString PlotWidget::CrosshairText(double utcMs) const
{
    if (traces_.empty())
        return {};
    QStringList parts;
    parts << QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(utcMs), Qt::UTC)
                 .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    for (const Trace& trace : traces_) {
        const std::optional<std::size_t> at = NearestInTime(trace, utcMs);
        // An em dash stands for a trace with no reading near that time.
        QString value = QStringLiteral("\u2014");
        if (at) {
            value = QString::number(trace.series.values[*at], 'g', 12);
            if (!trace.unit.empty())
                value += QLatin1Char(' ') + FromUtf8(trace.unit);
        }
        // Only the channel title before its first " (" is kept, or the whole title if there is
        // none.
        parts << FromUtf8(present::ChannelTitle(trace.channel)).section(QStringLiteral(" ("), 0, 0)
                + QStringLiteral(": ") + value;
    }
    return parts.join(QStringLiteral("  \u00b7  "));
}

void PlotWidget::keyPressEvent(QKeyEvent* event)
{
    const Frame frame = ComputeFrame(size());
    // Arrow steps are a tenth of the plot, never below one pixel.
    const double step = std::max(1.0, frame.plot.width() / 10.0);
    switch (event->key()) {
    case Qt::Key_Left:
        PanBy({step, 0.0});
        break;
    case Qt::Key_Right:
        PanBy({-step, 0.0});
        break;
    case Qt::Key_Up:
    case Qt::Key_Down: {
        // The values move on both axes, which then stay where they are put.
        for (std::size_t a = 0; a < 2; ++a) {
            // Axes that follow the readings are frozen at their drawn spans first, because PanBy
            // leaves following axes alone.
            if (!manualValues_[a]) {
                manualValues_[a] = true;
                valueViews_[a] = {frame.values[a].low, frame.values[a].high};
            }
        }
        // Up passes a positive y, which raises both ends of each span, so the view moves toward
        // higher values.
        PanBy({0.0,
            event->key() == Qt::Key_Up ? frame.plot.height() / 10.0 : -frame.plot.height() / 10.0});
        break;
    }
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        ZoomTime(0.8, (fromMs_ + toMs_) / 2.0);
        break;
    case Qt::Key_Minus:
        ZoomTime(1.25, (fromMs_ + toMs_) / 2.0);
        break;
    case Qt::Key_Home:
        FitAll();
        break;
    default:
        // Unhandled keys go to QWidget so parent widgets can still receive them.
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

void PlotWidget::HoverAt(QPointF pos)
{
    pointer_ = pos;
    pointerInside_ = true;
    {
        const Frame frame = ComputeFrame(size());
        // The crosshair works only inside the plot proper, not in the hover margin. Its time is
        // interpolated linearly from the pointer's x.
        const QString crosshair = frame.plot.contains(pos) ? CrosshairText(fromMs_
                                      + (pos.x() - frame.plot.left()) * (toMs_ - fromMs_)
                                          / std::max(1.0, frame.plot.width()))
                                                           : QString();
        if (crosshair != crosshair_) {
            crosshair_ = crosshair;
            Q_EMIT crosshairChanged(crosshair_);
        }
    }
    // The frame is built again here, but the decimation cache makes this second build cheap.
    hover_ = NearestTo(ComputeFrame(size()), pos);
    const QString text = hover_ ? ReadoutOf(*hover_) : QString();
    // The widget repaints on every call, since the pointer overlay moves even when the readout
    // text stays the same.
    update();
    if (text != readout_) {
        readout_ = text;
        Q_EMIT readoutChanged(readout_);
    }
}

void PlotWidget::ChangeView()
{
    // The readout is refreshed at a still pointer after zoom or new data, but not during a drag,
    // so a pan does not read out readings as they slide by.
    if (pointerInside_ && drag_ == Drag::kNone)
        HoverAt(pointer_);
    update();
    Q_EMIT viewChanged();
}

void PlotWidget::wheelEvent(QWheelEvent* event)
{
    // One wheel notch is 120 units of angleDelta. A purely horizontal scroll gives zero and is
    // ignored, so it reaches the parent.
    const double steps = event->angleDelta().y() / 120.0;
    if (steps == 0.0) {
        event->ignore();
        return;
    }
    // One notch forward gives 0.8 (zoom in) and one notch back gives 1.25, so the two cancel
    // exactly.
    const double factor = std::pow(0.8, steps);
    const Frame frame = ComputeFrame(size());
    const QPointF pos = event->position();
    if (event->modifiers() & Qt::ControlModifier) {
        // The values around the pointer's height, on both axes.
        for (std::size_t a = 0; a < 2; ++a) {
            const present::ValueMap& map = frame.values[a];
            // The value under the pointer stays put. For example, 0..100 with the pointer at 50
            // and factor 0.8 gives 10..90.
            const double anchor
                = map.low + (map.bottom - pos.y()) * (map.high - map.low) / (map.bottom - map.top);
            const double low = anchor - (anchor - map.low) * factor;
            const double high = anchor + (map.high - anchor) * factor;
            if (std::isfinite(low) && std::isfinite(high) && high > low) {
                valueViews_[a] = {low, high};
                manualValues_[a] = true;
            }
        }
        ChangeView();
    } else {
        ZoomTime(factor, frame.time.Ms(pos.x()));
    }
    event->accept();
}

void PlotWidget::mousePressEvent(QMouseEvent* event)
{
    // A right drag, or a left drag with Shift, draws a box. A plain left drag pans, and other
    // buttons go to QWidget.
    const bool box = event->button() == Qt::RightButton
        || (event->button() == Qt::LeftButton && (event->modifiers() & Qt::ShiftModifier));
    if (box || event->button() == Qt::LeftButton) {
        drag_ = box ? Drag::kBox : Drag::kPan;
        dragStart_ = event->position();
        dragLast_ = event->position();
        if (drag_ == Drag::kPan)
            setCursor(Qt::ClosedHandCursor);
        update();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void PlotWidget::mouseMoveEvent(QMouseEvent* event)
{
    const QPointF pos = event->position();
    if (drag_ == Drag::kPan) {
        // Panning uses the step since the last move, not the distance since the start, because
        // PanBy moves the view relative to where it is.
        const QPointF step = pos - dragLast_;
        dragLast_ = pos;
        PanBy(step);
    } else if (drag_ == Drag::kBox) {
        dragLast_ = pos;
        update();
    } else {
        HoverAt(pos);
    }
    // The pointer is recorded in every case, so ChangeView after a drag re-hovers at the latest
    // position.
    pointer_ = pos;
    pointerInside_ = true;
}

void PlotWidget::mouseReleaseEvent(QMouseEvent* event)
{
    const Drag drag = drag_;
    // drag_ is cleared before ZoomToBox so that its ChangeView re-hovers. Any button's release
    // ends the drag.
    drag_ = Drag::kNone;
    unsetCursor();
    if (drag == Drag::kBox)
        ZoomToBox(QRectF(dragStart_, event->position()).normalized());
    HoverAt(event->position());
}

void PlotWidget::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        FitAll();
}

void PlotWidget::leaveEvent(QEvent*)
{
    pointerInside_ = false;
    hover_.reset();
    // The signals are emitted only if they carried text, so listeners are not told of an empty
    // readout twice.
    if (!crosshair_.isEmpty()) {
        crosshair_.clear();
        Q_EMIT crosshairChanged(crosshair_);
    }
    if (!readout_.isEmpty()) {
        readout_.clear();
        Q_EMIT readoutChanged(readout_);
    }
    update();
}

void PlotWidget::resizeEvent(QResizeEvent*)
{
    // No cache is reset here: the next decimation sees a different column count and rebuilds.
    update();
}

} // namespace quillmoor::ui
