// SPDX-License-Identifier: ISC
#pragma once

#include <string>
#include <string_view>

namespace quillmoor::settings {

// What conf.ini decides: the folder prefix of snapshot files and whether the snapshot button
// is shown.
struct Configuration {
    std::string imagePath;
    bool snapshotButtonVisible = true;
    // HISTORY: the history file, when conf.ini names one ("" for the usual place).
    std::string historyPath;
};

// Applies the lines of a conf.ini text to `config`. A line ends at CR LF, LF or a lone CR.
// Empty lines and lines whose first character is "#" are skipped; otherwise the key is the
// text before the first "=" and the value the text after it, both trimmed of blanks (tabs
// stay). Keys and the SCREENSHOT value compare without regard to letter case, while the
// IMAGE_PATH value keeps its case: on a case-sensitive file system an upper-cased folder is
// another folder. Lines without "=" and unknown keys are ignored; the last line of a key wins.
void ApplyConfigurationText(std::string_view text, Configuration& config);

// Reads conf.ini from the application folder. The defaults hold before the file is read and
// stay when it is missing or unreadable: the image path is the folder followed by "/", and
// the snapshot button is shown.
Configuration ReadConfiguration(const std::string& applicationFolder);

// Reads the conf.ini at `file` the same way, with `defaultImagePath` as the image path's
// default.
Configuration ReadConfigurationFile(const std::string& file, const std::string& defaultImagePath);

} // namespace quillmoor::settings
