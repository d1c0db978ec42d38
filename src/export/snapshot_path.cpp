// SPDX-License-Identifier: ISC
#include "export/snapshot_path.h"

#include <algorithm>

namespace quillmoor::exports {

namespace {

// Replaces every occurrence of `from` in `text` by `to`, left to right.
bool ReplaceAll(std::string& text, const std::string& from, const std::string& to)
{
    bool replaced = false;
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
        replaced = true;
    }
    return replaced;
}

} // namespace

std::string SnapshotPath(const std::string& imagePath, const std::string& currentLogPath)
{
    if (currentLogPath.empty())
        return imagePath + "dslwp_jt4g.bmp";

    // The log's file name with its blanks removed and "txt" turned into "bmp". Only the
    // name is touched: the folder prefix must stay a folder that exists.
    const std::size_t slash = currentLogPath.rfind('/');
    std::string name
        = slash == std::string::npos ? currentLogPath : currentLogPath.substr(slash + 1);
    name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
    // A name without a lower-case "txt" (LOG.TXT, beacon.log) would otherwise be the log's
    // own name, and the snapshot would overwrite the log when imagePath is its folder.
    if (!ReplaceAll(name, "txt", "bmp"))
        name += ".bmp";
    return imagePath + name;
}

} // namespace quillmoor::exports
