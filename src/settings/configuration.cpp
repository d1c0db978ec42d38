// SPDX-License-Identifier: ISC
#include "settings/configuration.h"

#include "base/files.h"
#include "base/text.h"
#include "settings/settings_file.h"

namespace quillmoor::settings {
namespace {

constexpr std::string_view kFileName = "conf.ini";
// The UTF-8 byte-order mark: skipped when reading, and kept at the front when rewriting.
constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

void ApplyLine(std::string_view line, Configuration& config)
{
    // Only a "#" in the very first column makes a comment.
    if (line.empty() || line.front() == '#')
        return;
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos)
        return;
    const std::string_view key = base::TrimSpaces(line.substr(0, equals));
    const std::string_view value = base::TrimSpaces(line.substr(equals + 1));
    // Key names match in any letter case.
    if (base::EqualsIgnoringAsciiCase(key, "IMAGE_PATH"))
        config.imagePath.assign(value);
    else if (base::EqualsIgnoringAsciiCase(key, "SCREENSHOT"))
        config.snapshotButtonVisible = base::EqualsIgnoringAsciiCase(value, "YES");
    else if (base::EqualsIgnoringAsciiCase(key, "HISTORY"))
        config.historyPath.assign(value);
    else if (base::EqualsIgnoringAsciiCase(key, "STATION"))
        config.station = StationNameSetting(value).value_or("");
}

// The key of a conf.ini line, or "" for a comment, a blank line and a line without "=".
std::string_view LineKey(std::string_view line)
{
    // It follows the same rules as ApplyLine, so WithConfigurationValue replaces exactly the lines
    // that reading would take for the key.
    if (line.empty() || line.front() == '#')
        return {};
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos)
        return {};
    return base::TrimSpaces(line.substr(0, equals));
}

} // namespace

std::optional<std::string> StationNameSetting(std::string_view name)
{
    name = base::TrimSpaces(name);
    for (const char c : name) {
        // The cast lets bytes from 0x80 up, such as those of UTF-8 letters, pass, while tab, CR,
        // LF and DEL are refused.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return std::nullopt;
    }
    // An empty or all-blank name gives an empty string, not nothing.
    return std::string(name);
}

std::string WithConfigurationValue(
    std::string_view text, std::string_view key, std::string_view value)
{
    std::string_view rest = text;
    std::string_view mark;
    if (rest.starts_with(kUtf8Mark)) {
        mark = kUtf8Mark;
        rest.remove_prefix(kUtf8Mark.size());
    }
    // Only a lone LF as the first line end gives LF; CR LF, a lone CR or no line end at all gives
    // CR LF.
    const std::size_t firstEnd = rest.find_first_of("\r\n");
    const std::string_view lineEnd = firstEnd != std::string_view::npos
            && rest.compare(firstEnd, 2, "\r\n") != 0 && rest[firstEnd] == '\n'
        ? "\n"
        : "\r\n";
    std::string line;
    // An empty value leaves the line empty, so every line of the key is dropped and none is added.
    if (!value.empty()) {
        line.assign(key);
        line += " = ";
        line += value;
    }
    std::string result(mark);
    bool placed = false;
    while (!rest.empty()) {
        const std::size_t end = rest.find_first_of("\r\n");
        const std::string_view current = rest.substr(0, end);
        // CR LF is taken as one line end, and a last line without one gets an empty ending.
        const std::size_t next = end == std::string_view::npos ? rest.size()
            : rest.compare(end, 2, "\r\n") == 0                ? end + 2
                                                               : end + 1;
        const std::string_view ending = rest.substr(current.size(), next - current.size());
        if (base::EqualsIgnoringAsciiCase(LineKey(current), key)) {
            // The first line of the key takes the new line in its place, keeping its ending; later
            // lines of the key are dropped together with their endings.
            if (!placed && !line.empty()) {
                result += line;
                result += ending.empty() ? lineEnd : ending;
            }
            placed = true;
        } else {
            result += current;
            // A last line without its end gets one before a line is added after it.
            result += ending.empty() && next == rest.size() && !placed && !line.empty() ? lineEnd
                                                                                        : ending;
        }
        rest.remove_prefix(next);
    }
    // Example: "A = 1" with no line end, with B set to 2, becomes "A = 1\r\nB = 2\r\n".
    if (!placed && !line.empty()) {
        result += line;
        result += lineEnd;
    }
    return result;
}

bool SaveConfigurationValue(
    const std::string& path, std::string_view key, std::string_view value, std::string* error)
{
    return RewriteSettingsFile(
        path, [&](const std::string& text) { return WithConfigurationValue(text, key, value); },
        error);
}

void ApplyConfigurationText(std::string_view text, Configuration& config)
{
    // Notepad puts a byte-order mark in front of the first key.
    if (text.starts_with(kUtf8Mark))
        text.remove_prefix(kUtf8Mark.size());
    while (!text.empty()) {
        const std::size_t end = text.find_first_of("\r\n");
        ApplyLine(text.substr(0, end), config);
        // A last line without a line end is applied and ends the loop; a text that ends in a line
        // end stops when nothing is left.
        if (end == std::string_view::npos)
            break;
        // CR LF counts as one line end, so no empty line is read between the CR and the LF.
        const std::size_t next = text.compare(end, 2, "\r\n") == 0 ? end + 2 : end + 1;
        text.remove_prefix(next);
    }
}

Configuration ReadConfiguration(const std::string& applicationFolder)
{
    std::string folder = applicationFolder;
    // An empty folder becomes "/", so the file read is "/conf.ini" and the default image path is
    // "/".
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return ReadConfigurationFile(folder + std::string(kFileName), folder);
}

Configuration ReadConfigurationFile(const std::string& file, const std::string& defaultImagePath)
{
    Configuration config;
    // The default is set first so that an IMAGE_PATH line replaces it.
    config.imagePath = defaultImagePath;
    // A missing or unreadable file (a folder of that name, no permission) keeps the defaults.
    std::string text;
    // The reason for a failed read is not asked for.
    if (base::ReadWholeFile(file, text, nullptr))
        ApplyConfigurationText(text, config);
    return config;
}

} // namespace quillmoor::settings
