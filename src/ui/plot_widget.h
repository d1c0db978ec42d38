// SPDX-License-Identifier: ISC
#pragma once

#include "present/plot_axes.h"
#include "present/plot_trace.h"
#include "settings/limits.h"

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QWidget>
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QIODevice;
class QPainter;

namespace quillmoor::ui {

// The plot of the plot window: several channels over UTC time, their units on up to two value
// axes, drawn with QPainter from one span per pixel column. The wheel zooms the time around
// the pointer (with Ctrl the values), a drag pans, a drag with Shift or the right button zooms
// into a box, a double click fits everything; the reading nearest the pointer is read out.
class PlotWidget : public QWidget {
    Q_OBJECT

public:
    // One channel's trace: its readings, colour, title for the legend, unit and value axis
    // (0 left, 1 right).
    struct Trace {
        int channel = 0;
        QColor colour;
        QString title;
        std::string unit;
        int axis = 0;
        present::PlotSeries series;
        // The channel's ranges, drawn as dashed lines as on the trend chart.
        settings::ChannelLimits limits;
    };

    // Turns a station id into its name (empty when unknown).
    using StationNamer = std::function<std::string(std::int32_t)>;

    explicit PlotWidget(QWidget* parent = nullptr);

    // Replaces every trace; the view stays where it is.
    void SetTraces(std::vector<Trace> traces);
    const std::vector<Trace>& traces() const { return traces_; }

    void SetStationNamer(StationNamer namer) { stationNamer_ = std::move(namer); }

    // The time shown, in milliseconds since 1970 UTC.
    double fromMs() const { return fromMs_; }
    double toMs() const { return toMs_; }
    void SetTimeView(double fromMs, double toMs);

    // The value range of an axis as drawn now: set by a box or Ctrl+wheel, else following the
    // readings in view.
    present::ValueSpan ValueView(int axis) const;
    // Sets an axis's value range, or lets it follow the readings again.
    void SetValueView(int axis, std::optional<present::ValueSpan> span);
    bool valuesFollow(int axis) const { return !manualValues_[static_cast<std::size_t>(axis)]; }

    // "Reset": every reading in view, the values following them.
    void FitAll();
    // Zooms the time by `factor` (below 1 in) keeping `anchorMs` where it is.
    void ZoomTime(double factor, double anchorMs);
    // Zooms into a box of the widget: its time span, and its values on both axes.
    void ZoomToBox(const QRectF& box);
    // Moves the view by a distance in pixels, as a drag does.
    void PanBy(QPointF pixels);

    // Marks the main window's current record at an instant, or nowhere.
    void SetMarker(std::optional<std::int64_t> utcMs);
    std::optional<std::int64_t> marker() const { return marker_; }
    // Whether readings are being read: a plot with none to show says so rather than asking
    // for channels or another range.
    void SetReading(bool reading);

    // Where each trace's legend entry goes at `size`, under the time axis, out of the readings'
    // way; its text too.
    std::vector<QRectF> LegendPlaces(QSizeF size, std::vector<QString>* texts = nullptr) const;
    // Where the readings are drawn at the widget's current size.
    QRectF PlotArea() const;
    // The x of an instant and the y of a value of a trace, at the current size.
    double XOf(double utcMs) const;
    double YOf(std::size_t trace, double value) const;

    // The readout of the reading nearest to a point of the widget, empty where none is near.
    QString ReadoutAt(QPointF pos) const;
    // Reads out the reading nearest to `pos` as the pointer would there.
    void HoverAt(QPointF pos);
    const QString& readout() const { return readout_; }
    // Every trace's reading nearest in time to `utcMs` (within its gap length, or a twentieth
    // of the view), one "title: value" each after the time; what the crosshair reads out.
    QString CrosshairText(double utcMs) const;
    const QString& crosshair() const { return crosshair_; }

    // The plot as a picture, without the pointer's readout.
    QImage RenderImage(QSize size) const;
    // The plot as SVG into `device`; false when it cannot be written there.
    bool WriteSvg(QIODevice* device, QSize size, const QString& title) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    // The time or value view changed (zoom, pan, fit).
    void viewChanged();
    // The readout under the pointer changed; empty when the pointer is near no reading.
    void readoutChanged(const QString& text);
    // The crosshair's readout changed; empty when the pointer left the plot.
    void crosshairChanged(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    // Arrows pan, + and - zoom the time around the middle, Home fits everything.
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Frame {
        QSizeF size;
        QRectF plot;
        present::TimeMap time;
        std::array<present::ValueMap, 2> values;
        std::array<bool, 2> axisUsed {};
    };
    struct Hover {
        std::size_t trace = 0;
        std::size_t index = 0;
    };

    Frame ComputeFrame(QSizeF size) const;
    QRectF PlotRect(QSizeF size) const;
    const std::vector<present::DecimatedTrace>& Decimated(const QRectF& plot) const;
    std::optional<Hover> NearestTo(const Frame& frame, QPointF pos) const;
    QString ReadoutOf(const Hover& hover) const;
    void Paint(QPainter& painter, QSizeF size, bool withPointer) const;
    void PaintTimeAxis(QPainter& painter, const Frame& frame) const;
    void PaintValueAxes(QPainter& painter, const Frame& frame) const;
    void PaintTraces(QPainter& painter, const Frame& frame) const;
    void PaintLimits(QPainter& painter, const Frame& frame) const;
    void PaintMarker(QPainter& painter, const Frame& frame) const;
    void PaintLegend(QPainter& painter, const Frame& frame) const;
    void PaintPointer(QPainter& painter, const Frame& frame) const;
    void ChangeView();

    std::vector<Trace> traces_;
    StationNamer stationNamer_;
    double fromMs_ = 0.0;
    double toMs_ = 60000.0;
    std::array<bool, 2> manualValues_ {};
    std::array<present::ValueSpan, 2> valueViews_ {};
    std::optional<std::int64_t> marker_;
    bool reading_ = false;

    // The drag under way: a pan, or a zoom box from `dragStart_`.
    enum class Drag { kNone, kPan, kBox };
    Drag drag_ = Drag::kNone;
    QPointF dragStart_;
    QPointF dragLast_;
    QPointF pointer_;
    bool pointerInside_ = false;
    std::optional<Hover> hover_;
    QString readout_;
    QString crosshair_;
    // The reading of a trace nearest in time to `utcMs`, if near enough.
    std::optional<std::size_t> NearestInTime(const Trace& trace, double utcMs) const;

    // The traces reduced for the last view and width, reused while only the pointer moves.
    mutable std::vector<present::DecimatedTrace> decimated_;
    mutable bool decimatedValid_ = false;
    mutable double decimatedFrom_ = 0.0;
    mutable double decimatedTo_ = 0.0;
    mutable int decimatedColumns_ = 0;
};

} // namespace quillmoor::ui
