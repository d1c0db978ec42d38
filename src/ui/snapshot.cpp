// SPDX-License-Identifier: ISC
#include "ui/snapshot.h"

#include "export/snapshot_path.h"
#include "ui/saved_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QIODevice>
#include <QImage>
#include <QMessageBox>
#include <QPixmap>
#include <QProcess>
#include <QStandardPaths>
#include <QWidget>

namespace quillmoor::ui {

namespace {

const QString kConverterName = QStringLiteral("nconvert");

// Writes the image as a BMP, replacing an earlier file of that name (a symbolic link there is
// replaced, never followed). Gives the reason when it fails, or an empty text.
QString SaveBitmap(const QImage& image, const QString& path)
{
    if (image.isNull())
        return QStringLiteral("nothing to capture");
    // A folder the user may write files in but not create them in still takes the bitmap.
    return SaveReplacing(
        path, [&image](QIODevice& device) { return image.save(&device, "BMP"); },
        QStringLiteral("the bitmap could not be encoded"), FolderShut::kWriteInPlace);
}

} // namespace

SnapshotHooks DefaultSnapshotHooks()
{
    SnapshotHooks hooks;
    hooks.startDetached = [](const QString& program, const QStringList& arguments) {
        return QProcess::startDetached(program, arguments);
    };
    // Beside the program, then in the installation's private folder for its helper programs.
    const QString programFolder = QCoreApplication::applicationDirPath();
    hooks.converterFolders = {programFolder,
        QDir::cleanPath(programFolder + QLatin1String("/" QUILLMOOR_TOOLS_FROM_BIN))};
    hooks.searchPath = true;
    hooks.showConverterNotFound = &ShowConverterNotFound;
    return hooks;
}

QStringList ConverterArguments(const QString& bitmapPath)
{
    return {QStringLiteral("-out"), QStringLiteral("png"), QStringLiteral("-transpcolor"),
        QStringLiteral("240"), QStringLiteral("240"), QStringLiteral("240"),
        QStringLiteral("-colors"), QStringLiteral("256"), QStringLiteral("-quiet"),
        QStringLiteral("-D"), bitmapPath};
}

QString FindConverter(const QStringList& folders, bool searchPath)
{
    for (const QString& folder : folders) {
        if (folder.isEmpty())
            continue;
        const QFileInfo candidate(QDir(folder).filePath(kConverterName));
        if (candidate.isFile() && candidate.isExecutable())
            return candidate.absoluteFilePath();
    }
    return searchPath ? QStandardPaths::findExecutable(kConverterName) : QString();
}

QString ConvertedStatus(const QString& bitmapPath)
{
    // The converter writes its PNG beside the bitmap, so only the extension changes: a "bmp"
    // elsewhere in the path (a folder, or "mybmplog" made from "mytxtlog") stays as it is.
    QString path = bitmapPath;
    if (path.endsWith(QStringLiteral(".bmp")))
        path.replace(path.size() - 3, 3, QStringLiteral("png"));
    return path + QStringLiteral(" converted and saved");
}

void ShowConverterNotFound(QWidget* parent)
{
    QMessageBox box(QMessageBox::Information, QStringLiteral("Error"),
        QStringLiteral("nconvert.exe not found"), QMessageBox::Ok, parent);
    box.exec();
}

SnapshotResult TakeSnapshot(QWidget* clientArea, const std::string& imagePath,
    const std::string& currentLogPath, const std::function<void(const QString&)>& setStatus,
    const SnapshotHooks& hooks)
{
    SnapshotResult result;
    const auto report = [&](const QString& text) {
        result.status = text;
        if (setStatus)
            setStatus(text);
    };

    // What the client area shows, pixel for pixel, as an opaque picture.
    const QImage picture = clientArea
        ? clientArea->grab().toImage().convertToFormat(QImage::Format_RGB32)
        : QImage();
    result.bitmapPath = QString::fromStdString(exports::SnapshotPath(imagePath, currentLogPath));
    const QString failure = SaveBitmap(picture, result.bitmapPath);
    if (!failure.isEmpty()) {
        report(result.bitmapPath + QStringLiteral(" could not be saved: ") + failure);
        return result;
    }
    result.bitmapSaved = true;
    report(result.bitmapPath + QStringLiteral(" saved"));

    const QString converter = FindConverter(hooks.converterFolders, hooks.searchPath);
    result.converterStarted = !converter.isEmpty() && hooks.startDetached
        && hooks.startDetached(converter, ConverterArguments(result.bitmapPath));
    if (!result.converterStarted) {
        if (hooks.showConverterNotFound)
            hooks.showConverterNotFound(clientArea ? clientArea->window() : nullptr);
        return result;
    }
    report(ConvertedStatus(result.bitmapPath));
    return result;
}

} // namespace quillmoor::ui
