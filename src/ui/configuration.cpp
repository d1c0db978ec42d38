// SPDX-License-Identifier: ISC
#include "ui/configuration.h"

#include "ingest/log_file.h"

#include <algorithm>

namespace quillmoor {
namespace {

// The file is looked up directly in the application folder that ReadConfiguration is given.
constexpr std::string_view kFileName = "conf.ini";
constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

// Only spaces are trimmed, not tabs. Text that is empty or all spaces gives an empty view; for
// example "  a b " gives "a b".
std::string_view TrimBlanks(std::string_view text)
{
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Only `text` is folded to upper case, so `upper` must already be written in upper case. The
// lengths must match, so "yes" and "Yes" equal "YES" but "YESS" does not.
bool EqualsIgnoringCase(std::string_view text, std::string_view upper)
{
    return std::equal(text.begin(), text.end(), upper.begin(), upper.end(), [](char a, char b) {
        return (a >= 'a' && a <= 'z' ? static_cast<char>(a - 'a' + 'A') : a) == b;
    });
}

// A line is a comment only when '#' is its very first character. A line with no '=' is ignored.
// The split is at the first '=', so a value may itself hold '='. Unknown keys are ignored, and a
// later line for the same key overrides an earlier one.
void ApplyLine(std::string_view line, Configuration& config)
{
    if (line.empty() || line.front() == '#')
        return;
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos)
        return;
    const std::string_view key = TrimBlanks(line.substr(0, equals));
    const std::string_view value = TrimBlanks(line.substr(equals + 1));
    if (EqualsIgnoringCase(key, "IMAGE_PATH"))
        config.imagePath.assign(value);
    else if (EqualsIgnoringCase(key, "SCREENSHOT"))
        config.snapshotButtonVisible = EqualsIgnoringCase(value, "YES");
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
        // A "\r\n" pair counts as one break, and a lone '\r' or '\n' ends a line too. For
        // "A=1\r\nB=2", end is 3 and next is 5, so the second pass sees "B=2".
        const std::size_t next = text.compare(end, 2, "\r\n") == 0 ? end + 2 : end + 1;
        text.remove_prefix(next);
    }
}

Configuration ReadConfiguration(const std::string& applicationFolder)
{
    std::string folder = applicationFolder;
    // The folder is given a trailing slash so that both the default image path and the file name
    // below can be appended to it.
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    Configuration config;
    // IMAGE_PATH replaces this default with its value exactly as written; it is not joined to the
    // folder.
    config.imagePath = folder;

    // A missing or unreadable file (a folder of that name, no permission) keeps the defaults.
    std::string text;
    if (ReadWholeFile(folder + std::string(kFileName), text, nullptr))
        ApplyConfigurationText(text, config);
    return config;
}

} // namespace quillmoor
