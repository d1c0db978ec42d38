// SPDX-License-Identifier: ISC
#include "ingest/line_marks.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quillmoor {

LineMarks ScanLineMarks(std::string_view line)
{
    LineMarks marks;
    const std::size_t size = line.size();
    if (size > LineMarks::kMostBytes)
        return marks;
    marks.complete = true;
#if defined(__SSE2__)
    // The line is copied into a zeroed 64-byte buffer, so nothing past it is read, and looked
    // at sixteen bytes at a time.
    alignas(16) char bytes[LineMarks::kMostBytes] = {};
    std::memcpy(bytes, line.data(), size);
    const __m128i equals = _mm_set1_epi8('=');
    const __m128i star = _mm_set1_epi8('*');
    const __m128i capitalA = _mm_set1_epi8('A');
    const __m128i lowerP = _mm_set1_epi8('p');
    const auto bits = [](__m128i piece, __m128i wanted, unsigned shift) {
        return std::uint64_t {
                   static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(piece, wanted)))}
        << shift;
    };
    for (unsigned at = 0; at < size; at += 16) {
        const __m128i piece = _mm_load_si128(reinterpret_cast<const __m128i*>(bytes + at));
        marks.equals |= bits(piece, equals, at);
        marks.stars |= bits(piece, star, at);
        marks.capitalA |= bits(piece, capitalA, at);
        marks.lowerP |= bits(piece, lowerP, at);
    }
#else
    for (std::size_t at = 0; at < size; ++at) {
        const std::uint64_t bit = std::uint64_t {1} << at;
        switch (line[at]) {
        case '=':
            marks.equals |= bit;
            break;
        case '*':
            marks.stars |= bit;
            break;
        case 'A':
            marks.capitalA |= bit;
            break;
        case 'p':
            marks.lowerP |= bit;
            break;
        default:
            break;
        }
    }
#endif
    return marks;
}

bool HoldsTextAtMarks(std::string_view line, const LineMarks& marks, std::uint64_t mask,
    std::string_view text, std::size_t markAt)
{
    if (!marks.complete)
        return line.find(text) != std::string_view::npos;
    // The text's first and last bytes rule out most places before the whole is compared.
    const std::size_t size = text.size();
    for (; mask; mask &= mask - 1) {
        const std::size_t at = static_cast<std::size_t>(std::countr_zero(mask));
        if (at < markAt || at - markAt + size > line.size())
            continue;
        const char* start = line.data() + (at - markAt);
        if (start[0] == text[0] && start[size - 1] == text[size - 1]
            && std::memcmp(start, text.data(), size) == 0)
            return true;
    }
    return false;
}

} // namespace quillmoor
