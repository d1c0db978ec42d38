// SPDX-License-Identifier: ISC
#pragma once

#include "base/files.h"
#include "ingest/log_file.h"

#include <algorithm>
#include <string>
#include <string_view>

namespace quillmoor {

// Plain readings of the line-end rule that the tests hold the block-by-block code against.

// Turns every LF into CR LF when the text holds no CR LF pair at all; returns whether it did.
inline bool NormaliseLineEnds(std::string& text)
{
    if (ingest::HasCrLf(text))
        return false;
    const std::size_t lineFeeds
        = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    if (lineFeeds == 0)
        return false;
    std::string converted;
    converted.reserve(text.size() + lineFeeds);
    for (const char c : text) {
        if (c == '\n')
            converted.push_back('\r');
        converted.push_back(c);
    }
    text = std::move(converted);
    return true;
}

// The log read whole and, when it holds no CR LF, rewritten on disk from memory with CR LF
// line ends; `content` receives the normalised text.
inline bool PrepareLog(const std::string& path, std::string& content, std::string* error)
{
    if (!base::ReadWholeFile(path, content, error))
        return false;
    if (NormaliseLineEnds(content))
        return base::RewriteFileSafely(path, content, error);
    return true;
}

// The text as the rewrite would leave it: every LF a CR LF when it held no CR LF pair.
inline std::string WithCrLf(std::string_view text)
{
    std::string converted(text);
    NormaliseLineEnds(converted);
    return converted;
}

// The text with every CR LF pair turned into a lone LF, as the receiver prints its logs,
// whatever line ends a file of the working tree has.
inline std::string WithLf(std::string_view text)
{
    std::string lf;
    lf.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
            lf.push_back(text[i]);
    }
    return lf;
}

// Whether the file holds a CR LF pair, by the block-by-block scan.
inline bool FileHasCrLf(const std::string& path, bool& hasCrLf, std::string* error)
{
    ingest::LineEnds found;
    const bool ok = ingest::ScanLineEnds(path, found, error);
    hasCrLf = found.hasCrLf;
    return ok;
}

} // namespace quillmoor
