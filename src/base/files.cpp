// SPDX-License-Identifier: ISC
#include "base/files.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <memory>
#include <new>
#include <optional>
#include <random>
#include <semaphore>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace quillmoor::base {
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

} // namespace

void WriteProgress::Wrote(std::size_t bytes)
{
    written_ += bytes;
    if (written_ - reported_ < kProgressBytes)
        return;
    reported_ = written_;
    if (onProgress_)
        onProgress_();
}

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

namespace {

// One read(2), tried again when a signal cut it short.
ssize_t ReadSome(int fd, char* into, std::size_t size)
{
    for (;;) {
        const ssize_t got = ::read(fd, into, size);
        if (got >= 0 || errno != EINTR)
            return got;
    }
}

// Reads a large file in blocks of `size` on a second thread while `onBlock` works on the block
// before, so that copying the bytes out of the page cache overlaps the parsing. Two buffers
// take turns; the reader never runs more than one block ahead. Nothing when no thread could be
// started: the caller then reads on its own.
std::optional<bool> ReadAhead(int fd, std::size_t size,
    const std::function<bool(std::string_view)>& onBlock, std::string* error)
{
    struct Buffer {
        std::unique_ptr<char[]> bytes;
        ssize_t got = 0;
        int error = 0;
        std::counting_semaphore<4> filled {0};
        std::counting_semaphore<4> free {1};
    };
    std::array<Buffer, 2> buffers;
    for (Buffer& buffer : buffers)
        buffer.bytes.reset(new char[size]);
    std::atomic<bool> stop {false};
    std::thread reader;
    try {
        reader = std::thread([&] {
            for (std::size_t turn = 0;; ++turn) {
                Buffer& buffer = buffers[turn % 2];
                buffer.free.acquire();
                if (stop.load()) {
                    buffer.got = 0;
                    buffer.filled.release();
                    return;
                }
                buffer.got = ReadSome(fd, buffer.bytes.get(), size);
                buffer.error = buffer.got < 0 ? errno : 0;
                const bool last = buffer.got <= 0;
                buffer.filled.release();
                if (last)
                    return;
            }
        });
    } catch (const std::system_error&) {
        return std::nullopt;
    }
    // However the reading ends, even by an exception out of onBlock, the reader is let go and
    // waited for before the buffers go away.
    struct Join {
        std::thread& reader;
        std::atomic<bool>& stop;
        std::array<Buffer, 2>& buffers;
        ~Join()
        {
            stop.store(true);
            for (Buffer& buffer : buffers)
                buffer.free.release();
            reader.join();
        }
    } join {reader, stop, buffers};
    for (std::size_t turn = 0;; ++turn) {
        Buffer& buffer = buffers[turn % 2];
        buffer.filled.acquire();
        if (buffer.got < 0) {
            SetError(error, buffer.error);
            return false;
        }
        if (buffer.got == 0
            || !onBlock(std::string_view(buffer.bytes.get(), static_cast<std::size_t>(buffer.got))))
            return true;
        buffer.free.release();
    }
}

} // namespace

bool ReadLogBlocks(const std::string& path, const std::function<bool(std::string_view)>& onBlock,
    std::string* error, std::size_t blockSize)
{
    BlockReadOptions options;
    options.blockSize = blockSize;
    return ReadLogBlocks(path, onBlock, error, options);
}

bool ReadLogBlocks(const std::string& path, const std::function<bool(std::string_view)>& onBlock,
    std::string* error, const BlockReadOptions& options)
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
    if (options.identity) {
        *options.identity = {static_cast<std::uint64_t>(info.st_dev),
            static_cast<std::uint64_t>(info.st_ino), static_cast<std::uint64_t>(info.st_size)};
    }
    if (options.offset > 0
        && ::lseek(file.get(), static_cast<off_t>(options.offset), SEEK_SET) < 0) {
        SetError(error, errno);
        return false;
    }
    // One buffer for the whole file: fresh pages cost a fault each, which on a large log
    // adds up to more than the reading itself. A small file (conf.ini, a short log) needs no
    // buffer of a megabyte; one that grows while it is read is simply read in more blocks.
    constexpr std::size_t kSmallestBlock = 64 * 1024;
    const std::uint64_t left = static_cast<std::uint64_t>(info.st_size) > options.offset
        ? static_cast<std::uint64_t>(info.st_size) - options.offset
        : 0;
    const std::size_t size = std::max<std::size_t>(
        std::min(std::max(static_cast<std::size_t>(std::min<std::uint64_t>(left, SIZE_MAX - 1)) + 1,
                     kSmallestBlock),
            options.blockSize),
        1);
    if (left >= options.readAheadFrom) {
        if (const std::optional<bool> read = ReadAhead(file.get(), size, onBlock, error))
            return *read;
    }
    std::unique_ptr<char[]> block(new char[size]);
    for (;;) {
        const ssize_t got = ReadSome(file.get(), block.get(), size);
        if (got < 0) {
            SetError(error, errno);
            return false;
        }
        if (got == 0 || !onBlock(std::string_view(block.get(), static_cast<std::size_t>(got))))
            return true;
    }
}

bool IsStreamPath(const std::string& path)
{
    if (path == "-")
        return true;
    struct stat info { };
    return ::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode);
}

bool ReadStreamBlocks(const std::string& path, const std::function<bool(std::string_view)>& onBlock,
    std::string* error, std::size_t blockSize)
{
    // Standard input stays open for whoever reads it after this.
    const bool standardInput = path == "-";
    Descriptor opened(standardInput ? -1 : ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    const int fd = standardInput ? STDIN_FILENO : opened.get();
    if (fd < 0) {
        SetError(error, errno);
        return false;
    }
    struct stat info { };
    if (::fstat(fd, &info) != 0) {
        SetError(error, errno);
        return false;
    }
    if (S_ISDIR(info.st_mode)) {
        SetError(error, EISDIR);
        return false;
    }
    const std::size_t size = std::max<std::size_t>(blockSize, 1);
    std::unique_ptr<char[]> block(new char[size]);
    for (bool ended = false; !ended;) {
        // A pipe gives what its writer has written so far; the block is filled before it is
        // handed over, so a stream costs as few calls as a file of the same bytes.
        std::size_t filled = 0;
        while (filled < size) {
            const ssize_t got = ::read(fd, block.get() + filled, size - filled);
            if (got < 0) {
                if (errno == EINTR)
                    continue;
                SetError(error, errno);
                return false;
            }
            if (got == 0) {
                ended = true;
                break;
            }
            filled += static_cast<std::size_t>(got);
        }
        if (filled > 0 && !onBlock(std::string_view(block.get(), filled)))
            return true;
    }
    return true;
}

int OpenUnnamedTemporaryFile(std::string* error)
{
    const char* variable = std::getenv("TMPDIR");
    const std::string folder = variable && *variable ? variable : "/tmp";
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0)
        return fd;
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        SetError(error, errno);
        return -1;
    }
    std::string name = folder + "/quillmoor-XXXXXX";
    const int named = ::mkostemp(name.data(), O_CLOEXEC);
    if (named < 0) {
        SetError(error, errno);
        return -1;
    }
    ::unlink(name.c_str());
    return named;
}

void OpenStandardDescriptors()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // The lowest free descriptor is this one, as those below it are open by now.
        const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
}

namespace {

// A block reader's consumer that keeps every block.
auto AppendTo(std::string& content)
{
    return [&content](std::string_view block) {
        content.append(block);
        return true;
    };
}

} // namespace

bool ReadWholeFile(const std::string& path, std::string& content, std::string* error)
{
    content.clear();
    struct stat info { };
    if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode))
        content.reserve(static_cast<std::size_t>(info.st_size));
    return ReadLogBlocks(path, AppendTo(content), error);
}

bool ReadWholeInput(const std::string& path, std::string& content, std::string* error)
{
    try {
        if (!IsStreamPath(path))
            return ReadWholeFile(path, content, error);
        content.clear();
        return ReadStreamBlocks(path, AppendTo(content), error);
    } catch (const std::bad_alloc&) {
        std::string().swap(content);
        SetError(error, ENOMEM);
        return false;
    }
}

namespace {

// The mode a file created now gets: 0666 less the process's umask, read from /proc so that no
// other thread sees the umask changed for a moment.
mode_t NewFileMode()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "Umask:") {
            std::string octal;
            status >> octal;
            return static_cast<mode_t>(0666 & ~std::strtoul(octal.c_str(), nullptr, 8));
        }
        status.ignore(4096, '\n');
    }
    return 0644;
}

// Puts what `write` writes at `target`: into a temporary file beside it, flushed to disk, then
// renamed over whatever has that name (a symbolic link is replaced, not followed). With
// `original`, the new file keeps its owner, group and permissions; without, it gets those of
// a file created now.
bool ReplaceAt(std::string target, const struct stat* original,
    const std::function<int(int fd)>& write, std::string* error,
    const std::function<void()>& onProgress, const ReplaceChecks& checks = {})
{

    // The new content goes to an unnamed file in the log's folder, which gets a name only
    // once it is complete, just before it replaces the log: a program killed while writing
    // it leaves nothing behind. Where the file system has no unnamed files, a named
    // temporary file is used and removed on every failure.
    const std::size_t nameStart = target.rfind('/') + 1; // 0 for a name without a folder
    const std::string folder = nameStart == 0 ? "." : target.substr(0, nameStart);
    // The temporary name is the log's, cut short where the log's own name is so long that
    // the suffix would make a name the file system refuses.
    constexpr std::string_view kSuffix = ".quillmoor-XXXXXX";
    const std::size_t nameRoom = NAME_MAX - kSuffix.size();
    std::string temporary
        = target.substr(0, nameStart + std::min(target.size() - nameStart, nameRoom));
    temporary += kSuffix;
    bool named = false;
    int descriptor = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (descriptor < 0) {
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT) {
            SetError(error, errno);
            return false;
        }
        descriptor = ::mkstemp(temporary.data());
        if (descriptor < 0) {
            SetError(error, errno);
            return false;
        }
        named = true;
    }
    Descriptor file(descriptor);
    const auto fail = [&](int code) {
        ::close(file.release());
        if (named)
            ::unlink(temporary.c_str());
        SetError(error, code);
        return false;
    };
    if (const int code = write(file.get()))
        return fail(code);
    // The rest waits for the disk, a second or more for a large file. With a hook it runs on a
    // thread of its own while this one calls the hook, so that a window stays responsive.
    const auto finish = [&]() -> bool {
        // Owner and group first: changing them clears the set-user-ID and set-group-ID
        // bits, which the mode then restores. A plain user keeps their own files' owner
        // anyway, and the group only where they belong to it; a rewrite that would change
        // either does not happen.
        if (original && (original->st_uid != ::geteuid() || original->st_gid != ::getegid())
            && ::fchown(file.get(), original->st_uid, original->st_gid) != 0)
            return fail(errno);
        if (::fchmod(file.get(), original ? original->st_mode & 07777 : NewFileMode()) != 0)
            return fail(errno);
        if (::fsync(file.get()) != 0)
            return fail(errno);
        // The last look at the source, once the long wait for the disk is over; what it adds
        // is small and flushed again.
        if (checks.beforeRename) {
            if (const int code = checks.beforeRename(file.get()))
                return fail(code);
            if (::fsync(file.get()) != 0)
                return fail(errno);
        }
        if (!named) {
            // Name the complete file; a name left over by an earlier run is tried again.
            const std::string self = "/proc/self/fd/" + std::to_string(file.get());
            for (int attempt = 0;; ++attempt) {
                std::string candidate = temporary;
                static constexpr char kLetters[]
                    = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
                std::random_device random;
                for (std::size_t at = candidate.size() - 6; at < candidate.size(); ++at)
                    candidate[at] = kLetters[random() % (sizeof kLetters - 1)];
                if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, candidate.c_str(), AT_SYMLINK_FOLLOW)
                    == 0) {
                    temporary = candidate;
                    named = true;
                    break;
                }
                if (errno != EEXIST || attempt > 8)
                    return fail(errno);
            }
        }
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
        if (checks.afterRename)
            checks.afterRename();
        return true;
    };
    if (!onProgress)
        return finish();
    std::future<bool> done;
    try {
        done = std::async(std::launch::async, finish);
    } catch (const std::system_error&) {
        return finish(); // no thread to be had: the hook waits
    }
    constexpr std::chrono::milliseconds kHookInterval {10};
    while (done.wait_for(kHookInterval) != std::future_status::ready)
        onProgress();
    return done.get();
}

} // namespace

bool ReplaceFileSafely(const std::string& path, const std::function<int(int fd)>& write,
    std::string* error, const std::function<void()>& onProgress, const ReplaceChecks& checks)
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
    return ReplaceAt(target, &original, write, error, onProgress, checks);
}

bool RewriteFileSafely(const std::string& path, std::string_view content, std::string* error)
{
    return ReplaceFileSafely(
        path, [content](int fd) { return WriteAll(fd, content) ? 0 : errno; }, error);
}

bool WriteFileReplacing(
    const std::string& path, std::string_view content, std::string* error, AtTarget atTarget)
{
    const auto write = [content](int fd) { return WriteAll(fd, content) ? 0 : errno; };
    struct stat info { };
    if (atTarget == AtTarget::kFollowLink && ::stat(path.c_str(), &info) == 0)
        return ReplaceFileSafely(path, write, error);
    // The name gets the new file only once it is complete: a program killed while writing
    // leaves the earlier file, or no file, never a part of one. A symbolic link under the
    // name is replaced like any other file, so nothing outside the name's folder is written.
    if (::lstat(path.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) {
            SetError(error, EISDIR);
            return false;
        }
        if (S_ISREG(info.st_mode))
            return ReplaceAt(path, &info, write, error, {});
    } else if (errno != ENOENT) {
        SetError(error, errno);
        return false;
    }
    return ReplaceAt(path, nullptr, write, error, {});
}

} // namespace quillmoor::base
