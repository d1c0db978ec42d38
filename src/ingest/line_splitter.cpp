// SPDX-License-Identifier: ISC
#include "ingest/line_splitter.h"

#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quillmoor {

std::size_t LineSplitter::FindLineEnd(std::string_view block, std::size_t from) const
{
    const char* const data = block.data();
    std::size_t at = from;
#if defined(__SSE2__)
    // Sixteen bytes at a time while they lie inside the block; a line is short, so one look
    // at both line-end bytes beats two library searches.
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8(lfEndsLine_ ? '\n' : '\r');
    for (; at + 16 <= block.size(); at += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
        const int ends
            = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(bytes, lf)));
        if (ends)
            return at + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(ends)));
    }
#endif
    for (; at < block.size(); ++at) {
        if (data[at] == '\r' || (lfEndsLine_ && data[at] == '\n'))
            return at;
    }
    return std::string_view::npos;
}

} // namespace quillmoor
