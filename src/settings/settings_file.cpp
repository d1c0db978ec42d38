// SPDX-License-Identifier: ISC
#include "settings/settings_file.h"

#include "base/files.h"

#include <cerrno>
#include <unistd.h>

namespace quillmoor::settings {

bool RewriteSettingsFile(const std::string& path,
    const std::function<std::string(const std::string& text)>& change, std::string* error)
{
    std::string text;
    std::string readError;
    if (!base::ReadWholeFile(path, text, &readError)) {
        // A failed read counts as a missing file only when the file does not exist and errno says
        // so; a file that exists or fails for any other reason stops here.
        if (::access(path.c_str(), F_OK) == 0 || errno != ENOENT) {
            if (error)
                *error = readError;
            return false;
        }
        // Cleared so `change` gets an empty text for a missing file, whatever the failed read left
        // behind.
        text.clear();
    }
    return base::WriteFileReplacing(path, change(text), error, base::AtTarget::kFollowLink);
}

} // namespace quillmoor::settings
