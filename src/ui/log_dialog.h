// SPDX-License-Identifier: ISC
#pragma once

#include <QStringList>
#include <optional>

class QWidget;

namespace quillmoor::ui {

// The file dialog of "Open Text File": several files of one folder at once, every kind it reads
// offered first. Gives the chosen full paths, or nothing when the user cancels.
std::optional<QStringList> ChooseLogsWithDialog(QWidget* parent);

} // namespace quillmoor::ui
