// SPDX-License-Identifier: ISC
#include "ingest/log_file.h"

#include "base/text.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace quillmoor {

bool HasCrLf(std::string_view text)
{
    return text.find("\r\n") != std::string_view::npos;
}

bool ScanLineEnds(const std::string& path, LineEnds& found, std::string* error)
{
    found = {};
    bool lastWasCr = false;
    return ReadLogBlocks(
        path,
        [&](std::string_view block) {
            if (block.empty())
                return true;
            found.hasCrLf = (lastWasCr && block.front() == '\n') || HasCrLf(block);
            found.hasLf = found.hasLf || found.hasCrLf
                || std::memchr(block.data(), '\n', block.size()) != nullptr;
            lastWasCr = block.back() == '\r';
            return !found.hasCrLf;
        },
        error);
}

bool RewriteWithCrLf(const std::string& path, std::string* error)
{
    return ReplaceFileSafely(
        path,
        [&path](int fd) {
            std::string converted;
            int code = 0;
            std::string readError;
            const bool read = ReadLogBlocks(
                path,
                [&](std::string_view block) {
                    converted.clear();
                    for (std::size_t start = 0; start < block.size();) {
                        const void* lf
                            = std::memchr(block.data() + start, '\n', block.size() - start);
                        const std::size_t end = lf
                            ? static_cast<std::size_t>(static_cast<const char*>(lf) - block.data())
                            : block.size();
                        converted.append(block.substr(start, end - start));
                        if (lf)
                            converted.append("\r\n");
                        start = end + 1;
                    }
                    if (!WriteAll(fd, converted)) {
                        code = errno;
                        return false;
                    }
                    return true;
                },
                &readError);
            if (!read)
                return errno ? errno : EIO;
            return code;
        },
        error);
}

void SortLogPaths(std::vector<std::string>& paths)
{
    std::stable_sort(paths.begin(), paths.end(), [](const std::string& a, const std::string& b) {
        return std::lexicographical_compare(
            a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
                return static_cast<unsigned char>(FoldAsciiCase(x))
                    < static_cast<unsigned char>(FoldAsciiCase(y));
            });
    });
}

} // namespace quillmoor
