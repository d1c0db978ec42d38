// SPDX-License-Identifier: ISC
#include "ui/trend_chart.h"

#include "ui/chart_texts.h"

#include <QEvent>
#include <QHelpEvent>
#include <QImage>
#include <QLocale>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <algorithm>
#include <cmath>

namespace quillmoor::ui {

namespace {

const QColor kSeriesColour(52, 101, 164);
const QColor kOutlineColour(24, 52, 96);
const QColor kPlotColour(Qt::white);
const QColor kGridColour(222, 222, 222);
const QColor kAxisColour(96, 96, 96);
const QColor kTextColour(48, 48, 48);
const QColor kWarningLineColour(214, 140, 0);
const QColor kAlarmLineColour(210, 30, 20);
const QColor kMarkFill(255, 200, 60, 70);
const QColor kMarkOutline(120, 80, 0);

constexpr double kTickLength = 4.0;
constexpr double kMargin = 6.0;
// The frame's "B" check box sits over the chart's bottom-right corner; keep it clear.
constexpr double kRightMargin = 28.0;

} // namespace

TrendChart::TrendChart(QWidget* parent)
    : QWidget(parent)
{
    setToolTip(QStringLiteral("graphical value"));
    MeasureLabels();
}

void TrendChart::SetData(const present::ChartData& data, bool bars)
{
    data_ = data;
    // Rows without a label read as empty, never as out of range.
    data_.labels.resize(data_.values.size());
    bars_ = bars;
    MeasureLabels();
    update();
}

void TrendChart::SetLimits(const settings::ChannelLimits& limits)
{
    if (limits == limits_)
        return;
    limits_ = limits;
    update();
}

void TrendChart::SetMarkedRecord(int record)
{
    if (record == markedRecord_)
        return;
    markedRecord_ = record;
    update();
}

std::vector<TrendChart::LimitLine> TrendChart::LimitLines() const
{
    return LimitLines(ComputeLayout());
}

std::vector<TrendChart::LimitLine> TrendChart::LimitLines(const Layout& layout) const
{
    // A bound beyond the value axis is left out: every value lies on its inner side.
    std::vector<LimitLine> lines;
    const auto add = [&](const std::optional<settings::Range>& range, bool alarm) {
        if (!range)
            return;
        for (const std::optional<double>& bound : {range->low, range->high}) {
            if (bound && *bound >= layout.scale.low && *bound <= layout.scale.high)
                lines.push_back({std::round(ValueY(layout, *bound)) + 0.5, alarm});
        }
    };
    add(limits_.warning, false);
    add(limits_.alarm, true);
    return lines;
}

void TrendChart::SetValueFormatter(ValueFormatter formatter)
{
    formatter_ = std::move(formatter);
}

QPen TrendChart::SeriesPen() const
{
    if (bars_) {
        QPen pen(kOutlineColour, 0); // cosmetic: one device pixel
        return pen;
    }
    QPen pen(kSeriesColour, present::LinePenWidth(logicalDpiX()));
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

QSize TrendChart::sizeHint() const
{
    return {697, 289}; // 10455 x 4335 twips
}

void TrendChart::MeasureLabels()
{
    // Only rows with a tick mark can carry a label, so only theirs are measured. Measuring a
    // text means shaping it; successive drawings of a store show mostly the same time stamps,
    // so each label's width is kept for the next drawing.
    if (labelWidths_.size() > kMostKeptLabelWidths)
        labelWidths_.clear();
    const QFontMetricsF metrics(font());
    labelWidth_ = 0.0;
    const std::size_t tickStep
        = data_.labelStep > 0 ? static_cast<std::size_t>(data_.labelStep) : 1;
    for (std::size_t row = 0; row < data_.labels.size(); row += tickStep) {
        const std::string& label = data_.labels[row];
        if (label.empty())
            continue;
        auto [kept, added] = labelWidths_.try_emplace(label, 0.0);
        if (added)
            kept->second = metrics.horizontalAdvance(QString::fromStdString(label));
        labelWidth_ = std::max(labelWidth_, kept->second);
    }
}

TrendChart::Layout TrendChart::ComputeLayout() const
{
    const QFontMetricsF metrics(font());
    const int rows = static_cast<int>(data_.values.size());
    Layout layout;

    // Value axis: as many readable ticks as fit, about two and a half text lines apart.
    const double top = std::ceil(metrics.height() / 2.0) + 4.0;
    const double guessHeight = std::max(1.0, height() - top - 3.0 * metrics.height());
    const int intervals
        = std::clamp(static_cast<int>(guessHeight / (metrics.height() * 2.5)), 1, 10);
    layout.scale = present::FollowingScale(data_.values, bars_, intervals);
    double valueTextWidth = 0.0;
    for (double tick : present::ScaleTicks(layout.scale))
        valueTextWidth = std::max(valueTextWidth,
            metrics.horizontalAdvance(locale().toString(tick, 'f', layout.scale.decimals)));
    valueTextWidth = std::min(valueTextWidth, width() * 0.3);

    const double left = kMargin + valueTextWidth + kTickLength + 2.0;
    const double plotWidth = std::max(1.0, width() - left - kRightMargin);
    layout.slotWidth = rows > 0 ? plotWidth / rows : 0.0;
    layout.axis = present::PlanRowAxis(
        rows, data_.labelStep, layout.slotWidth, labelWidth_, metrics.height());

    // Row labels: upright ones need their width below the axis, level ones a text line;
    // neither may take more than two fifths of the height.
    const double wanted = labelWidth_ <= 0.0 ? 0.0
        : layout.axis.rotated                ? labelWidth_
                                             : metrics.height();
    layout.labelExtent = std::min(wanted, height() * 0.4);
    const double bottom = kTickLength + 2.0 + layout.labelExtent + 4.0;
    layout.plot = QRectF(left, top, plotWidth, std::max(1.0, height() - top - bottom));
    return layout;
}

QRectF TrendChart::PlotArea() const
{
    return ComputeLayout().plot;
}

double TrendChart::RowCentre(int row) const
{
    const Layout layout = ComputeLayout();
    return layout.plot.left() + (row + 0.5) * layout.slotWidth;
}

double TrendChart::ValueY(const Layout& layout, double value) const
{
    const present::ValueScale& scale = layout.scale;
    const double fraction
        = (std::clamp(value, scale.low, scale.high) - scale.low) / (scale.high - scale.low);
    return layout.plot.bottom() - fraction * layout.plot.height();
}

QString TrendChart::ToolTipAt(QPointF pos) const
{
    const Layout layout = ComputeLayout();
    if (pos.y() < layout.plot.top() || pos.y() > layout.plot.bottom())
        return {};
    const int rows = static_cast<int>(data_.values.size());
    const int row = present::RowAtX(pos.x(), layout.plot.left(), layout.slotWidth, rows);
    if (row < 0)
        return {};
    const double value = data_.values[static_cast<std::size_t>(row)];
    const QString valueText = formatter_
        ? formatter_(value, data_.format)
        : ChartValueText(value, data_.format, locale().decimalPoint());
    return ChartToolTipText(
        row + 1, data_.labels[static_cast<std::size_t>(row)], valueText, data_.unit);
}

int TrendChart::RecordAt(QPointF pos) const
{
    const Layout layout = ComputeLayout();
    if (pos.y() < layout.plot.top() || pos.y() > layout.plot.bottom())
        return 0;
    return present::RowAtX(
               pos.x(), layout.plot.left(), layout.slotWidth, static_cast<int>(data_.values.size()))
        + 1;
}

void TrendChart::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        if (const int record = RecordAt(event->position()); record > 0) {
            Q_EMIT recordClicked(record);
            event->accept();
            return;
        }
    }
    QWidget::mousePressEvent(event);
}

bool TrendChart::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const QString text = ToolTipAt(help->pos());
        if (!text.isEmpty()) {
            const Layout layout = ComputeLayout();
            const int row = present::RowAtX(help->pos().x(), layout.plot.left(), layout.slotWidth,
                static_cast<int>(data_.values.size()));
            const QRect slot(static_cast<int>(layout.plot.left() + row * layout.slotWidth),
                static_cast<int>(layout.plot.top()),
                std::max(1, static_cast<int>(std::ceil(layout.slotWidth))),
                static_cast<int>(layout.plot.height()));
            QToolTip::showText(help->globalPos(), text, this, slot);
            return true;
        }
    }
    return QWidget::event(event);
}

void TrendChart::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange) {
        labelWidths_.clear();
        MeasureLabels();
        update();
    }
    QWidget::changeEvent(event);
}

void TrendChart::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const Layout layout = ComputeLayout();
    painter.fillRect(layout.plot, kPlotColour);
    PaintValueAxis(painter, layout);
    PaintRowAxis(painter, layout);
    PaintMark(painter, layout);
    if (bars_)
        PaintBars(painter, layout);
    else
        PaintLine(painter, layout);
    // Over the series, so that a bar beyond a bound shows where it crosses it.
    for (const LimitLine& line : LimitLines(layout)) {
        QPen pen(line.alarm ? kAlarmLineColour : kWarningLineColour, 1.5, Qt::DashLine);
        painter.setPen(pen);
        painter.drawLine(QPointF(layout.plot.left(), line.y), QPointF(layout.plot.right(), line.y));
    }
    PaintNote(painter, layout);
}

void TrendChart::PaintMark(QPainter& painter, const Layout& layout) const
{
    // A light band behind the row of the record the panel shows, outlined thinly.
    const int rows = static_cast<int>(data_.values.size());
    if (markedRecord_ < 1 || markedRecord_ > rows)
        return;
    const double left = std::floor(layout.plot.left() + (markedRecord_ - 1) * layout.slotWidth);
    const double right = std::ceil(layout.plot.left() + markedRecord_ * layout.slotWidth);
    const QRectF band(QPointF(left, layout.plot.top()),
        QPointF(std::max(right, left + 2.0), layout.plot.bottom()));
    painter.fillRect(band, kMarkFill);
    painter.setPen(QPen(kMarkOutline, 0));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(band.adjusted(0.5, 0.5, -0.5, -0.5));
}

void TrendChart::PaintValueAxis(QPainter& painter, const Layout& layout) const
{
    const QRectF& plot = layout.plot;
    const QFontMetricsF metrics(font());
    for (double tick : present::ScaleTicks(layout.scale)) {
        const double y = std::round(ValueY(layout, tick)) + 0.5;
        painter.setPen(QPen(kGridColour, 0));
        painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        painter.setPen(QPen(kAxisColour, 0));
        painter.drawLine(QPointF(plot.left() - kTickLength, y), QPointF(plot.left(), y));
        painter.setPen(kTextColour);
        const QRectF textBox(
            0.0, y - metrics.height() / 2.0, plot.left() - kTickLength - 2.0, metrics.height());
        const QString text = locale().toString(tick, 'f', layout.scale.decimals);
        painter.drawText(textBox, Qt::AlignRight | Qt::AlignVCenter,
            metrics.elidedText(text, Qt::ElideLeft, textBox.width()));
    }
    painter.setPen(QPen(kAxisColour, 0));
    painter.drawLine(plot.bottomLeft(), plot.topLeft());
}

void TrendChart::PaintRowAxis(QPainter& painter, const Layout& layout) const
{
    const QRectF& plot = layout.plot;
    const double axisY = std::round(plot.bottom()) + 0.5;
    painter.setPen(QPen(kAxisColour, 0));
    painter.drawLine(QPointF(plot.left(), axisY), QPointF(plot.right(), axisY));

    const int rows = static_cast<int>(data_.values.size());
    const QFontMetricsF metrics(font());
    for (int row = 0; row < rows; row += layout.axis.tickStep) {
        const double x = std::round(plot.left() + (row + 0.5) * layout.slotWidth) + 0.5;
        painter.setPen(QPen(kAxisColour, 0));
        painter.drawLine(QPointF(x, axisY), QPointF(x, axisY + kTickLength));
        if (row % layout.axis.labelEvery != 0)
            continue;
        // A level label may use its share of the axis; an upright one the room below it.
        const double room = layout.axis.labelEvery * layout.slotWidth;
        const QString label = metrics.elidedText(
            QString::fromStdString(data_.labels[static_cast<std::size_t>(row)]), Qt::ElideRight,
            std::max(layout.axis.rotated ? layout.labelExtent : room, 1.0));
        if (label.isEmpty())
            continue;
        painter.setPen(kTextColour);
        const double labelTop = axisY + kTickLength + 2.0;
        if (layout.axis.rotated) {
            // Upright, reading upwards, its end at the axis.
            painter.save();
            painter.translate(x, labelTop);
            painter.rotate(-90.0);
            painter.drawText(QRectF(-layout.labelExtent, -metrics.height() / 2.0,
                                 layout.labelExtent, metrics.height()),
                Qt::AlignRight | Qt::AlignVCenter, label);
            painter.restore();
        } else {
            painter.drawText(QRectF(x - room / 2.0, labelTop, room, metrics.height()),
                Qt::AlignHCenter | Qt::AlignTop, label);
        }
    }
}

void TrendChart::PaintBars(QPainter& painter, const Layout& layout) const
{
    const QRectF& plot = layout.plot;
    const double baseline = ValueY(layout, 0.0);
    const double barWidth = present::BarWidth(layout.slotWidth);
    const bool outline = barWidth >= present::kBarOutlineMinWidth;
    painter.setPen(outline ? SeriesPen() : Qt::NoPen);
    painter.setBrush(kSeriesColour);
    // Narrow bars that fall on the same pixels are filled as one column: they all reach the
    // zero line, so together they cover one span from the highest top to the lowest bottom,
    // and rounding its ends gives the pixels of theirs.
    std::vector<QRectF> columns;
    for (std::size_t row = 0; row < data_.values.size(); ++row) {
        const double value = data_.values[row];
        if (!std::isfinite(value))
            continue;
        const double y = ValueY(layout, value);
        double left = plot.left() + row * layout.slotWidth + (layout.slotWidth - barWidth) / 2.0;
        double right = left + barWidth;
        if (!outline) {
            // Narrow bars: all of one whole width, at least a pixel, centred on their rows, so
            // that a thousand rows paint evenly and a hundred keep even gaps.
            const double width = std::max(1.0, std::round(barWidth));
            left = std::round(plot.left() + (row + 0.5) * layout.slotWidth - width / 2.0);
            right = left + width;
        } else if (barWidth < 12.0) {
            // Outlined bars of a few pixels: all of one whole width, centred on their rows,
            // so that a hundred and more of them neither alternate between two widths nor
            // touch. The one-pixel outline adds a pixel on the right.
            const double width = std::round(barWidth);
            left = std::round(plot.left() + (row + 0.5) * layout.slotWidth - width / 2.0);
            right = left + width - 1.0;
        }
        const QRectF bar(
            QPointF(left, std::min(y, baseline)), QPointF(right, std::max(y, baseline)));
        if (outline) {
            painter.drawRect(bar);
        } else if (!columns.empty() && columns.back().left() == left) {
            QRectF& column = columns.back();
            column.setTop(std::min(column.top(), bar.top()));
            column.setBottom(std::max(column.bottom(), bar.bottom()));
        } else {
            columns.push_back(bar);
        }
    }
    FillColumns(painter, columns);
}

void TrendChart::FillColumns(QPainter& painter, const std::vector<QRectF>& columns) const
{
    // A column is a plain fill, not a shape to trace: the pixels whose centres it covers, its
    // ends rounded to the nearest pixel edge. The painter's fill of a column a pixel wide still
    // costs a few instructions a pixel row, which for a thousand bars made them the largest
    // part of the window's paint after a paste; so where the painter maps whole pixels to
    // whole pixels of an image, the columns are written into an image of their own, drawn in
    // one go. Anything else (a scaled screen, a drawing for a vector format) gets the fills.
    const QTransform device = painter.deviceTransform();
    const bool wholePixels = painter.paintEngine()
        && painter.paintEngine()->type() == QPaintEngine::Raster
        && device.type() <= QTransform::TxTranslate && device.dx() == std::round(device.dx())
        && device.dy() == std::round(device.dy());
    if (!wholePixels) {
        for (const QRectF& column : columns)
            painter.fillRect(column, kSeriesColour);
        return;
    }
    std::vector<QRect> pixels;
    pixels.reserve(columns.size());
    QRect bounds;
    for (const QRectF& column : columns) {
        const QRect filled(qRound(column.left()), qRound(column.top()),
            qRound(column.right()) - qRound(column.left()),
            qRound(column.bottom()) - qRound(column.top()));
        if (filled.isEmpty())
            continue;
        pixels.push_back(filled);
        bounds |= filled;
    }
    if (bounds.isEmpty())
        return;
    // One image serves every chart, as painting happens on one thread and the image is only
    // used within it; it is kept, so that its memory is not taken (and faulted in) afresh for
    // each drawing.
    static QImage columnImage;
    if (columnImage.width() < bounds.width() || columnImage.height() < bounds.height())
        columnImage = QImage(
            bounds.size().expandedTo(columnImage.size()), QImage::Format_ARGB32_Premultiplied);
    columnImage.fill(Qt::transparent);
    const QRgb colour = qPremultiply(kSeriesColour.rgba());
    uchar* const first = columnImage.bits();
    const qsizetype stride = columnImage.bytesPerLine();
    for (const QRect& filled : pixels) {
        uchar* line = first + (filled.top() - bounds.top()) * stride
            + (filled.left() - bounds.left()) * static_cast<qsizetype>(sizeof(QRgb));
        for (int y = filled.top(); y <= filled.bottom(); ++y, line += stride) {
            auto* pixel = reinterpret_cast<QRgb*>(line);
            for (int x = 0; x < filled.width(); ++x)
                pixel[x] = colour;
        }
    }
    painter.drawImage(bounds.topLeft(), columnImage, QRect(QPoint(0, 0), bounds.size()));
}

void TrendChart::PaintLine(QPainter& painter, const Layout& layout) const
{
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(SeriesPen());
    painter.setBrush(Qt::NoBrush);
    painter.setClipRect(layout.plot.adjusted(-3.0, -3.0, 3.0, 3.0));
    QPainterPath path;
    bool open = false;
    for (std::size_t row = 0; row < data_.values.size(); ++row) {
        const double value = data_.values[row];
        if (!std::isfinite(value)) {
            open = false; // a gap in the line
            continue;
        }
        const QPointF point(
            layout.plot.left() + (row + 0.5) * layout.slotWidth, ValueY(layout, value));
        if (open) {
            path.lineTo(point);
        } else {
            // A zero-length segment with the round cap: a point without neighbours still shows.
            path.moveTo(point);
            path.lineTo(point);
        }
        open = true;
    }
    painter.drawPath(path);
    painter.setClipping(false);
    painter.setRenderHint(QPainter::Antialiasing, false);
}

void TrendChart::PaintNote(QPainter& painter, const Layout& layout) const
{
    if (data_.recordCount <= data_.values.size())
        return;
    const QString note
        = QStringLiteral("first %1 of %2 records").arg(data_.values.size()).arg(data_.recordCount);
    const QFontMetricsF metrics(font());
    const QRectF box(layout.plot.right() - metrics.horizontalAdvance(note) - 8.0,
        layout.plot.top() + 2.0, metrics.horizontalAdvance(note) + 6.0, metrics.height());
    painter.fillRect(box, QColor(255, 255, 255, 220));
    painter.setPen(kTextColour);
    painter.drawText(box, Qt::AlignCenter, note);
}

} // namespace quillmoor::ui
