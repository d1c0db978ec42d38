// SPDX-License-Identifier: ISC
#pragma once

#include "model/catalogue.h"

#include <QString>
#include <string>

namespace quillmoor::ui {

// The text of the tooltip for a row: record number, its label and the value with its unit.
QString ChartToolTipText(
    int record, const std::string& label, const QString& valueText, const std::string& unit);

// The value in a channel's display format, with the locale's decimal separator.
QString ChartValueText(double value, model::Format format, const QString& decimalPoint);

} // namespace quillmoor::ui
