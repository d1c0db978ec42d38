// SPDX-License-Identifier: ISC
#pragma once

#include <string>

namespace quillmoor::exports {

// The snapshot bitmap's path for the folder prefix `imagePath` (ending in "/") and the log
// read last (empty when none was).
std::string SnapshotPath(const std::string& imagePath, const std::string& currentLogPath);

} // namespace quillmoor::exports
