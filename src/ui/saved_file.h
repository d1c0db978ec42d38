// SPDX-License-Identifier: ISC
#pragma once

#include <QString>
#include <functional>

class QIODevice;

namespace quillmoor::ui {

// How SaveReplacing treats a folder that takes no new file.
enum class FolderShut {
    kFail, // the save fails with the reason
    // An earlier regular file of the name that the user may write is written in place (never
    // through a symbolic link): a folder the user may write files in but not create them in
    // still takes the file, though then it shows a part of it while it is written.
    kWriteInPlace,
};

// Saves what `write` puts into a device as the file `path`: the bytes are gathered in memory,
// then go to a temporary file beside `path` that is renamed into place, as the command-line
// tool writes its files. The name shows only a complete file, even when the program is killed
// while writing; a failed save leaves the earlier file as it was; a symbolic link at `path`
// is replaced by the new file, and what it names is left alone. Returns an empty text, or the
// reason it failed (`encodeFailure` when `write` returns false).
QString SaveReplacing(const QString& path, const std::function<bool(QIODevice& device)>& write,
    const QString& encodeFailure, FolderShut folderShut = FolderShut::kFail);

} // namespace quillmoor::ui
