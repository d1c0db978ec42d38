// SPDX-License-Identifier: ISC
#pragma once

#include <string>

namespace quillmoor::history {

// The history file's usual place: history.sqlite in the user's data folder,
// $XDG_DATA_HOME/quillmoor ($HOME/.local/share/quillmoor when that is unset or not an absolute
// path), where the window's other files go. Empty when neither variable helps.
std::string DefaultHistoryPath(const std::string& xdgDataHome, const std::string& home);
// The same from the environment.
std::string DefaultHistoryPath();

} // namespace quillmoor::history
