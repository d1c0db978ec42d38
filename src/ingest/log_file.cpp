// SPDX-License-Identifier: ISC
#include "ingest/log_file.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillmoor {
namespace {

constexpr std::size_t kBlockSize = 1 << 20;

void SetError(std::string* error, int code)
{
    if (error)
        *error = std::strerror(code);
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

bool ReadLogBlocks(const std::string& path, const std::function<void(std::string_view)>& onBlock,
    std::string* error)
{
    Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) {
        SetError(error, errno);
        return false;
    }
    struct stat info { };
    if (::fstat(file.get(), &info) != 0) {
        SetError(error, errno);
        return false;
    }
    if (S_ISDIR(info.st_mode)) {
        SetError(error, EISDIR);
        return false;
    }
    std::string block(kBlockSize, '\0');
    for (;;) {
        const ssize_t got = ::read(file.get(), block.data(), block.size());
        if (got < 0) {
            if (errno == EINTR)
                continue;
            SetError(error, errno);
            return false;
        }
        if (got == 0)
            return true;
        onBlock(std::string_view(block.data(), static_cast<std::size_t>(got)));
    }
}

bool ReadWholeFile(const std::string& path, std::string& content, std::string* error)
{
    content.clear();
    return ReadLogBlocks(
        path, [&content](std::string_view block) { content.append(block); }, error);
}

bool HasCrLf(std::string_view text)
{
    return text.find("\r\n") != std::string_view::npos;
}

bool FileHasCrLf(const std::string& path, bool& hasCrLf, std::string* error)
{
    hasCrLf = false;
    bool lastWasCr = false;
    return ReadLogBlocks(
        path,
        [&](std::string_view block) {
            if (hasCrLf || block.empty())
                return;
            hasCrLf = (lastWasCr && block.front() == '\n') || HasCrLf(block);
            lastWasCr = block.back() == '\r';
        },
        error);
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

bool RewriteFileSafely(const std::string& path, std::string_view content, std::string* error)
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

    std::string temporary = target + ".quillmoor-XXXXXX";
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
    if (!WriteAll(file.get(), content))
        return fail(errno);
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
