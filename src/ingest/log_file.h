// SPDX-License-Identifier: ISC
#pragma once

#include "base/files.h"

#include <string>
#include <string_view>
#include <vector>

namespace quillmoor {

// True when the text holds at least one CR LF pair.
bool HasCrLf(std::string_view text);

// What a scan of a file's line ends found.
struct LineEnds {
    bool hasCrLf = false;
    bool hasLf = false;
};

// Scans a file for a CR LF pair without holding it in memory; it stops at the first pair.
bool ScanLineEnds(const std::string& path, LineEnds& found, std::string* error);

// The rewrite of a log that holds no CR LF pair: every LF becomes CR LF. The file is converted
// block by block into the temporary file, so it is never held in memory, with the same
// guarantees as RewriteFileSafely.
bool RewriteWithCrLf(const std::string& path, std::string* error);

// Sorts log paths ascending, letter case ignored (ASCII letters), ties in the given order.
void SortLogPaths(std::vector<std::string>& paths);

} // namespace quillmoor
