// SPDX-License-Identifier: ISC
#include "ui/chart_texts.h"

#include "present/display.h"

namespace quillmoor::ui {

QString ChartToolTipText(
    int record, const std::string& label, const QString& valueText, const std::string& unit)
{
    QString text = QStringLiteral("Record %1").arg(record);
    if (!label.empty())
        text += QStringLiteral(", ") + QString::fromStdString(label);
    text += QStringLiteral(": ") + valueText;
    if (!unit.empty())
        text += QLatin1Char(' ') + QString::fromStdString(unit);
    return text;
}

QString ChartValueText(double value, model::Format format, const QString& decimalPoint)
{
    // The panel's own texts; a separator that is not one byte falls back to the point.
    const QByteArray separator = decimalPoint.toLatin1();
    const char point = separator.size() == 1 ? separator[0] : '.';
    return QString::fromLatin1(present::FormatValue(value, format, point));
}

} // namespace quillmoor::ui
