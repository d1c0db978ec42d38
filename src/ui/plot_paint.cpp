// SPDX-License-Identifier: ISC
// How the plot widget lays itself out and paints itself: on the screen, into a PNG picture and
// into an SVG drawing alike.
#include "ui/plot_widget.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPolygonF>
#include <QSvgGenerator>
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace quillmoor::ui {

namespace {

// The plot area itself is white, and the widget around it uses the light grey background.
const QColor kPlotColour(Qt::white);
const QColor kBackgroundColour(246, 246, 246);
const QColor kGridColour(226, 226, 226);
const QColor kAxisColour(96, 96, 96);
const QColor kTextColour(40, 40, 40);
const QColor kMarkerColour(190, 30, 30);
const QColor kReadoutColour(255, 252, 220);

constexpr double kTickLength = 4.0;
constexpr double kMargin = 8.0;
// Coordinates are kept this far around the plot, so that QPainter never meets 1e300.
constexpr double kFarPixels = 1e5;
// Fewer readings in view than one per this many pixels get a dot each.
constexpr double kDotSpacing = 6.0;
// Fewer readings in view than one per this many pixels are drawn smoothed.
constexpr double kSmoothSpacing = 2.0;
// How many points of a trace's line are stroked together.
constexpr qsizetype kPieceLength = 16;

// The size is passed explicitly so the whole string converts, including any byte after an embedded
// NUL.
QString FromUtf8(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A NaN or infinite value maps to `low`; with the bounds used for traces, that puts it far above
// the plot.
double Clamp(double value, double low, double high)
{
    return std::isfinite(value) ? std::clamp(value, low, high) : low;
}

// The parts of `line` inside `box`, each segment cut to the box (Liang and Barsky's way) and
// the parts joined where the line runs on inside. The drawing itself holds only what is in
// view: an SVG drawing keeps no clipping, so a clip rectangle alone would leave the readings
// beyond the edges drawn over the axes there.
void ClipPolyline(const QPolygonF& line, const QRectF& box, std::vector<QPolygonF>& parts)
{
    // The output vector is reused across calls, so it is emptied first.
    parts.clear();
    // True while the last part ends at the end point of the previous segment inside the box, so
    // the next segment carries on that part.
    bool open = false;
    for (qsizetype i = 0; i + 1 < line.size(); ++i) {
        const QPointF a = line[i];
        const QPointF b = line[i + 1];
        const double dx = b.x() - a.x();
        const double dy = b.y() - a.y();
        // The kept share of the segment a→b runs from t = enter to t = leave, with t = 0 at a and
        // t = 1 at b.
        double enter = 0.0;
        double leave = 1.0;
        // Keeps the share of the segment where p * t <= q.
        const auto within = [&](double p, double q) {
            // A zero p means the segment runs parallel to this edge: it is wholly on the inside
            // when q >= 0, and wholly outside otherwise.
            if (p == 0.0)
                return q >= 0.0;
            const double t = q / p;
            // Negative p means the segment crosses this edge going inward, which raises the entry
            // point; positive p lowers the exit point.
            if (p < 0.0)
                enter = std::max(enter, t);
            else
                leave = std::min(leave, t);
            return enter <= leave;
        };
        // Left, right, top and bottom edges in turn. For example, a = (0,5), b = (10,5) with the
        // box spanning x 2 to 8 gives enter 0.2 and leave 0.8, so x runs from 2 to 8.
        if (!within(-dx, a.x() - box.left()) || !within(dx, box.right() - a.x())
            || !within(-dy, a.y() - box.top()) || !within(dy, box.bottom() - a.y())) {
            open = false;
            continue;
        }
        // A new part starts at the entry point whenever the line comes back into the box.
        if (!open) {
            parts.emplace_back();
            parts.back().append({a.x() + enter * dx, a.y() + enter * dy});
        }
        parts.back().append({a.x() + leave * dx, a.y() + leave * dy});
        // When the segment is cut before b, the next segment, which starts at b, must begin a new
        // part.
        open = leave == 1.0;
    }
}

} // namespace

// The left margin holds value labels as wide as "-000000.00" plus a tick. The right margin holds
// the same only when some trace uses axis 1. The top holds the unit names, and the bottom holds
// the time labels, the date line and the legend rows.
QRectF PlotWidget::PlotRect(QSizeF size) const
{
    const QFontMetricsF metrics(font());
    const double axisText = metrics.horizontalAdvance(QStringLiteral("-000000.00"));
    const bool right = std::any_of(
        traces_.begin(), traces_.end(), [](const Trace& trace) { return trace.axis == 1; });
    const double left = kMargin + axisText + kTickLength + 4.0;
    const double rightRoom = right ? axisText + kTickLength + 4.0 + kMargin : 2.0 * kMargin;
    const double top = metrics.height() * 1.5 + 4.0;
    double bottom = kTickLength + 2.0 * metrics.height() + 8.0;
    // Only the positions are needed here, so no texts are collected.
    const std::vector<QRectF> legend = LegendPlaces(size, nullptr);
    // The legend's first row is its highest, so measuring from its top covers every row.
    if (!legend.empty())
        bottom += size.height() - legend.front().top() + 2.0;
    // Neither side drops below 10 pixels. For example, a width of 800 with 70-pixel labels and one
    // axis gives left 86, right 16 and a plot width of 698.
    return QRectF(left, top, std::max(10.0, size.width() - left - rightRoom),
        std::max(10.0, size.height() - top - bottom));
}

QRectF PlotWidget::PlotArea() const
{
    return PlotRect(size());
}

// The image is filled with the background first, and it is painted without the pointer, so the
// crosshair and hover readout never appear in a picture.
QImage PlotWidget::RenderImage(QSize size) const
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(kBackgroundColour);
    QPainter painter(&image);
    Paint(painter, QSizeF(size), false);
    painter.end();
    return image;
}

// The view box equals the size, so one SVG unit is one pixel of the layout. Returns false when
// painting cannot begin on the device, else what ending the painter reports.
bool PlotWidget::WriteSvg(QIODevice* device, QSize size, const QString& title) const
{
    QSvgGenerator generator;
    generator.setOutputDevice(device);
    generator.setSize(size);
    generator.setViewBox(QRect(QPoint(0, 0), size));
    generator.setTitle(title);
    generator.setDescription(QStringLiteral("Telemetry plotted by Quillmoor"));
    QPainter painter;
    if (!painter.begin(&generator))
        return false;
    painter.fillRect(QRectF(QPointF(0, 0), QSizeF(size)), kBackgroundColour);
    Paint(painter, QSizeF(size), false);
    return painter.end();
}

// Only the on-screen paint draws the pointer overlays.
void PlotWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), kBackgroundColour);
    Paint(painter, QSizeF(size()), true);
}

// The order is the stacking order: grid and axes, limit lines, traces, marker, then the frame
// drawn over the trace edges, legend, note, and the pointer overlays on top of everything.
void PlotWidget::Paint(QPainter& painter, QSizeF size, bool withPointer) const
{
    painter.setFont(font());
    const Frame frame = ComputeFrame(size);
    painter.fillRect(frame.plot, kPlotColour);
    PaintValueAxes(painter, frame);
    PaintTimeAxis(painter, frame);
    PaintLimits(painter, frame);
    PaintTraces(painter, frame);
    PaintMarker(painter, frame);
    // A width of 0 gives a cosmetic one-pixel line at any scale.
    painter.setPen(QPen(kAxisColour, 0));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(frame.plot);
    PaintLegend(painter, frame);

    const QFontMetricsF metrics(font());
    QString note;
    // With no decimated traces at all, `none` is also true.
    const bool none = std::all_of(decimated_.begin(), decimated_.end(),
        [](const present::DecimatedTrace& trace) { return trace.points == 0; });
    // The notes take precedence in order: a history still being read outranks having no traces
    // chosen, which outranks an empty time range.
    if (reading_ && none)
        note = QString::fromUtf8("Reading the history\u2026");
    else if (traces_.empty())
        note = QStringLiteral("Choose channels on the left to plot them");
    else if (none)
        note = QStringLiteral("No readings in this time range");
    if (!note.isEmpty()) {
        painter.setPen(kAxisColour);
        painter.drawText(frame.plot, Qt::AlignCenter, note);
    }
    if (withPointer)
        PaintPointer(painter, frame);
}

void PlotWidget::PaintTimeAxis(QPainter& painter, const Frame& frame) const
{
    const QRectF& plot = frame.plot;
    const QFontMetricsF metrics(font());
    // Tick spacing allows the width of a date-length label plus 16 pixels; for example, a
    // 700-pixel plot with 84-pixel labels allows at most 8 ticks.
    const double labelWidth = metrics.horizontalAdvance(QStringLiteral("2018-10-10")) + 16.0;
    const int maxTicks = std::max(1, static_cast<int>(plot.width() / labelWidth));
    const double lineTop = plot.bottom() + kTickLength + 2.0;
    for (const present::TimeTick& tick : present::TimeTicks(fromMs_, toMs_, maxTicks)) {
        // Rounding and adding 0.5 puts a one-pixel line on a pixel centre, so it is drawn sharp
        // rather than smeared over two columns.
        const double x = std::round(frame.time.X(static_cast<double>(tick.utcMs))) + 0.5;
        painter.setPen(QPen(kGridColour, 0));
        painter.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
        painter.setPen(QPen(kAxisColour, 0));
        painter.drawLine(QPointF(x, plot.bottom()), QPointF(x, plot.bottom() + kTickLength));
        painter.setPen(kTextColour);
        painter.drawText(QRectF(x - labelWidth / 2.0, lineTop, labelWidth, metrics.height()),
            Qt::AlignHCenter | Qt::AlignTop, FromUtf8(tick.label));
        // A tick carries a date only where a second line is wanted under its time.
        if (!tick.dateLabel.empty())
            painter.drawText(QRectF(x - labelWidth / 2.0, lineTop + metrics.height(), labelWidth,
                                 metrics.height()),
                Qt::AlignHCenter | Qt::AlignTop, FromUtf8(tick.dateLabel));
    }
    // "UTC" sits at the plot's right end on the date line.
    painter.setPen(kAxisColour);
    const QString utc = QStringLiteral("UTC");
    painter.drawText(
        QRectF(plot.right() - 60.0, lineTop + metrics.height(), 60.0, metrics.height()),
        Qt::AlignRight | Qt::AlignTop, utc);
}

void PlotWidget::PaintValueAxes(QPainter& painter, const Frame& frame) const
{
    const QRectF& plot = frame.plot;
    const QFontMetricsF metrics(font());
    // There is roughly one interval per two and a half text lines; for example, a height of 400
    // with 16-pixel lines gives 10 intervals.
    const int intervals = std::max(1, static_cast<int>(plot.height() / (metrics.height() * 2.5)));
    for (std::size_t a = 0; a < 2; ++a) {
        if (!frame.axisUsed[a])
            continue;
        const present::ValueMap& map = frame.values[a];
        const present::ValueTicks ticks = present::ValueAxisTicks(map.low, map.high, intervals);
        const bool left = a == 0;
        for (const double value : ticks.values) {
            const double y = std::round(map.Y(value)) + 0.5;
            // Grid lines come from the left axis, or from the right axis only when the left is
            // unused, so two sets of lines never overlap.
            if (left || !frame.axisUsed[0]) {
                painter.setPen(QPen(kGridColour, 0));
                painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
            }
            painter.setPen(QPen(kAxisColour, 0));
            const double edge = left ? plot.left() : plot.right();
            painter.drawLine(QPointF(edge, y), QPointF(edge + (left ? -1 : 1) * kTickLength, y));
            painter.setPen(kTextColour);
            const QString text = FromUtf8(present::ValueTickText(value, ticks.decimals));
            // The label room is the gap between the plot edge and the widget edge, less the tick
            // and padding.
            const double room
                = (left ? plot.left() : frame.size.width() - plot.right()) - kTickLength - 6.0;
            const QRectF box = left
                ? QRectF(plot.left() - kTickLength - 3.0 - room, y - metrics.height() / 2.0, room,
                    metrics.height())
                : QRectF(plot.right() + kTickLength + 3.0, y - metrics.height() / 2.0,
                    std::max(room, metrics.horizontalAdvance(text)), metrics.height());
            // Eliding on the left keeps the end of the number, the part next to the axis.
            painter.drawText(box, (left ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter,
                metrics.elidedText(text, Qt::ElideLeft, std::max(box.width(), 1.0)));
        }
        // The axis's unit above it, in the colour of its first trace.
        for (const Trace& trace : traces_) {
            if (trace.axis != static_cast<int>(a))
                continue;
            const QString unit
                = trace.unit.empty() ? QStringLiteral("(no unit)") : FromUtf8(trace.unit);
            painter.setPen(kTextColour);
            const double unitWidth = metrics.horizontalAdvance(unit) + 4.0;
            // The unit label is centred on the plot edge at the very top, with 12 pixels of slack
            // on each side.
            const QRectF box = left ? QRectF(plot.left() - unitWidth / 2.0 - 12.0, 2.0,
                                   unitWidth + 24.0, metrics.height())
                                    : QRectF(plot.right() - unitWidth / 2.0 - 12.0, 2.0,
                                        unitWidth + 24.0, metrics.height());
            painter.drawText(box, Qt::AlignCenter, unit);
            // Only the first trace on the axis names its unit.
            break;
        }
    }
}

void PlotWidget::PaintLimits(QPainter& painter, const Frame& frame) const
{
    // The bounds of each trace's warning and alarm ranges, amber and red as on the trend
    // chart, in the trace's colour at the plot's edge so a bound tells its channel.
    painter.save();
    // Clipping keeps the wider pens inside the plot.
    painter.setClipRect(frame.plot);
    for (const Trace& trace : traces_) {
        // Any axis other than 1 is drawn against the left axis map.
        const present::ValueMap& map = frame.values[trace.axis == 1 ? 1 : 0];
        const auto draw = [&](const std::optional<settings::Range>& range, const QColor& colour) {
            if (!range)
                return;
            for (const std::optional<double>& bound : {range->low, range->high}) {
                if (!bound)
                    continue;
                const double y = map.Y(*bound);
                // A bound that maps outside the plot draws nothing.
                if (y < frame.plot.top() || y > frame.plot.bottom())
                    continue;
                painter.setPen(QPen(colour, 1.5, Qt::DashLine));
                painter.drawLine(QPointF(frame.plot.left(), y), QPointF(frame.plot.right(), y));
                // A short stub in the trace's colour at the right edge shows which channel the
                // dashed line belongs to.
                painter.setPen(QPen(trace.colour, 3.0));
                painter.drawLine(
                    QPointF(frame.plot.right() - 6.0, y), QPointF(frame.plot.right(), y));
            }
        };
        draw(trace.limits.warning, QColor(214, 140, 0));
        // The alarm bounds are drawn after the warning bounds, so the red line lies on top where
        // the two coincide.
        draw(trace.limits.alarm, QColor(210, 30, 20));
    }
    painter.restore();
}

void PlotWidget::PaintTraces(QPainter& painter, const Frame& frame) const
{
    const QRectF& plot = frame.plot;
    const std::vector<present::DecimatedTrace>& decimated = Decimated(plot);
    // Decimated x positions count whole columns; a width of 698.4 gives 699 columns of about 0.999
    // pixels each.
    const double columns = std::max(1.0, std::ceil(plot.width()));
    const double perColumn = plot.width() / columns;
    painter.save();
    // Inset by one pixel so traces stay off the frame that is drawn over the plot's edge.
    const QRectF clip = plot.adjusted(1.0, 1.0, -1.0, -1.0);
    painter.setClipRect(clip);
    // A reading far off the scale is pinned 1e5 pixels beyond the plot; it keeps its direction,
    // and clipping then cuts it at the edge.
    const double lowest = plot.top() - kFarPixels;
    const double highest = plot.bottom() + kFarPixels;
    QPolygonF line;
    std::vector<QPolygonF> parts;
    for (std::size_t i = 0; i < traces_.size() && i < decimated.size(); ++i) {
        const Trace& trace = traces_[i];
        const present::ValueMap& map = frame.values[trace.axis == 1 ? 1 : 0];
        QPen pen(trace.colour, 1.6);
        pen.setJoinStyle(Qt::BevelJoin);
        pen.setCapStyle(Qt::FlatCap);
        // Dots are drawn when readings are sparser than one per 6 pixels; for example, fewer than
        // 100 readings across 600 pixels.
        const bool dots = decimated[i].points > 0
            && static_cast<double>(decimated[i].points) * kDotSpacing < plot.width();
        // A sparse line is smoothed. A dense one is a zigzag whose smoothed outline crosses
        // itself at every pixel and costs the rasteriser twenty times as much, for edges that
        // its neighbours cover anyway.
        painter.setRenderHint(QPainter::Antialiasing,
            static_cast<double>(decimated[i].points) * kSmoothSpacing < plot.width());
        // Each run is drawn as its own line, so gaps between runs stay open.
        for (const std::vector<present::ColumnSpan>& run : decimated[i].runs) {
            line.clear();
            for (const present::ColumnSpan& span : run) {
                // A column with one reading gives one point. A column with more gives four points:
                // first, low and high at the column's middle, then last, which draws its whole
                // extent.
                const double x0 = plot.left() + span.xFirst * perColumn;
                line.append({x0, Clamp(map.Y(span.first), lowest, highest)});
                if (span.count > 1) {
                    const double x1 = plot.left() + span.xLast * perColumn;
                    const double middle = (x0 + x1) / 2.0;
                    line.append({middle, Clamp(map.Y(span.low), lowest, highest)});
                    line.append({middle, Clamp(map.Y(span.high), lowest, highest)});
                    line.append({x1, Clamp(map.Y(span.last), lowest, highest)});
                }
            }
            // The readings beyond the edges only give the line its slope into the plot.
            ClipPolyline(line, clip, parts);
            painter.setPen(pen);
            painter.setBrush(Qt::NoBrush);
            // In short pieces: the stroker's outline of one long zigzag crosses itself at every
            // step and costs the rasteriser far more than the same pieces drawn one by one.
            for (const QPolygonF& part : parts) {
                // Pieces step by 15 so that neighbours share an end point and the line stays
                // joined; 40 points draw as pieces starting at 0, 15 and 30, with 16, 16 and 10
                // points.
                for (qsizetype start = 0; start + 1 < part.size(); start += kPieceLength - 1)
                    painter.drawPolyline(part.constData() + start,
                        static_cast<int>(std::min<qsizetype>(kPieceLength, part.size() - start)));
            }
            // A reading with no neighbour in its run, and every reading when there are few,
            // shows as a dot.
            if (line.size() == 1 || dots) {
                painter.setPen(Qt::NoPen);
                painter.setBrush(trace.colour);
                for (const QPointF& point : line) {
                    if (clip.contains(point))
                        painter.drawEllipse(point, 2.6, 2.6);
                }
            }
        }
    }
    painter.restore();
}

void PlotWidget::PaintMarker(QPainter& painter, const Frame& frame) const
{
    if (!marker_)
        return;
    // The marker time is placed on the same rounded pixel centre as the time-axis ticks.
    const double x = std::round(frame.time.X(static_cast<double>(*marker_))) + 0.5;
    if (x < frame.plot.left() || x > frame.plot.right())
        return;
    painter.save();
    QPen pen(kMarkerColour, 1.0, Qt::DashLine);
    painter.setPen(pen);
    painter.drawLine(QPointF(x, frame.plot.top()), QPointF(x, frame.plot.bottom()));
    const QFontMetricsF metrics(font());
    const QString text = QStringLiteral("current record");
    const double textWidth = metrics.horizontalAdvance(text) + 6.0;
    // The label sits to the right of the line when it fits inside the plot, and to the left
    // otherwise.
    const double left = x + textWidth + 4.0 < frame.plot.right() ? x + 3.0 : x - textWidth - 3.0;
    const QRectF box(
        left, frame.plot.bottom() - metrics.height() - 4.0, textWidth, metrics.height());
    // A translucent white backing keeps the label readable over the traces.
    painter.fillRect(box, QColor(255, 255, 255, 210));
    painter.setPen(kMarkerColour);
    painter.drawText(box, Qt::AlignCenter, text);
    painter.restore();
}

std::vector<QRectF> PlotWidget::LegendPlaces(QSizeF size, std::vector<QString>* texts) const
{
    // The legend flows in rows under the time axis, out of the readings' way.
    std::vector<QRectF> places;
    if (traces_.empty())
        return places;
    const QFontMetricsF metrics(font());
    // The axis side is added to each title only when both axes are in use.
    const bool twoAxes = std::any_of(traces_.begin(), traces_.end(), [](const Trace& t) {
        return t.axis == 1;
    }) && std::any_of(traces_.begin(), traces_.end(), [](const Trace& t) { return t.axis == 0; });
    const double swatch = 18.0;
    const double lineHeight = metrics.height() + 2.0;
    const double room = std::max(40.0, size.width() - 2.0 * kMargin);
    double x = 0.0;
    int row = 0;
    for (const Trace& trace : traces_) {
        QString text = trace.title;
        if (twoAxes)
            text += trace.axis == 1 ? QStringLiteral("  \u25b8 right axis")
                                    : QStringLiteral("  \u25c2 left axis");
        // Width is capped at the row's room, so an overlong title takes a row to itself and is
        // elided when painted.
        const double width = std::min(room, swatch + 8.0 + metrics.horizontalAdvance(text) + 4.0);
        // The first entry of a row never wraps, even when it alone is too wide.
        if (x > 0.0 && x + width > room) {
            x = 0.0;
            ++row;
        }
        places.emplace_back(kMargin + x, row * lineHeight, width, lineHeight);
        x += width + 16.0;
        if (texts)
            texts->push_back(text);
    }
    // Rows are laid out from the top and then moved down so the last row ends 2 pixels above the
    // bottom; for a height of 500 with 18-pixel rows and two rows, the first row's top is 462.
    const double top = size.height() - (row + 1) * lineHeight - 2.0;
    for (QRectF& place : places)
        place.translate(0.0, top);
    return places;
}

void PlotWidget::PaintLegend(QPainter& painter, const Frame& frame) const
{
    std::vector<QString> texts;
    // The texts, the places and `traces_` share one index order.
    const std::vector<QRectF> places = LegendPlaces(frame.size, &texts);
    if (places.empty())
        return;
    const QFontMetricsF metrics(font());
    const double swatch = 18.0;
    painter.save();
    for (std::size_t i = 0; i < places.size(); ++i) {
        const QRectF& place = places[i];
        const double middle = place.center().y();
        painter.setPen(QPen(traces_[i].colour, 3.0));
        painter.drawLine(
            QPointF(place.left() + 2.0, middle), QPointF(place.left() + swatch - 2.0, middle));
        painter.setPen(kTextColour);
        const QRectF text = place.adjusted(swatch + 6.0, 0.0, 0.0, 0.0);
        painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
            metrics.elidedText(texts[i], Qt::ElideRight, text.width()));
    }
    painter.restore();
}

void PlotWidget::PaintPointer(QPainter& painter, const Frame& frame) const
{
    painter.save();
    // The crosshair's time, and every trace's reading that its readout gives.
    if (pointerInside_ && drag_ == Drag::kNone && !crosshair_.isEmpty()
        && frame.plot.contains(pointer_)) {
        painter.setPen(QPen(QColor(90, 90, 90), 1.0, Qt::DotLine));
        painter.drawLine(
            QPointF(pointer_.x(), frame.plot.top()), QPointF(pointer_.x(), frame.plot.bottom()));
        // Time is interpolated linearly across the plot width, with a floor of 1 to avoid a
        // division by zero; 150 pixels into a 600-pixel plot over 0 to 60000 ms gives 15000 ms.
        const double utcMs = fromMs_
            + (pointer_.x() - frame.plot.left()) * (toMs_ - fromMs_)
                / std::max(1.0, frame.plot.width());
        painter.setRenderHint(QPainter::Antialiasing, true);
        for (const Trace& trace : traces_) {
            // A trace with no reading near that time gets no circle.
            if (const std::optional<std::size_t> at = NearestInTime(trace, utcMs)) {
                painter.setPen(QPen(trace.colour, 1.5));
                painter.setBrush(Qt::white);
                painter.drawEllipse(
                    QPointF(frame.time.X(static_cast<double>(trace.series.utcMs[*at])),
                        frame.values[trace.axis == 1 ? 1 : 0].Y(trace.series.values[*at])),
                    3.5, 3.5);
            }
        }
    }
    if (drag_ == Drag::kBox) {
        painter.setPen(QPen(kAxisColour, 1.0, Qt::DashLine));
        painter.setBrush(QColor(52, 101, 164, 40));
        // Normalising lets the box be dragged in any direction.
        painter.drawRect(QRectF(dragStart_, dragLast_).normalized());
    }
    if (hover_ && hover_->trace < traces_.size() && drag_ == Drag::kNone) {
        const Trace& trace = traces_[hover_->trace];
        const QPointF point(frame.time.X(static_cast<double>(trace.series.utcMs[hover_->index])),
            frame.values[trace.axis == 1 ? 1 : 0].Y(trace.series.values[hover_->index]));
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(QPen(trace.colour.darker(140), 2.0));
        painter.setBrush(Qt::white);
        painter.drawEllipse(point, 5.0, 5.0);

        const QFontMetricsF metrics(font());
        const double textWidth = metrics.horizontalAdvance(readout_) + 12.0;
        const double textHeight = metrics.height() + 8.0;
        // The readout box goes up and to the right of the point. It flips to the left past the
        // plot's right edge, though not past its left edge, and drops below the point when it
        // would rise above the plot's top.
        QPointF corner = point + QPointF(12.0, -textHeight - 10.0);
        if (corner.x() + textWidth > frame.plot.right())
            corner.setX(std::max(frame.plot.left(), point.x() - textWidth - 12.0));
        if (corner.y() < frame.plot.top())
            corner.setY(point.y() + 12.0);
        const QRectF box(corner, QSizeF(textWidth, textHeight));
        painter.setPen(QPen(QColor(160, 150, 90), 0));
        painter.setBrush(kReadoutColour);
        painter.drawRect(box);
        painter.setPen(kTextColour);
        painter.drawText(box, Qt::AlignCenter, readout_);
    }
    painter.restore();
}

} // namespace quillmoor::ui
