// SPDX-License-Identifier: ISC
#pragma once

#include "base/files.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmoor::ingest {

// True when the text holds at least one CR LF pair.
bool HasCrLf(std::string_view text);
// The same for the next block of a file read in blocks: a pair inside it, or one whose CR
// ended the block before (`lastWasCr`, which is then set for the block after this one).
bool HasCrLfAfter(std::string_view block, bool& lastWasCr);

// What a scan of a file's line ends found.
struct LineEnds {
    bool hasCrLf = false;
    bool hasLf = false;
    bool hasNul = false; // in the part scanned
};

// Scans a file for a CR LF pair without holding it in memory; it stops at the first pair, so
// `hasNul` covers the whole file only when it holds no pair. `onProgress` (when set) is
// called every kProgressBytes scanned.
bool ScanLineEnds(const std::string& path, LineEnds& found, std::string* error,
    const std::function<void()>& onProgress = {});

// The rewrite of a log that holds no CR LF pair: every LF becomes CR LF. The file is converted
// block by block into the temporary file, so it is never held in memory, with the same
// guarantees as RewriteFileSafely. `onProgress` is called every kProgressBytes written and
// every 10 ms of the wait for the disk (see ReplaceFileSafely), so that a window stays
// responsive through the rewrite of a large log; the rewrite goes on to its end whatever the
// hook does.
bool RewriteWithCrLf(const std::string& path, std::string* error);
bool RewriteWithCrLf(
    const std::string& path, std::string* error, const std::function<void()>& onProgress);

// How a checked rewrite ended.
enum class RewriteOutcome {
    kRewritten,
    kLeft, // the log changed while it was rewritten other than by growing: it is as it was
    kFailed,
};

// The rewrite of RewriteWithCrLf, which also makes sure that no byte a writer adds meanwhile
// is lost: just before the new file replaces the log, the log must still be the same file
// (identity), no shorter and, at the size read, with the same modification time. Bytes added
// are converted and copied too, and the log looked at again; what a writer that opened the
// log before the replacement writes into the old file afterwards is copied once no process
// holds it open for writing. A log changed in any other way is left as it is (kLeft, with the
// reason in `error`, which reads as the end of "read without rewriting because ...").
RewriteOutcome RewriteLogWithCrLf(
    const std::string& path, std::string* error, const std::function<void()>& onProgress = {});

// Why an LF-only log must not be rewritten, or "" when it may be: the rewrite replaces the file
// by a new one, which is safe only for a text file that nobody else is writing, that the user
// may write, in a folder the user may write, with no other names (hard links) that would keep
// the old content, without access control lists or extended attributes that the new file
// would lose, and whose owner and group the new file can keep. Each reason reads as the
// end of "read without rewriting: ...".
std::string WhyNotRewrite(const std::string& path, const LineEnds& lineEnds);

// Whether a process other than this one holds the file open for writing. Looks through
// /proc for a descriptor of the same file opened for writing (every process for root, the
// user's own otherwise); for a file of the user's own it also tries a write lease, which the
// kernel refuses while any other process, of any user, has the file open.
bool OpenedByAnotherProgram(const std::string& path);

// Sorts log paths ascending, letter case ignored (ASCII letters, and the letters of UTF-8
// names), ties in the given order.
void SortLogPaths(std::vector<std::string>& paths);

} // namespace quillmoor::ingest
