// SPDX-License-Identifier: ISC
#include "ui/hexdump_exports.h"

#include "export/frame_export.h"
#include "ui/window_widgets.h"

#include <QFile>
#include <string_view>

namespace quillmoor::ui {
namespace {

// The path is built as the export code builds it and decoded from the file system's encoding.
void ShowSaved(const exports::Places& places, std::string_view name, StatusLine& status)
{
    // The user's data folder is out of sight: the status line says where the file went.
    status.ShowMessage(QFile::decodeName(exports::ExportFilePath(places.exportFolder, name).c_str())
        + QStringLiteral(" saved"));
}

void ShowFailure(std::string_view name, const std::string& error, StatusLine& status)
{
    // The file name is given in Latin-1, while the error text comes in the local 8-bit encoding.
    status.ShowFailure(
        QStringLiteral("cannot save %1: %2")
            .arg(QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size())),
                QString::fromLocal8Bit(error.c_str())));
}

} // namespace

void SaveHexdumpExport(const std::string& text, const exports::Places& places, StatusLine& status)
{
    std::string error;
    // The && stops at the first failure, so `error` holds the message of whichever step failed,
    // and the hexdump is not written when its folder could not be made.
    if (exports::MakeFolder(places.createFolder, &error)
        && exports::SaveHexdump(text, places.exportFolder, &error))
        ShowSaved(places, exports::kHexdumpFileName, status);
    else
        ShowFailure(exports::kHexdumpFileName, error, status);
}

std::optional<std::int64_t> SaveBinaryExport(
    const std::string& text, const exports::Places& places, StatusLine& status)
{
    std::string error;
    std::optional<std::int64_t> written;
    // When the folder cannot be made, `written` stays empty and the failure branch reports
    // MakeFolder's error.
    if (exports::MakeFolder(places.createFolder, &error))
        written = exports::SaveFrameBinary(text, places.exportFolder, &error);
    if (written)
        ShowSaved(places, exports::kBinaryFileName, status);
    else
        ShowFailure(exports::kBinaryFileName, error, status);
    // The record count goes back to the caller, or nothing after either failure.
    return written;
}

} // namespace quillmoor::ui
