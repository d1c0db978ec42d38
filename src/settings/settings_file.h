// SPDX-License-Identifier: ISC
#pragma once

#include <functional>
#include <string>

namespace quillmoor::settings {

// Changes one settings file the way every settings file is changed: its text as it stands
// (none when it does not exist yet) goes through `change`, and the result replaces it safely.
// A file that exists but cannot be read is left alone, with the reason in `error`. The file may
// well be a link into a folder of the user's settings: that file is changed.
bool RewriteSettingsFile(const std::string& path,
    const std::function<std::string(const std::string& text)>& change, std::string* error);

} // namespace quillmoor::settings
