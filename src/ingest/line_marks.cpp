// SPDX-License-Identifier: ISC
#include "ingest/line_marks.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quillmoor::ingest {

LineMarks ScanLineMarks(std::string_view line)
{
    LineMarks marks;
    const std::size_t size = line.size();
    if (size > LineMarks::kMostBytes)
        return marks;
    marks.complete = true;
#if defined(__SSE2__)
    if (size >= 16) {
        // Sixteen bytes at a time, all inside the line: the last piece ends with the line and
        // may overlap the one before it, which only finds the same marks again.
        const __m128i equals = _mm_set1_epi8('=');
        const __m128i star = _mm_set1_epi8('*');
        const __m128i capitalA = _mm_set1_epi8('A');
        const __m128i lowerP = _mm_set1_epi8('p');
        const auto add = [&](std::size_t at) {
            const __m128i piece
                = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line.data() + at));
            const auto bits = [&](__m128i wanted) {
                return std::uint64_t {static_cast<std::uint16_t>(
                           _mm_movemask_epi8(_mm_cmpeq_epi8(piece, wanted)))}
                << at;
            };
            marks.equals |= bits(equals);
            marks.stars |= bits(star);
            marks.capitalA |= bits(capitalA);
            marks.lowerP |= bits(lowerP);
        };
        std::size_t at = 0;
        for (; at + 16 <= size; at += 16)
            add(at);
        if (at < size)
            add(size - 16);
        return marks;
    }
#endif
    // Short lines byte by byte.
    for (std::size_t at = 0; at < size; ++at) {
        const char c = line[at];
        const std::uint64_t bit = std::uint64_t {1} << at;
        marks.equals |= c == '=' ? bit : 0;
        marks.stars |= c == '*' ? bit : 0;
        marks.capitalA |= c == 'A' ? bit : 0;
        marks.lowerP |= c == 'p' ? bit : 0;
    }
    return marks;
}

ByteMasks ScanWindow(const char* bytes, std::size_t size, bool lfEndsLine)
{
    ByteMasks masks;
#if defined(__SSE2__)
    // A window shorter than 64 bytes (the end of a block) is copied into zeroed room first,
    // so that nothing past the block is read; a zero byte is neither a line end nor a mark.
    alignas(16) char tail[64];
    if (size < 64) {
        std::memset(tail, 0, sizeof tail);
        std::memcpy(tail, bytes, size);
        bytes = tail;
    }
    const __m128i pieces[4] = {
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16)),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 32)),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 48)),
    };
    // The 64 bits of one comparison over the four pieces.
    const auto mask = [&pieces](auto&& compare) {
        return std::uint64_t {static_cast<std::uint16_t>(_mm_movemask_epi8(compare(pieces[0])))}
        | std::uint64_t {static_cast<std::uint16_t>(_mm_movemask_epi8(compare(pieces[1])))} << 16
            | std::uint64_t {static_cast<std::uint16_t>(_mm_movemask_epi8(compare(pieces[2])))}
            << 32
            | std::uint64_t {static_cast<std::uint16_t>(_mm_movemask_epi8(compare(pieces[3])))}
            << 48;
    };
    const auto equalTo = [](char wanted) {
        return [wanted](__m128i piece) { return _mm_cmpeq_epi8(piece, _mm_set1_epi8(wanted)); };
    };
    const char lineFeed = lfEndsLine ? '\n' : '\r';
    masks.ends = mask([lineFeed](__m128i piece) {
        return _mm_or_si128(_mm_cmpeq_epi8(piece, _mm_set1_epi8('\r')),
            _mm_cmpeq_epi8(piece, _mm_set1_epi8(lineFeed)));
    });
    masks.equals = mask(equalTo('='));
    masks.stars = mask(equalTo('*'));
    masks.capitalA = mask(equalTo('A'));
    masks.lowerP = mask(equalTo('p'));
#else
    for (std::size_t at = 0; at < size; ++at) {
        const char c = bytes[at];
        const std::uint64_t bit = std::uint64_t {1} << at;
        masks.ends |= c == '\r' || (lfEndsLine && c == '\n') ? bit : 0;
        masks.equals |= c == '=' ? bit : 0;
        masks.stars |= c == '*' ? bit : 0;
        masks.capitalA |= c == 'A' ? bit : 0;
        masks.lowerP |= c == 'p' ? bit : 0;
    }
#endif
    return masks;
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

} // namespace quillmoor::ingest
