// SPDX-License-Identifier: ISC
#include "ingest/line_marks.h"

#include <algorithm>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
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

namespace {

constexpr std::size_t kWindow = 64;
// The bytes a window's scan reads: the window and what the farthest probe looks at past it.
constexpr std::size_t kReach = kWindow + kFarthestProbe;

// The scans of `count` windows one after the other, of which all bytes up to kReach past the
// last window's start may be read.
void ScanBytes(const char* bytes, std::size_t count, bool lfEndsLine, ByteMasks* out)
{
    for (std::size_t window = 0; window < count; ++window, bytes += kWindow) {
        ByteMasks& masks = out[window];
        masks = {};
        for (std::size_t at = 0; at < kWindow; ++at) {
            const char c = bytes[at];
            const std::uint64_t bit = std::uint64_t {1} << at;
            masks.ends |= c == '\r' || (lfEndsLine && c == '\n') ? bit : 0;
            for (const TextProbe& probe : kTextProbes)
                masks.candidates
                    |= c == probe.first && bytes[at + probe.at] == probe.probe ? bit : 0;
        }
    }
}

#if defined(__SSE2__)
void ScanSse2(const char* bytes, std::size_t count, bool lfEndsLine, ByteMasks* out)
{
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lineFeed = _mm_set1_epi8(lfEndsLine ? '\n' : '\r');
    const auto load
        = [](const char* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); };
    const auto scan = [&]<std::size_t... p>(std::index_sequence<p...>)
    {
        for (std::size_t piece = 0; piece < count * kWindow; piece += 16) {
            ByteMasks& masks = out[piece / kWindow];
            const std::size_t shift = piece % kWindow;
            if (shift == 0)
                masks = {};
            const char* at = bytes + piece;
            const __m128i first = load(at);
            const __m128i ends
                = _mm_or_si128(_mm_cmpeq_epi8(first, cr), _mm_cmpeq_epi8(first, lineFeed));
            const __m128i candidates
                = (_mm_and_si128(_mm_cmpeq_epi8(first, _mm_set1_epi8(kTextProbes[p].first)),
                       _mm_cmpeq_epi8(
                           load(at + kTextProbes[p].at), _mm_set1_epi8(kTextProbes[p].probe)))
                    | ...);
            masks.ends |= std::uint64_t {static_cast<std::uint16_t>(_mm_movemask_epi8(ends))}
                << shift;
            masks.candidates
                |= std::uint64_t {static_cast<std::uint16_t>(_mm_movemask_epi8(candidates))}
                << shift;
        }
    };
    scan(std::make_index_sequence<kTextProbes.size()>());
}
#endif

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define QUILLMOOR_SCAN_AVX2 1
// The same, 32 bytes at a time, on processors that have AVX2.
__attribute__((target("avx2"))) void ScanAvx2(
    const char* bytes, std::size_t count, bool lfEndsLine, ByteMasks* out)
{
    const __m256i cr = _mm256_set1_epi8('\r');
    const __m256i lineFeed = _mm256_set1_epi8(lfEndsLine ? '\n' : '\r');
    const auto scan
        = [&]<std::size_t... p>(std::index_sequence<p...>) __attribute__((target("avx2")))
    {
        for (std::size_t piece = 0; piece < count * kWindow; piece += 32) {
            ByteMasks& masks = out[piece / kWindow];
            const std::size_t shift = piece % kWindow;
            if (shift == 0)
                masks = {};
            const char* at = bytes + piece;
            const __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
            const __m256i ends
                = _mm256_or_si256(_mm256_cmpeq_epi8(first, cr), _mm256_cmpeq_epi8(first, lineFeed));
            const __m256i candidates
                = (_mm256_and_si256(
                       _mm256_cmpeq_epi8(first, _mm256_set1_epi8(kTextProbes[p].first)),
                       _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(
                                             at + kTextProbes[p].at)),
                           _mm256_set1_epi8(kTextProbes[p].probe)))
                    | ...);
            masks.ends |= std::uint64_t {static_cast<std::uint32_t>(_mm256_movemask_epi8(ends))}
                << shift;
            masks.candidates
                |= std::uint64_t {static_cast<std::uint32_t>(_mm256_movemask_epi8(candidates))}
                << shift;
        }
    };
    scan(std::make_index_sequence<kTextProbes.size()>());
}
#endif

using WindowScan = void (*)(const char*, std::size_t, bool, ByteMasks*);

// The fastest scan this processor runs, chosen once.
WindowScan ChosenScan()
{
#if defined(QUILLMOOR_SCAN_AVX2)
    if (__builtin_cpu_supports("avx2"))
        return ScanAvx2;
#endif
#if defined(__SSE2__)
    return ScanSse2;
#else
    return ScanBytes;
#endif
}

const WindowScan kScan = ChosenScan();

} // namespace

void ScanWindows(
    const char* bytes, std::size_t available, bool lfEndsLine, std::span<ByteMasks> out)
{
    // The windows whose reach lies inside the bytes are scanned in place; the last ones are
    // copied into zeroed room first, so that nothing past the bytes is read. A zero byte is
    // neither a line end nor any byte a probe looks for.
    const std::size_t inPlace
        = std::min(out.size(), available >= kReach ? (available - kReach) / kWindow + 1 : 0);
    kScan(bytes, inPlace, lfEndsLine, out.data());
    for (std::size_t window = inPlace; window < out.size(); ++window) {
        alignas(32) char tail[kReach] = {};
        const std::size_t start = window * kWindow;
        if (start < available)
            std::memcpy(tail, bytes + start, std::min(available - start, kReach));
        kScan(tail, 1, lfEndsLine, &out[window]);
    }
}

ByteMasks ScanWindowByteByByte(const char* bytes, std::size_t available, bool lfEndsLine)
{
    char room[kReach] = {};
    std::memcpy(room, bytes, std::min(available, kReach));
    ByteMasks masks;
    ScanBytes(room, 1, lfEndsLine, &masks);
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
