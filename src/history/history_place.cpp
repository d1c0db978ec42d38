// SPDX-License-Identifier: ISC
#include "history/history_place.h"

#include <cstdlib>

namespace quillmoor::history {

std::string DefaultHistoryPath(const std::string& xdgDataHome, const std::string& home)
{
    std::string data;
    // Only an absolute XDG_DATA_HOME counts; a relative one falls through to HOME, and when
    // neither is absolute the result is empty rather than a relative path.
    if (!xdgDataHome.empty() && xdgDataHome.front() == '/')
        data = xdgDataHome;
    else if (!home.empty() && home.front() == '/')
        data = home + (home.back() == '/' ? "" : "/") + ".local/share";
    else
        return {};
    // A base may or may not end in '/': "/x" and "/x/" both give "/x/quillmoor/history.sqlite".
    if (data.back() != '/')
        data += '/';
    return data + "quillmoor/history.sqlite";
}

std::string DefaultHistoryPath()
{
    const char* xdg = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    return DefaultHistoryPath(xdg ? xdg : "", home ? home : "");
}

} // namespace quillmoor::history
