// SPDX-License-Identifier: ISC
#pragma once

#include "present/chart_data.h"
#include "present/chart_geometry.h"
#include "settings/limits.h"

#include <QPen>
#include <QWidget>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace quillmoor::ui {

// The trend chart: one channel over the records of its store, as bars or as a line, with a
// value axis that follows the data, a grid and the rows' time labels. It only paints what
// BuildChartData computed; hovering a row shows its record, label and value.
class TrendChart : public QWidget {
    Q_OBJECT

public:
    // Turns a value into the channel's display text for the tooltip.
    using ValueFormatter = std::function<QString(double value, model::Format format)>;

    explicit TrendChart(QWidget* parent = nullptr);

    // Replaces everything drawn before: bars when `bars`, a line otherwise.
    void SetData(const present::ChartData& data, bool bars);

    // The channel's ranges, drawn as dashed lines across the plot where they fall within the
    // value axis: amber for the warning range, red for the alarm range.
    void SetLimits(const settings::ChannelLimits& limits);
    const settings::ChannelLimits& limits() const { return limits_; }

    // Marks the row of record `record` (1-based), the one the panel shows; 0 marks none.
    void SetMarkedRecord(int record);
    int markedRecord() const { return markedRecord_; }

    // The limit lines at the widget's current size: the y of each bound within the value
    // axis, and whether it is an alarm bound.
    struct LimitLine {
        double y;
        bool alarm;
    };
    std::vector<LimitLine> LimitLines() const;

    // Replaces the tooltip's value formatting (by default the display formats with the
    // locale's decimal separator).
    void SetValueFormatter(ValueFormatter formatter);

    const present::ChartData& data() const { return data_; }
    bool bars() const { return bars_; }

    // The series' pen: a hairline outline for bars, 40 twips for the line.
    QPen SeriesPen() const;

    // Where the rows are drawn at the widget's current size.
    QRectF PlotArea() const;

    // The centre of row `row` (0-based) on the row axis.
    double RowCentre(int row) const;

    // The tooltip for a point of the widget: empty where no row lies.
    QString ToolTipAt(QPointF pos) const;

    // The 1-based record of the row under a point of the widget, or 0 where no row lies.
    int RecordAt(QPointF pos) const;

    QSize sizeHint() const override;

Q_SIGNALS:
    // A click on a row's bar or point (anywhere in its slot of the plot).
    void recordClicked(int record);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    struct Layout {
        QRectF plot;
        present::ValueScale scale;
        present::RowAxis axis;
        double slotWidth = 0.0;
        double labelExtent = 0.0;
    };

    Layout ComputeLayout() const;
    void MeasureLabels();
    double ValueY(const Layout& layout, double value) const;
    void PaintValueAxis(QPainter& painter, const Layout& layout) const;
    void PaintRowAxis(QPainter& painter, const Layout& layout) const;
    void PaintBars(QPainter& painter, const Layout& layout) const;
    void FillColumns(QPainter& painter, const std::vector<QRectF>& columns) const;
    void PaintLine(QPainter& painter, const Layout& layout) const;
    void PaintNote(QPainter& painter, const Layout& layout) const;
    void PaintMark(QPainter& painter, const Layout& layout) const;
    std::vector<LimitLine> LimitLines(const Layout& layout) const;

    present::ChartData data_;
    bool bars_ = true;
    double labelWidth_ = 0.0;
    // The widths of labels measured so far in the current font.
    static constexpr std::size_t kMostKeptLabelWidths = 20000;
    std::unordered_map<std::string, double> labelWidths_;
    ValueFormatter formatter_;
    settings::ChannelLimits limits_;
    int markedRecord_ = 0;
};

} // namespace quillmoor::ui
