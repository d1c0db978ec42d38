// SPDX-License-Identifier: ISC
#include "ingest/log_file.h"

#include "base/text.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace quillmoor::ingest {

bool HasCrLf(std::string_view text)
{
    return text.find("\r\n") != std::string_view::npos;
}

bool ScanLineEnds(const std::string& path, LineEnds& found, std::string* error,
    const std::function<void()>& onProgress)
{
    found = {};
    bool lastWasCr = false;
    std::uint64_t sinceProgress = 0;
    return base::ReadLogBlocks(
        path,
        [&](std::string_view block) {
            if (block.empty())
                return true;
            sinceProgress += block.size();
            if (onProgress && sinceProgress >= base::kProgressBytes) {
                sinceProgress = 0;
                onProgress();
            }
            found.hasCrLf = (lastWasCr && block.front() == '\n') || HasCrLf(block);
            found.hasNul = found.hasNul || std::memchr(block.data(), '\0', block.size()) != nullptr;
            found.hasLf = found.hasLf || found.hasCrLf
                || std::memchr(block.data(), '\n', block.size()) != nullptr;
            lastWasCr = block.back() == '\r';
            return !found.hasCrLf;
        },
        error);
}

bool RewriteWithCrLf(const std::string& path, std::string* error)
{
    return RewriteWithCrLf(path, error, {});
}

bool RewriteWithCrLf(
    const std::string& path, std::string* error, const std::function<void()>& onProgress)
{
    return base::ReplaceFileSafely(
        path,
        [&path, &onProgress](int fd) {
            base::WriteProgress progress(onProgress);
            std::string converted;
            int code = 0;
            std::string readError;
            const bool read = base::ReadLogBlocks(
                path,
                [&](std::string_view block) {
                    converted.clear();
                    for (std::size_t start = 0; start < block.size();) {
                        const void* lf
                            = std::memchr(block.data() + start, '\n', block.size() - start);
                        const std::size_t end = lf
                            ? static_cast<std::size_t>(static_cast<const char*>(lf) - block.data())
                            : block.size();
                        converted.append(block.substr(start, end - start));
                        if (lf)
                            converted.append("\r\n");
                        start = end + 1;
                    }
                    if (!base::WriteAll(fd, converted)) {
                        code = errno;
                        return false;
                    }
                    progress.Wrote(converted.size());
                    return true;
                },
                &readError);
            if (!read)
                return errno ? errno : EIO;
            return code;
        },
        error, onProgress);
}

namespace {

// The access mode a descriptor of another process was opened with, from its fdinfo.
bool OpenedForWriting(const std::string& fdinfo)
{
    std::ifstream in(fdinfo);
    std::string key;
    while (in >> key) {
        if (key == "flags:") {
            std::string octal;
            in >> octal;
            const unsigned long flags = std::strtoul(octal.c_str(), nullptr, 8);
            return (flags & O_ACCMODE) != O_RDONLY;
        }
        in.ignore(4096, '\n');
    }
    return false;
}

bool WriterInProc(const struct stat& file)
{
    DIR* processes = ::opendir("/proc");
    if (!processes)
        return false;
    const std::string self = std::to_string(::getpid());
    bool found = false;
    while (const dirent* process = ::readdir(processes)) {
        const std::string pid = process->d_name;
        if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos || pid == self)
            continue;
        const std::string fds = "/proc/" + pid + "/fd";
        DIR* descriptors = ::opendir(fds.c_str());
        if (!descriptors)
            continue; // gone, or another user's
        while (const dirent* fd = ::readdir(descriptors)) {
            if (fd->d_name[0] == '.')
                continue;
            struct stat target { };
            if (::stat((fds + "/" + fd->d_name).c_str(), &target) != 0
                || target.st_dev != file.st_dev || target.st_ino != file.st_ino)
                continue;
            if (OpenedForWriting("/proc/" + pid + "/fdinfo/" + fd->d_name)) {
                found = true;
                break;
            }
        }
        ::closedir(descriptors);
        if (found)
            break;
    }
    ::closedir(processes);
    return found;
}

// A write lease is granted only while no other descriptor of the file is open anywhere.
bool LeaseRefused(const std::string& path, const struct stat& file)
{
    if (file.st_uid != ::geteuid())
        return false; // only the owner (or root) may take one
    base::Descriptor probe(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (probe.get() < 0)
        return false;
    if (::fcntl(probe.get(), F_SETLEASE, F_WRLCK) != 0)
        return errno == EAGAIN || errno == EBUSY;
    ::fcntl(probe.get(), F_SETLEASE, F_UNLCK);
    return false;
}

bool InGroup(gid_t group)
{
    if (group == ::getegid())
        return true;
    const int count = ::getgroups(0, nullptr);
    if (count <= 0)
        return false;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    const int got = ::getgroups(count, groups.data());
    return std::find(groups.begin(), groups.begin() + std::max(got, 0), group)
        != groups.begin() + std::max(got, 0);
}

} // namespace

bool OpenedByAnotherProgram(const std::string& path)
{
    struct stat file { };
    if (::stat(path.c_str(), &file) != 0)
        return false;
    return WriterInProc(file) || LeaseRefused(path, file);
}

std::string WhyNotRewrite(const std::string& path, const LineEnds& lineEnds)
{
    if (lineEnds.hasNul)
        return "it does not look like a text log (it holds NUL bytes)";
    // The rewrite replaces the file a symbolic link names, beside that file.
    char resolved[PATH_MAX];
    const std::string target = ::realpath(path.c_str(), resolved) ? resolved : path;
    struct stat file { };
    if (::stat(target.c_str(), &file) != 0)
        return {};
    if (OpenedByAnotherProgram(target))
        return "another program has it open";
    // Write protection counts even for root, who could write anyway: it is what the user set.
    const bool owner = file.st_uid == ::geteuid();
    const bool writable = owner ? (file.st_mode & S_IWUSR) != 0
        : ::geteuid() == 0      ? (file.st_mode & 0222) != 0
                                : ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) == 0;
    if (!writable)
        return "you may not write it";
    if (file.st_nlink > 1)
        return "it has other names (hard links) that would keep the old content";
    const bool root = ::geteuid() == 0;
    if (!root && (file.st_uid != ::geteuid() || !InGroup(file.st_gid)))
        return "it belongs to another user or group, which a rewritten file could not keep";
    const std::size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash + 1);
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
        return "you may not write its folder";
    return {};
}

void SortLogPaths(std::vector<std::string>& paths)
{
    std::stable_sort(paths.begin(), paths.end(),
        [](const std::string& a, const std::string& b) { return base::LessFoldingCase(a, b); });
}

} // namespace quillmoor::ingest
