// SPDX-License-Identifier: ISC
#include "ui/saved_file.h"

#include "base/files.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace quillmoor::ui {
namespace {

// Writes the bytes over an earlier file in place, refusing a symbolic link at the name.
// Returns 0 or the errno of the failure.
int WriteInPlace(const std::string& path, std::string_view bytes)
{
    // No O_CREAT, so this only writes over a file already there; O_NOFOLLOW fails on a symbolic
    // link at the name, and O_TRUNC empties the file only once the open succeeded.
    base::Descriptor file(::open(path.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC));
    if (file.get() < 0)
        return errno;
    if (!base::WriteAll(file.get(), bytes))
        return errno;
    // Releasing hands the descriptor to this close, so its failure is reported and the Descriptor
    // does not close it again.
    if (::close(file.release()) != 0)
        return errno;
    return 0;
}

} // namespace

// Encodes everything into memory first, so a failed encoding leaves the file untouched; returns an
// empty string when saved, otherwise the reason.
QString SaveReplacing(const QString& path, const std::function<bool(QIODevice& device)>& write,
    const QString& encodeFailure, FolderShut folderShut)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!write(buffer))
        return encodeFailure;
    buffer.close();
    const std::string target = QFile::encodeName(path).toStdString();
    const std::string_view content(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    std::string error;
    if (base::WriteFileReplacing(target, content, &error))
        return {};
    // Without write access to the folder the file cannot be replaced by renaming; an existing,
    // writable regular file is then overwritten in place.
    if (folderShut == FolderShut::kWriteInPlace) {
        const std::string folder = QFile::encodeName(QFileInfo(path).absolutePath()).toStdString();
        struct stat earlier { };
        if (::access(folder.c_str(), W_OK) != 0 && ::lstat(target.c_str(), &earlier) == 0
            && S_ISREG(earlier.st_mode) && ::access(target.c_str(), W_OK) == 0) {
            const int code = WriteInPlace(target, content);
            if (code == 0)
                return {};
            return QString::fromLocal8Bit(std::strerror(code));
        }
    }
    // Otherwise the reason the replacing write gave is reported.
    return QString::fromLocal8Bit(error.c_str());
}

} // namespace quillmoor::ui
