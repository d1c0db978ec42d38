// SPDX-License-Identifier: ISC
#include "ingest/log_file.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace quillmoor {
namespace {

void SetError(std::string* error, int code)
{
    if (error)
        *error = std::strerror(code);
}

void SetError(std::string* error, std::string_view reason)
{
    if (error)
        error->assign(reason);
}

// Closes a descriptor on every path out of a function.
class Descriptor {
public:
    explicit Descriptor(int fd)
        : fd_(fd)
    {
    }
    ~Descriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    int release()
    {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

bool WriteAll(int fd, std::string_view data)
{
    while (!data.empty()) {
        const ssize_t written = ::write(fd, data.data(), data.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

char FoldCase(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace

bool ReadLogBlocks(const std::string& path, const std::function<bool(std::string_view)>& onBlock,
    std::string* error, std::size_t blockSize)
{
    // Devices are refused before they are opened, since opening one may already do something;
    // the type is checked again on the open descriptor in case the path changed in between.
    // O_NONBLOCK keeps the open of a pipe from waiting for a writer.
    struct stat info { };
    if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) {
        SetError(error, kNotARegularFile);
        return false;
    }
    Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (file.get() < 0) {
        SetError(error, errno);
        return false;
    }
    if (::fstat(file.get(), &info) != 0) {
        SetError(error, errno);
        return false;
    }
    if (S_ISDIR(info.st_mode)) {
        SetError(error, EISDIR);
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        SetError(error, kNotARegularFile);
        return false;
    }
    // One buffer for the whole file: fresh pages cost a fault each, which on a large log
    // adds up to more than the reading itself. A small file (conf.ini, a short log) needs no
    // buffer of a megabyte; one that grows while it is read is simply read in more blocks.
    constexpr std::size_t kSmallestBlock = 64 * 1024;
    const std::size_t size = std::max<std::size_t>(
        std::min(std::max(static_cast<std::size_t>(info.st_size) + 1, kSmallestBlock), blockSize),
        1);
    std::unique_ptr<char[]> block(new char[size]);
    for (;;) {
        const ssize_t got = ::read(file.get(), block.get(), size);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            SetError(error, errno);
            return false;
        }
        if (got == 0 || !onBlock(std::string_view(block.get(), static_cast<std::size_t>(got))))
            return true;
    }
}

bool ReadWholeFile(const std::string& path, std::string& content, std::string* error)
{
    content.clear();
    struct stat info { };
    if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode))
        content.reserve(static_cast<std::size_t>(info.st_size));
    return ReadLogBlocks(
        path,
        [&content](std::string_view block) {
            content.append(block);
            return true;
        },
        error);
}

bool HasCrLf(std::string_view text)
{
    return text.find("\r\n") != std::string_view::npos;
}

bool ScanLineEnds(const std::string& path, LineEnds& found, std::string* error)
{
    found = {};
    bool lastWasCr = false;
    return ReadLogBlocks(
        path,
        [&](std::string_view block) {
            if (block.empty())
                return true;
            found.hasCrLf = (lastWasCr && block.front() == '\n') || HasCrLf(block);
            found.hasLf = found.hasLf || found.hasCrLf
                || std::memchr(block.data(), '\n', block.size()) != nullptr;
            lastWasCr = block.back() == '\r';
            return !found.hasCrLf;
        },
        error);
}

bool FileHasCrLf(const std::string& path, bool& hasCrLf, std::string* error)
{
    LineEnds found;
    const bool ok = ScanLineEnds(path, found, error);
    hasCrLf = found.hasCrLf;
    return ok;
}

bool NormaliseLineEnds(std::string& text)
{
    if (HasCrLf(text))
        return false;
    const std::size_t lineFeeds
        = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    if (lineFeeds == 0)
        return false;
    std::string converted;
    converted.reserve(text.size() + lineFeeds);
    for (const char c : text) {
        if (c == '\n')
            converted.push_back('\r');
        converted.push_back(c);
    }
    text = std::move(converted);
    return true;
}

namespace {

// Replaces the file at `path` with what `write` puts into a descriptor: a temporary file in
// the same folder, flushed to disk, then renamed over the original with its permissions.
// `write` returns 0 or the errno of its failure.
bool ReplaceFileSafely(
    const std::string& path, const std::function<int(int fd)>& write, std::string* error)
{
    // Follow a symbolic link so that the link itself survives and the file it names is
    // replaced; the temporary file must live beside that file for the rename to be atomic.
    char resolved[PATH_MAX];
    std::string target = path;
    if (::realpath(path.c_str(), resolved))
        target = resolved;

    struct stat original { };
    if (::stat(target.c_str(), &original) != 0) {
        SetError(error, errno);
        return false;
    }

    // The temporary file is named after the log, cut short where the log's own name is so
    // long that the suffix would make a name the file system refuses.
    constexpr std::string_view kSuffix = ".quillmoor-XXXXXX";
    const std::size_t nameStart = target.rfind('/') + 1; // 0 for a name without a folder
    const std::size_t nameRoom = NAME_MAX - kSuffix.size();
    std::string temporary
        = target.substr(0, nameStart + std::min(target.size() - nameStart, nameRoom));
    temporary += kSuffix;
    Descriptor file(::mkstemp(temporary.data()));
    if (file.get() < 0) {
        SetError(error, errno);
        return false;
    }
    const auto fail = [&](int code) {
        ::close(file.release());
        ::unlink(temporary.c_str());
        SetError(error, code);
        return false;
    };
    if (const int code = write(file.get()))
        return fail(code);
    if (::fchmod(file.get(), original.st_mode & 07777) != 0)
        return fail(errno);
    // Keeping the owner only works for root; a plain user's files are theirs anyway.
    if (::fchown(file.get(), original.st_uid, original.st_gid) != 0 && errno != EPERM)
        return fail(errno);
    if (::fsync(file.get()) != 0)
        return fail(errno);
    if (::close(file.release()) != 0) {
        const int code = errno;
        ::unlink(temporary.c_str());
        SetError(error, code);
        return false;
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        const int code = errno;
        ::unlink(temporary.c_str());
        SetError(error, code);
        return false;
    }
    return true;
}

} // namespace

bool RewriteFileSafely(const std::string& path, std::string_view content, std::string* error)
{
    return ReplaceFileSafely(
        path, [content](int fd) { return WriteAll(fd, content) ? 0 : errno; }, error);
}

bool RewriteWithCrLf(const std::string& path, std::string* error)
{
    return ReplaceFileSafely(
        path,
        [&path](int fd) {
            std::string converted;
            int code = 0;
            std::string readError;
            const bool read = ReadLogBlocks(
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
                    if (!WriteAll(fd, converted)) {
                        code = errno;
                        return false;
                    }
                    return true;
                },
                &readError);
            if (!read)
                return errno ? errno : EIO;
            return code;
        },
        error);
}

bool PrepareLog(const std::string& path, std::string& content, std::string* error)
{
    if (!ReadWholeFile(path, content, error))
        return false;
    if (NormaliseLineEnds(content))
        return RewriteFileSafely(path, content, error);
    return true;
}

void SortLogPaths(std::vector<std::string>& paths)
{
    std::stable_sort(paths.begin(), paths.end(), [](const std::string& a, const std::string& b) {
        return std::lexicographical_compare(
            a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
                return static_cast<unsigned char>(FoldCase(x))
                    < static_cast<unsigned char>(FoldCase(y));
            });
    });
}

} // namespace quillmoor
