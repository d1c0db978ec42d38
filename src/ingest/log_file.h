// SPDX-License-Identifier: ISC
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmoor {

// The size of the blocks logs are read in (the last one may be shorter): large enough that a
// night's log costs few reads, small enough that memory stays flat however large the log is.
inline constexpr std::size_t kLogBlockSize = std::size_t {1} << 20;

// The reason given for a path that names a device, a pipe or a socket rather than a file.
inline constexpr std::string_view kNotARegularFile = "not a regular file";

// Reads a file in blocks of up to `blockSize` bytes into one reused buffer, handing each to
// `onBlock`, which returns false to stop reading. Returns false when the file cannot be
// opened or read (a missing file, a directory, no permission); `error` then says why.
// Stopping early is no failure. Only regular files are read: a device such as /dev/zero
// would never end and a pipe may wait forever for a writer, so those are refused before
// anything is read.
bool ReadLogBlocks(const std::string& path, const std::function<bool(std::string_view)>& onBlock,
    std::string* error, std::size_t blockSize = kLogBlockSize);

// Reads a whole file as 8-bit text.
bool ReadWholeFile(const std::string& path, std::string& content, std::string* error);

// True when the text holds at least one CR LF pair.
bool HasCrLf(std::string_view text);

// What a scan of a file's line ends found.
struct LineEnds {
    bool hasCrLf = false;
    bool hasLf = false;
};

// Scans a file for a CR LF pair without holding it in memory; it stops at the first pair.
bool ScanLineEnds(const std::string& path, LineEnds& found, std::string* error);
bool FileHasCrLf(const std::string& path, bool& hasCrLf, std::string* error);

// Turns every LF into CR LF when the text holds no CR LF pair at all; returns whether it did.
bool NormaliseLineEnds(std::string& text);

// Replaces the file's content without ever leaving it half-written: the new content goes to a
// temporary file in the same folder, is flushed to disk and then renamed over the original,
// keeping its permissions. A symbolic link is followed, so the link stays a link. On failure
// the original is untouched, no temporary file is left, and `error` says why.
bool RewriteFileSafely(const std::string& path, std::string_view content, std::string* error);

// The rewrite of a log that holds no CR LF pair: every LF becomes CR LF. The file is converted
// block by block into the temporary file, so it is never held in memory, with the same
// guarantees as RewriteFileSafely.
bool RewriteWithCrLf(const std::string& path, std::string* error);

// Prepares one log for parsing: reads it whole and, when it holds no CR LF, rewrites it on
// disk with CR LF line ends. `content` receives the (normalised) text. Returns false with
// `error` when the log cannot be read or rewritten.
bool PrepareLog(const std::string& path, std::string& content, std::string* error);

// Sorts log paths ascending, letter case ignored (ASCII letters), ties in the given order.
void SortLogPaths(std::vector<std::string>& paths);

} // namespace quillmoor
