// SPDX-License-Identifier: ISC
#include "ingest/line_splitter.h"

#include <cstring>

namespace quillmoor {

std::size_t LineSplitter::FindLineEnd(std::string_view block, std::size_t from) const
{
    const char* begin = block.data() + from;
    const std::size_t length = block.size() - from;
    const void* cr = std::memchr(begin, '\r', length);
    if (!lfEndsLine_)
        return cr ? static_cast<const char*>(cr) - block.data() : std::string_view::npos;
    const std::size_t limit = cr ? static_cast<const char*>(cr) - begin : length;
    const void* lf = std::memchr(begin, '\n', limit);
    if (lf)
        return static_cast<const char*>(lf) - block.data();
    return cr ? static_cast<const char*>(cr) - block.data() : std::string_view::npos;
}

} // namespace quillmoor
