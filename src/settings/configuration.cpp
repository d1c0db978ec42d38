// SPDX-License-Identifier: ISC
#include "settings/configuration.h"

#include "base/files.h"
#include "base/text.h"

namespace quillmoor::settings {
namespace {

constexpr std::string_view kFileName = "conf.ini";
constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

void ApplyLine(std::string_view line, Configuration& config)
{
    if (line.empty() || line.front() == '#')
        return;
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos)
        return;
    const std::string_view key = base::TrimSpaces(line.substr(0, equals));
    const std::string_view value = base::TrimSpaces(line.substr(equals + 1));
    if (base::EqualsIgnoringAsciiCase(key, "IMAGE_PATH"))
        config.imagePath.assign(value);
    else if (base::EqualsIgnoringAsciiCase(key, "SCREENSHOT"))
        config.snapshotButtonVisible = base::EqualsIgnoringAsciiCase(value, "YES");
    else if (base::EqualsIgnoringAsciiCase(key, "HISTORY"))
        config.historyPath.assign(value);
}

} // namespace

void ApplyConfigurationText(std::string_view text, Configuration& config)
{
    // Notepad puts a byte-order mark in front of the first key.
    if (text.starts_with(kUtf8Mark))
        text.remove_prefix(kUtf8Mark.size());
    while (!text.empty()) {
        const std::size_t end = text.find_first_of("\r\n");
        ApplyLine(text.substr(0, end), config);
        if (end == std::string_view::npos)
            break;
        const std::size_t next = text.compare(end, 2, "\r\n") == 0 ? end + 2 : end + 1;
        text.remove_prefix(next);
    }
}

Configuration ReadConfiguration(const std::string& applicationFolder)
{
    std::string folder = applicationFolder;
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return ReadConfigurationFile(folder + std::string(kFileName), folder);
}

Configuration ReadConfigurationFile(const std::string& file, const std::string& defaultImagePath)
{
    Configuration config;
    config.imagePath = defaultImagePath;
    // A missing or unreadable file (a folder of that name, no permission) keeps the defaults.
    std::string text;
    if (base::ReadWholeFile(file, text, nullptr))
        ApplyConfigurationText(text, config);
    return config;
}

} // namespace quillmoor::settings
