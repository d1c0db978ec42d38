// SPDX-License-Identifier: ISC
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unistd.h>
#include <utility>

namespace quillmoor::base {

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

// The size of the blocks logs are read in (the last one may be shorter): large enough that a
// night's log costs few reads, small enough that memory stays flat however large the log is.
inline constexpr std::size_t kLogBlockSize = std::size_t {1} << 20;

// The reason given for a path that names a device, a pipe or a socket rather than a file.
inline constexpr std::string_view kNotARegularFile = "not a regular file";

// Which file a path named when it was read, and how large it was then.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;

    bool SameFile(const FileIdentity& other) const
    {
        return device == other.device && inode == other.inode;
    }
};

// Where and how ReadLogBlocks reads.
struct BlockReadOptions {
    std::size_t blockSize = kLogBlockSize;
    std::uint64_t offset = 0; // the first byte read
    FileIdentity* identity = nullptr; // receives the file's identity once it is open
    // A file with at least this many bytes left is read ahead on a second thread, so that
    // copying it out of the page cache overlaps the work on the block before. A night's log
    // gains nothing from it.
    std::uint64_t readAheadFrom = std::uint64_t {64} << 20;
};

// Reads a file in blocks of up to `blockSize` bytes into one reused buffer, handing each to
// `onBlock`, which returns false to stop reading. Returns false when the file cannot be
// opened or read (a missing file, a directory, no permission); `error` then says why.
// Stopping early is no failure. Only regular files are read: a device such as /dev/zero
// would never end and a pipe may wait forever for a writer, so those are refused before
// anything is read.
bool ReadLogBlocks(const std::string& path, const std::function<bool(std::string_view)>& onBlock,
    std::string* error, const BlockReadOptions& options);
bool ReadLogBlocks(const std::string& path, const std::function<bool(std::string_view)>& onBlock,
    std::string* error, std::size_t blockSize = kLogBlockSize);

// Whether the command-line tool reads `path` as a stream rather than as a file: "-" (standard
// input), or a path that names something readable that is neither a regular file nor a
// folder (a pipe, a FIFO, process substitution, a device such as /dev/null).
bool IsStreamPath(const std::string& path);

// Reads a stream named as IsStreamPath says to its end, in blocks of up to `blockSize` bytes,
// each filled as far as the stream gives before it ends, into one reused buffer; `onBlock`
// returns false to stop. Nothing is refused but a folder: a FIFO waits for its writer and a
// device that never ends is read until told to stop, as the user asked for it. Returns false
// when the stream cannot be opened or read; `error` then says why.
bool ReadStreamBlocks(const std::string& path, const std::function<bool(std::string_view)>& onBlock,
    std::string* error, std::size_t blockSize = kLogBlockSize);

// Opens a new file that has no name, for reading and writing, in $TMPDIR (or /tmp): an
// O_TMPFILE file where the file system has them, otherwise a named one removed at once. It
// is gone once closed, whatever ends the program. Returns -1 with the reason in `error`.
int OpenUnnamedTemporaryFile(std::string* error);

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that the files a
// program opens later never take their place: a log opened as descriptor 0 would be read as
// standard input, a file opened as 1 written over by the program's output. Called first thing.
void OpenStandardDescriptors();

// Reads a whole file as 8-bit text.
bool ReadWholeFile(const std::string& path, std::string& content, std::string* error);

// Reads a whole file, or a stream as IsStreamPath says ("-" for standard input, a pipe, a
// FIFO, a device), to its end as 8-bit text: the command-line tool's way of reading the
// files its options name. A stream gives the same content as a file of its bytes. Content
// too large for memory is a failure ("Cannot allocate memory"), not an end of the program.
bool ReadWholeInput(const std::string& path, std::string& content, std::string* error);

// Replaces the file's content without ever leaving it half-written: the new content goes to a
// temporary file in the same folder, is flushed to disk and then renamed over the original,
// keeping its permissions. A symbolic link is followed, so the link stays a link. On failure
// the original is untouched, no temporary file is left, and `error` says why.
bool RewriteFileSafely(const std::string& path, std::string_view content, std::string* error);

// How many bytes a long write goes between two calls of its progress hook.
inline constexpr std::uint64_t kProgressBytes = std::uint64_t {4} << 20;

// Replaces the file at `path` with what `write` puts into a descriptor, with the same
// guarantees as RewriteFileSafely. `write` returns 0 or the errno of its failure. With
// `onProgress`, the wait for the disk that follows `write` (the flush, which for hundreds of
// megabytes takes a good part of a second, and the replacement) happens on a thread of its
// own while this one calls `onProgress` every 10 ms, so that a window can handle its events
// meanwhile; a `write` of much should call it as well (WriteProgress does). The hook must not
// touch the file; the replacement goes on to its end whatever the hook does.
// What a replacement whose source may still change checks around the rename.
struct ReplaceChecks {
    // Called with the new file's descriptor once it is on disk, just before it replaces the
    // old file; it may write more into it. Returns 0, or an errno to give up, which leaves
    // the old file where it is.
    std::function<int(int fd)> beforeRename;
    // Called once the new file has the old one's name.
    std::function<void()> afterRename;
};

bool ReplaceFileSafely(const std::string& path, const std::function<int(int fd)>& write,
    std::string* error, const std::function<void()>& onProgress = {},
    const ReplaceChecks& checks = {});

// Counts the bytes a long write has put out and calls `onProgress` every kProgressBytes.
class WriteProgress {
public:
    explicit WriteProgress(std::function<void()> onProgress)
        : onProgress_(std::move(onProgress))
    {
    }
    // After `bytes` more were written.
    void Wrote(std::size_t bytes);

private:
    std::function<void()> onProgress_;
    std::uint64_t written_ = 0;
    std::uint64_t reported_ = 0; // the bytes written at the last call of the hook
};

// Writes `data` whole to a descriptor, going on after interrupted writes.
bool WriteAll(int fd, std::string_view data);

// What WriteFileReplacing does with a symbolic link that stands under the name it writes.
enum class AtTarget {
    kReplaceLink, // the link is replaced by the new file; what it names is left alone
    kFollowLink, // the file the link names is replaced, and the link stays (a settings file)
};

// Writes a whole file, creating it or replacing an earlier one. The content goes to a
// temporary file beside the target, flushed to disk, and is renamed into place only once
// complete: the name never shows a part of the file, even when the program is killed while
// writing, and a failed write leaves the earlier file as it was. An earlier regular file's
// permissions are kept. Returns false with the reason in `error`.
bool WriteFileReplacing(const std::string& path, std::string_view content, std::string* error,
    AtTarget atTarget = AtTarget::kReplaceLink);

} // namespace quillmoor::base
