// SPDX-License-Identifier: ISC
#include "ingest/line_fields.h"

#include "base/byte_buffer.h"
#include "base/numbers.h"
#include "base/text.h"

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quillmoor::ingest {
namespace {

// The bytes that can stand inside a number as LeadingNumber or CHexNumber read it (digits, hex
// digits, exponent markers, "&H", "0x", signs, the point, and the blanks they skip). A reading
// stops at the latest at the first other byte, so what follows that byte never matters.
constexpr std::array<bool, 256> kNumberBytes = [] {
    std::array<bool, 256> bytes {};
    for (const unsigned char c : std::string_view("0123456789abcdefABCDEFxXhH&+-. \t\n"))
        bytes[c] = true;
    return bytes;
}();

// With `pointCommas` a comma counts as the point it is read as.
std::size_t FirstNonNumberByte(std::string_view text, bool pointCommas)
{
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        if (!kNumberBytes[static_cast<unsigned char>(c)] && !(pointCommas && c == ','))
            return at;
    }
    return std::string_view::npos;
}

// Reads the sixteen " hh" fields of a full hex dump line, 48 bytes from `fields`, into
// `bytes`; false when a field is not a blank and two hex digits of either case.
bool ReadSixteenFields(const char* fields, std::uint8_t* bytes)
{
#if defined(__SSE2__)
    // Every byte is read as a digit at once; the blanks and digits must stand where a field
    // has them, and each field's value is then its two digit values.
    constexpr std::uint64_t kBlanks = [] {
        std::uint64_t blanks = 0;
        for (int k = 0; k < 16; ++k)
            blanks |= std::uint64_t {1} << (3 * k);
        return blanks;
    }();
    constexpr std::uint64_t kDigits = kBlanks << 1 | kBlanks << 2;
    alignas(16) std::uint8_t values[64];
    std::uint64_t blankMask = 0;
    std::uint64_t digitMask = 0;
    for (int piece = 0; piece < 3; ++piece) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(fields + 16 * piece));
        const __m128i decimal = _mm_sub_epi8(v, _mm_set1_epi8('0'));
        const __m128i isDecimal = _mm_cmpeq_epi8(_mm_min_epu8(decimal, _mm_set1_epi8(9)), decimal);
        const __m128i letter
            = _mm_sub_epi8(_mm_or_si128(v, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
        const __m128i isLetter = _mm_cmpeq_epi8(_mm_min_epu8(letter, _mm_set1_epi8(5)), letter);
        const __m128i value = _mm_or_si128(_mm_and_si128(decimal, isDecimal),
            _mm_and_si128(_mm_add_epi8(letter, _mm_set1_epi8(10)), isLetter));
        _mm_store_si128(reinterpret_cast<__m128i*>(values + 16 * piece), value);
        digitMask |= std::uint64_t {static_cast<std::uint16_t>(
                         _mm_movemask_epi8(_mm_or_si128(isDecimal, isLetter)))}
            << (16 * piece);
        blankMask |= std::uint64_t {static_cast<std::uint16_t>(
                         _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(' '))))}
            << (16 * piece);
    }
    if ((blankMask & kBlanks) != kBlanks || (digitMask & kDigits) != kDigits)
        return false;
    for (int k = 0; k < 16; ++k)
        bytes[k] = static_cast<std::uint8_t>(values[3 * k + 1] << 4 | values[3 * k + 2]);
    return true;
#else
    int invalid = 0;
    bool blanks = true;
    for (std::size_t k = 0; k < 16; ++k) {
        const char* field = fields + 3 * k;
        const int first = base::HexDigitValue(field[1]);
        const int second = base::HexDigitValue(field[2]);
        invalid |= first | second;
        blanks &= field[0] == ' ';
        bytes[k] = static_cast<std::uint8_t>(first * 16 + second);
    }
    return invalid >= 0 && blanks;
#endif
}

} // namespace

// The text a number is read from: `text` with every occurrence of `key` removed, from its
// start up to the first byte that ends any number reading, spaces trimmed; with `pointCommas`
// its commas are points. Only those first bytes are looked at, however long the text, and
// nothing is copied unless the key or a comma stands among them.
//
// Every key ends in "=", which ends any number reading, so an occurrence of the key matters
// only where it straddles the end of the number run: it then begins exactly as many bytes
// before that end as the key has number bytes before its first other byte.
std::string_view NumberText(
    std::string_view text, std::string_view key, bool pointCommas, std::string& scratch)
{
    const std::size_t keyRun
        = key.empty() ? std::string_view::npos : FirstNonNumberByte(key, false);
    scratch.clear();
    bool pieced = false;
    for (;;) {
        const std::size_t end = std::min(text.size(), FirstNonNumberByte(text, pointCommas));
        if (keyRun != std::string_view::npos && end < text.size() && end >= keyRun
            && text.compare(end - keyRun, key.size(), key) == 0) {
            // The run goes on after the key. Blanks before it are skipped by every reading.
            const std::string_view before = text.substr(0, end - keyRun);
            if (pieced || before.find_first_not_of(' ') != std::string_view::npos) {
                scratch.append(before);
                pieced = true;
            }
            text.remove_prefix(end - keyRun + key.size());
            continue;
        }
        const std::string_view run = text.substr(0, end);
        if (!pieced && !(pointCommas && run.find(',') != std::string_view::npos))
            return base::TrimSpaces(run);
        scratch.append(run);
        if (pointCommas)
            std::replace(scratch.begin(), scratch.end(), ',', '.');
        return base::TrimSpaces(scratch);
    }
}

// Turns the commas of a text into points; commas are few, so they are looked for, not every
// byte compared.
void PointCommas(char* text, std::size_t size)
{
    char* const end = text + size;
    for (char* at = text; at < end; ++at) {
        at = static_cast<char*>(std::memchr(at, ',', static_cast<std::size_t>(end - at)));
        if (!at)
            break;
        *at = '.';
    }
}

// The raw number of a key line. Besides the plain numbers the receiver prints many fields
// in C hexadecimal form ("0x0a", "0xffffffe5" for a negative byte), which are read as
// 32-bit two's-complement numbers; everything else is read as a leading number.
std::optional<double> RawKeyValue(std::string_view rest)
{
    bool failed = false;
    if (std::optional<double> hex = base::CHexNumber(rest, failed))
        return hex;
    if (failed)
        return std::nullopt;
    return base::LeadingNumber(rest);
}

std::optional<double> PlainKeyValue(std::string_view rest, bool pointCommas, std::string& scratch)
{
    // Blanks, then the number alone up to the end: nothing else could join its reading.
    const char* at = rest.data();
    const char* const end = at + rest.size();
    while (at < end && *at == ' ')
        ++at;
    if (end - at > 2 && at[0] == '0' && (at[1] | 0x20) == 'x' && end - at <= 10) {
        // "0x" and up to eight hexadecimal digits: a 32-bit two's-complement number.
        std::uint32_t value = 0;
        const char* digit = at + 2;
        for (int v; digit < end && (v = base::HexDigitValue(*digit)) >= 0; ++digit)
            value = value << 4 | static_cast<std::uint32_t>(v);
        if (digit == end)
            return static_cast<double>(static_cast<std::int32_t>(value));
    } else {
        // A decimal integer of up to fifteen digits, which a double holds exactly.
        const bool negative = at < end && *at == '-';
        const char* digit = at + (negative ? 1 : 0);
        if (digit < end && end - digit <= 15) {
            std::int64_t value = 0;
            for (; digit < end && *digit >= '0' && *digit <= '9'; ++digit)
                value = value * 10 + (*digit - '0');
            if (digit == end)
                return value == 0 ? 0.0 : static_cast<double>(negative ? -value : value);
        }
    }
    return RawKeyValue(NumberText(rest, {}, pointCommas, scratch));
}

bool ReadHexPairsLine(std::string_view line, FrameBuffer& frameBuffer)
{
    // The receiver's own form, "0010: 08 c0 ... 2c ": a four-digit offset and a colon, then
    // two-digit fields one blank apart. Anything else is left to the general reading, which
    // gives the same bytes for this form.
    const std::size_t size = line.size();
    if (size < 5 || line[4] != ':' || (size > 5 && line[5] != ' '))
        return false;
    const int high = base::HexDigitValue(line[2]);
    const int low = base::HexDigitValue(line[3]);
    if (high < 0 || low < 0)
        return false;
    const std::size_t offset = static_cast<std::size_t>(high * 16 + low);
    std::array<std::uint8_t, 16> bytes {};
    // A full line of sixteen fields, the usual case, in one straight run.
    if (size >= 53 && (size == 53 || line[53] == ' ')) {
        if (ReadSixteenFields(line.data() + 5, bytes.data())) {
            std::copy_n(
                bytes.begin(), 16, frameBuffer.begin() + static_cast<std::ptrdiff_t>(offset));
            return true;
        }
        bytes = {};
    }
    std::size_t count = 0;
    for (std::size_t at = 5; count < 16 && at < size; ++count) {
        ++at; // the blank before the field
        if (at == size) {
            bytes[count++] = 0; // an empty last field reads as 0
            break;
        }
        const int first = base::HexDigitValue(line[at]);
        const int second = at + 1 < size ? base::HexDigitValue(line[at + 1]) : -1;
        if ((first | second) < 0 || (at + 2 < size && line[at + 2] != ' '))
            return false;
        bytes[count] = static_cast<std::uint8_t>(first * 16 + second);
        at += 2;
    }
    // Offsets 0x00..0xFF plus 16 always lie inside the buffer.
    std::copy_n(bytes.begin(), count, frameBuffer.begin() + static_cast<std::ptrdiff_t>(offset));
    return true;
}

void ReadHexDumpLine(std::string_view line, FrameBuffer& frameBuffer)
{
    const std::size_t firstBlank = line.find(' ');
    std::string offsetText(line.substr(0, firstBlank));
    std::erase(offsetText, ':');
    const std::int64_t offset = base::HexTextValue(offsetText);
    std::string_view rest
        = firstBlank == std::string_view::npos ? std::string_view() : line.substr(firstBlank);
    for (int k = 0; k < 16 && !rest.empty(); ++k) {
        rest.remove_prefix(1); // the blank before field k + 1
        const std::size_t blank = rest.find(' ');
        const std::string_view field = rest.substr(0, blank);
        rest = blank == std::string_view::npos ? std::string_view() : rest.substr(blank);
        const std::int32_t value = base::HexTextValue(field);
        const std::int64_t index = offset + k;
        if (value >= 0 && value <= 255 && index >= 0
            && index < static_cast<std::int64_t>(frameBuffer.size()))
            frameBuffer[static_cast<std::size_t>(index)] = static_cast<std::uint8_t>(value);
    }
}

MessageBuilder::MessageBuilder(std::string& message, bool pointCommas, std::size_t most)
    : message_(message)
    , pointCommas_(pointCommas)
{
    message_.clear();
    message_.reserve(most);
    base::AdviseHugePages(message_.data(), message_.capacity());
}

void MessageBuilder::Add(std::string_view segment)
{
    if (!started_) {
        const std::size_t first = segment.find_first_not_of(' ');
        if (first == std::string_view::npos)
            return;
        segment.remove_prefix(first);
        started_ = true;
    }
    // Quotes are dropped as they come; the trailing blanks are those after the last byte
    // that is no blank, quotes included, so the end is remembered as the text grows.
    const std::size_t lastNonBlank = segment.find_last_not_of(' ');
    for (std::size_t at = 0; at < segment.size();) {
        const void* quote = std::memchr(segment.data() + at, '"', segment.size() - at);
        const std::size_t end = quote
            ? static_cast<std::size_t>(static_cast<const char*>(quote) - segment.data())
            : segment.size();
        const std::size_t before = message_.size();
        message_.append(segment.substr(at, end - at));
        if (pointCommas_)
            PointCommas(message_.data() + before, message_.size() - before);
        at = quote ? end + 1 : end;
    }
    if (lastNonBlank != std::string_view::npos)
        keptSize_ = message_.size() - (segment.size() - 1 - lastNonBlank);
}

} // namespace quillmoor::ingest
