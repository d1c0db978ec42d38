// SPDX-License-Identifier: ISC
#include "ingest/line_splitter.h"

#include <cstring>

namespace quillmoor {

std::size_t LineSplitter::FindLineEnd(std::string_view block, std::size_t from) const
{
    const char* begin = block.data() + from;
    const std::size_t length = block.size() - from;
    if (!lfEndsLine_) {
        const void* cr = std::memchr(begin, '\r', length);
        return cr ? static_cast<const char*>(cr) - block.data() : std::string_view::npos;
    }
    // Look for the LF first and for a CR only before it, so that each line costs its own
    // length rather than a scan of the rest of the block.
    const void* lf = std::memchr(begin, '\n', length);
    const std::size_t limit = lf ? static_cast<const char*>(lf) - begin : length;
    if (const void* cr = std::memchr(begin, '\r', limit))
        return static_cast<const char*>(cr) - block.data();
    return lf ? static_cast<const char*>(lf) - block.data() : std::string_view::npos;
}

} // namespace quillmoor
