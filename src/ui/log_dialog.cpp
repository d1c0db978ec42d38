// SPDX-License-Identifier: ISC
#include "ui/log_dialog.h"

#include "ui/open_filters.h"

#include <QFileDialog>

namespace quillmoor::ui {

std::optional<QStringList> ChooseLogsWithDialog(QWidget* parent)
{
    // The filters are joined with ";;" as QFileDialog expects. A cancel gives an empty list, which
    // becomes nullopt.
    const QStringList chosen = QFileDialog::getOpenFileNames(
        parent, QString(), QString(), OpenDialogFilters().join(QStringLiteral(";;")));
    if (chosen.isEmpty())
        return std::nullopt;
    return chosen;
}

} // namespace quillmoor::ui
