// SPDX-License-Identifier: ISC
#pragma once

#include <optional>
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
    // STATION: the name of the station this program runs at, given to what is read from
    // sources that name no station of their own ("" when not set).
    std::string station;
};

// Applies the lines of a conf.ini text to `config`. A line ends at CR LF, LF or a lone CR.
// Empty lines and lines whose first character is "#" are skipped; otherwise the key is the
// text before the first "=" and the value the text after it, both trimmed of blanks (tabs
// stay). Keys and the SCREENSHOT value compare without regard to letter case, while the
// IMAGE_PATH value keeps its case: on a case-sensitive file system an upper-cased folder is
// another folder. Lines without "=" and unknown keys are ignored; the last line of a key wins.
void ApplyConfigurationText(std::string_view text, Configuration& config);

// The station name as conf.ini keeps it: blanks at either end go; a name with a control
// character (a line break would end the line) is refused.
std::optional<std::string> StationNameSetting(std::string_view name);

// The conf.ini text with the key `key` set to `value`: every other line, comments and blank
// lines included, stays as it was; the key's lines (its letter case ignored) give way to one
// "KEY = value" line where the first of them stood, or at the end when there was none. An
// empty value removes the key's lines. A new line ends as the text's first line does (CR LF
// when the text has no line end yet).
std::string WithConfigurationValue(
    std::string_view text, std::string_view key, std::string_view value);

// Writes `key` = `value` into the conf.ini at `path`, as WithConfigurationValue says; a
// missing file is created. The file is replaced through a temporary file (a link at `path`
// is followed, and the file it names changed). Returns false with the reason in `error`.
bool SaveConfigurationValue(
    const std::string& path, std::string_view key, std::string_view value, std::string* error);

// Reads conf.ini from the application folder. The defaults hold before the file is read and
// stay when it is missing or unreadable: the image path is the folder followed by "/", and
// the snapshot button is shown.
Configuration ReadConfiguration(const std::string& applicationFolder);

// Reads the conf.ini at `file` the same way, with `defaultImagePath` as the image path's
// default.
Configuration ReadConfigurationFile(const std::string& file, const std::string& defaultImagePath);

} // namespace quillmoor::settings
