// SPDX-License-Identifier: ISC
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <string>

class QWidget;

namespace quillmoor::ui {

// What one snapshot did.
struct SnapshotResult {
    QString bitmapPath;
    bool bitmapSaved = false;
    bool converterStarted = false;
    QString status; // the status line's last text
};

// The snapshot's ways into the system, replaceable in tests.
struct SnapshotHooks {
    // Starts the converter and does not wait for it; false when it could not be started.
    std::function<bool(const QString& program, const QStringList& arguments)> startDetached;
    // Folders searched for "nconvert", in order, before the search path.
    QStringList converterFolders;
    bool searchPath = true;
    // Tells the user that the converter could not be started.
    std::function<void(QWidget* parent)> showConverterNotFound;
};

// The real thing: QProcess::startDetached, the executable's folder, then the installation's
// private folder (../lib/quillmoor from /usr/bin), then PATH, and a message box.
SnapshotHooks DefaultSnapshotHooks();

// The converter's arguments for a bitmap: PNG out, RGB 240, 240, 240 transparent, 256
// colours, quiet, the bitmap deleted afterwards; the path is one argument, never split.
QStringList ConverterArguments(const QString& bitmapPath);

// The converter's full path: the first "nconvert" that is an executable file in `folders`,
// else on the search path when `searchPath`; empty when there is none.
QString FindConverter(const QStringList& folders, bool searchPath);

// The status once the converter was started: the path of the PNG it writes.
QString ConvertedStatus(const QString& bitmapPath);

// The message box "nconvert.exe not found" (title "Error", information icon, OK).
void ShowConverterNotFound(QWidget* parent);

// Saves what `clientArea` shows as a BMP under SnapshotPath(imagePath, currentLogPath), then
// starts the converter on it. Each status text goes to `setStatus` as soon as it holds: a
// bitmap that cannot be written gives the reason and starts no converter; a converter that
// cannot be started leaves "<path> saved" and shows the message box.
SnapshotResult TakeSnapshot(QWidget* clientArea, const std::string& imagePath,
    const std::string& currentLogPath, const std::function<void(const QString&)>& setStatus,
    const SnapshotHooks& hooks = DefaultSnapshotHooks());

} // namespace quillmoor::ui
