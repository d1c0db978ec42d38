// SPDX-License-Identifier: ISC
#pragma once

#include "ingest/log_file.h"

#include <string>
#include <utility>
#include <vector>

namespace quillmoor::ui {

// List3: the full paths of the latest choice of logs, always in parsing order (ascending,
// letter case ignored). A cancelled choice leaves it as it was, so the same logs are parsed
// again.
class LogList {
public:
    void Replace(std::vector<std::string> paths)
    {
        ingest::SortLogPaths(paths);
        paths_ = std::move(paths);
    }
    const std::vector<std::string>& paths() const { return paths_; }

private:
    std::vector<std::string> paths_;
};

} // namespace quillmoor::ui
