// SPDX-License-Identifier: ISC
#include "ui/log_dialog.h"

#include <QFileDialog>

namespace quillmoor::ui {

std::optional<QStringList> ChooseLogsWithDialog(QWidget* parent)
{
    const QStringList chosen = QFileDialog::getOpenFileNames(
        parent, QString(), QString(), QStringLiteral("Text Files (*.txt);;All Files (*.*)"));
    if (chosen.isEmpty())
        return std::nullopt;
    return chosen;
}

} // namespace quillmoor::ui
