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
#include <sys/xattr.h>
#include <unistd.h>

namespace quillmoor::ingest {

bool HasCrLf(std::string_view text)
{
    return text.find("\r\n") != std::string_view::npos;
}

bool HasCrLfAfter(std::string_view block, bool& lastWasCr)
{
    if (block.empty())
        return false;
    const bool pair = (lastWasCr && block.front() == '\n') || HasCrLf(block);
    lastWasCr = block.back() == '\r';
    return pair;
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
            found.hasCrLf = HasCrLfAfter(block, lastWasCr);
            found.hasNul = found.hasNul || std::memchr(block.data(), '\0', block.size()) != nullptr;
            found.hasLf = found.hasLf || found.hasCrLf
                || std::memchr(block.data(), '\n', block.size()) != nullptr;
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
    return RewriteLogWithCrLf(path, error, onProgress) == RewriteOutcome::kRewritten;
}

namespace {

bool WriterInProc(const struct stat& file);

// The log being rewritten: read from one descriptor to its end, however far it grows meanwhile,
// with what it looked like when that end was reached.
class RewriteSource {
public:
    // Opens the log; 0 or the errno of the failure.
    int Open(const std::string& path)
    {
        file_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (file_ < 0)
            return errno;
        if (::fstat(file_, &seen_) != 0)
            return errno;
        return S_ISREG(seen_.st_mode) ? 0 : EINVAL;
    }
    ~RewriteSource()
    {
        if (file_ >= 0)
            ::close(file_);
    }

    // Converts everything past what was read so far, every LF becoming CR LF, into `to`, up to
    // the size the log has once its end is reached. 0 or the errno of the failure.
    int CopyConverted(int to, base::WriteProgress* progress)
    {
        std::string block(base::kLogBlockSize, '\0');
        // Each LF becomes two bytes, so a block converts into at most twice its size.
        std::string converted(2 * block.size(), '\0');
        for (;;) {
            const ssize_t got
                = ::pread(file_, block.data(), block.size(), static_cast<off_t>(read_));
            if (got < 0) {
                if (errno == EINTR)
                    continue;
                return errno;
            }
            if (got == 0) {
                struct stat now { };
                if (::fstat(file_, &now) != 0)
                    return errno;
                if (static_cast<std::uint64_t>(now.st_size) > read_)
                    continue; // it grew between the last read and this look
                // Grown, it is taken as appended to; at the size it had, a new modification
                // time means a change of bytes already read, which Changed reports.
                if (now.st_size > seen_.st_size)
                    seen_ = now;
                return 0;
            }
            read_ += static_cast<std::uint64_t>(got);
            const std::string_view data(block.data(), static_cast<std::size_t>(got));
            char* out = converted.data();
            for (std::size_t start = 0; start < data.size();) {
                const void* lf = std::memchr(data.data() + start, '\n', data.size() - start);
                const std::size_t end = lf
                    ? static_cast<std::size_t>(static_cast<const char*>(lf) - data.data())
                    : data.size();
                std::memcpy(out, data.data() + start, end - start);
                out += end - start;
                if (lf) {
                    *out++ = '\r';
                    *out++ = '\n';
                }
                start = end + 1;
            }
            const std::string_view written(
                converted.data(), static_cast<std::size_t>(out - converted.data()));
            if (!base::WriteAll(to, written))
                return errno;
            if (progress)
                progress->Wrote(written.size());
        }
    }

    // Why the log under `path` is no longer the one read, or "" when it is that file with no
    // more than the bytes read; `grew` says whether bytes were added after them.
    std::string Changed(const std::string& path, bool& grew) const
    {
        grew = false;
        struct stat now { };
        if (::stat(path.c_str(), &now) != 0)
            return "it was removed or renamed while it was rewritten";
        if (now.st_dev != seen_.st_dev || now.st_ino != seen_.st_ino)
            return "it was replaced by another file while it was rewritten";
        if (static_cast<std::uint64_t>(now.st_size) < read_)
            return "it was cut short while it was rewritten";
        if (static_cast<std::uint64_t>(now.st_size) > read_) {
            grew = true;
            return {};
        }
        if (now.st_mtim.tv_sec != seen_.st_mtim.tv_sec
            || now.st_mtim.tv_nsec != seen_.st_mtim.tv_nsec)
            return "it was changed while it was rewritten";
        return {};
    }

    const struct stat& seen() const { return seen_; }

private:
    int file_ = -1;
    std::uint64_t read_ = 0;
    struct stat seen_ { };
};

} // namespace

RewriteOutcome RewriteLogWithCrLf(
    const std::string& path, std::string* error, const std::function<void()>& onProgress)
{
    // The rewrite replaces the file a symbolic link names, beside that file.
    char resolved[PATH_MAX];
    const std::string target = ::realpath(path.c_str(), resolved) ? resolved : path;
    RewriteSource source;
    std::string whyLeft;
    struct stat written { };
    base::ReplaceChecks checks;
    // Just before the new file takes the log's name, the log must still be the file read, with
    // no other bytes than those read: what a writer appended meanwhile (a script's "echo >>",
    // which holds no descriptor between its lines) is converted and copied too, and looked at
    // again; a log changed in any other way is left as it is.
    checks.beforeRename = [&](int fd) {
        for (;;) {
            bool grew = false;
            whyLeft = source.Changed(target, grew);
            if (!whyLeft.empty())
                return EAGAIN;
            if (!grew)
                return ::fstat(fd, &written) == 0 ? 0 : errno;
            if (const int code = source.CopyConverted(fd, nullptr))
                return code;
        }
    };
    // A writer that opened the log before the rename may still write into the old file: once
    // no process holds it open for writing, what it added is copied to the end of the new one.
    checks.afterRename = [&] {
        constexpr int kWaitsForWriters = 2000; // of a millisecond each
        for (int wait = 0; wait < kWaitsForWriters && WriterInProc(source.seen()); ++wait)
            ::usleep(1000);
        base::Descriptor now(::open(target.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY));
        struct stat named { };
        if (now.get() < 0 || ::fstat(now.get(), &named) != 0 || named.st_dev != written.st_dev
            || named.st_ino != written.st_ino)
            return;
        source.CopyConverted(now.get(), nullptr);
    };
    const bool replaced = base::ReplaceFileSafely(
        target,
        [&](int fd) {
            if (const int code = source.Open(target))
                return code;
            base::WriteProgress progress(onProgress);
            return source.CopyConverted(fd, &progress);
        },
        error, onProgress, checks);
    if (replaced)
        return RewriteOutcome::kRewritten;
    if (!whyLeft.empty()) {
        if (error)
            *error = whyLeft;
        return RewriteOutcome::kLeft;
    }
    return RewriteOutcome::kFailed;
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

// Whether the file carries any extended attribute, a POSIX ACL ("system.posix_acl_access")
// among them. A file system without them has none.
bool HasExtendedAttributes(const std::string& path)
{
    return ::listxattr(path.c_str(), nullptr, 0) > 0;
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
    // A new file would come without the log's access control lists (which are kept as
    // extended attributes) and its other attributes, and could leave the group more access
    // than the ACL's mask gave it; copying them exactly is more than a log's line ends are
    // worth, so such a log is read as it is.
    if (HasExtendedAttributes(target))
        return "it has access control lists or extended attributes, which a rewritten file "
               "would not keep";
    const bool root = ::geteuid() == 0;
    if (!root && (file.st_uid != ::geteuid() || !InGroup(file.st_gid)))
        return "it belongs to another user or group, which a rewritten file could not keep";
    const std::size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash + 1);
    // As for the file, a folder set read-only counts for root too, who could write it anyway.
    struct stat folderInfo { };
    const bool folderWritable = root
        ? ::stat(folder.c_str(), &folderInfo) == 0
            && (folderInfo.st_uid == 0 ? (folderInfo.st_mode & S_IWUSR) != 0
                                       : (folderInfo.st_mode & 0222) != 0)
        : ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
    if (!folderWritable)
        return "you may not write its folder";
    return {};
}

void SortLogPaths(std::vector<std::string>& paths)
{
    std::stable_sort(paths.begin(), paths.end(),
        [](const std::string& a, const std::string& b) { return base::LessFoldingCase(a, b); });
}

} // namespace quillmoor::ingest
