// SPDX-License-Identifier: ISC
#pragma once

#include <QString>
#include <QStringList>

namespace quillmoor::ui {

// One kind of file the Open dialog offers, with the name patterns it usually goes by. The
// content tells the kinds apart; the patterns only narrow what the dialog lists.
struct OpenFileKind {
    QString name;
    QStringList patterns;
};

// Every kind that "Open Text File" reads, in the order the dialog lists them.
const QList<OpenFileKind>& OpenFileKinds();

// The dialog's filters: "All supported (...)" with every kind's patterns first, then one per
// kind, then all files.
QStringList OpenDialogFilters();

} // namespace quillmoor::ui
