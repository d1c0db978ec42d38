// SPDX-License-Identifier: ISC
#include "history/value_codec.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace quillmoor::history {
namespace {

// These are the two bits stored per value. The decoder reads any tag other than 0, 1 or 2 as eight
// bytes.
enum Tag : unsigned { kZero = 0, kWhole = 1, kFloat = 2, kDouble = 3 };

// Little-endian base 128: seven bits a byte, low group first, high bit set while more follow. For
// example, 300 is written as 0xAC 0x02.
void PutVarint(std::string& out, std::uint64_t value)
{
    while (value >= 0x80) {
        out.push_back(static_cast<char>((value & 0x7F) | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<char>(value));
}

// At most ten bytes are read (shifts 0 to 63). The result is false when the text ends, or the
// tenth byte still says more follow. On return `at` is past the last byte read.
bool GetVarint(std::string_view text, std::size_t& at, std::uint64_t& value)
{
    value = 0;
    for (int shift = 0; shift < 64 && at < text.size(); shift += 7) {
        const auto byte = static_cast<unsigned char>(text[at++]);
        value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
        if (!(byte & 0x80))
            return true;
    }
    return false;
}

// Interleaves signs so small magnitudes give short varints: 0, -1, 1, -2 become 0, 1, 2, 3, and -3
// becomes 5.
std::uint64_t ZigZag(std::int64_t value)
{
    return (static_cast<std::uint64_t>(value) << 1) ^ static_cast<std::uint64_t>(value >> 63);
}

std::int64_t UnZigZag(std::uint64_t value)
{
    // Inverts ZigZag: 5 gives 2 ^ -1, which is -3.
    return static_cast<std::int64_t>(value >> 1) ^ -static_cast<std::int64_t>(value & 1);
}

// Whole numbers within this range are exact doubles and short varints.
constexpr double kWholeLimit = 9007199254740992.0; // 2^53

Tag TagOf(double value)
{
    // Negative zero is not kZero, so its sign survives; it goes on to kFloat, which holds it
    // exactly. NaN fails every equality, so it reaches kDouble with its bits kept. Infinities pass
    // the float test. For example, 0.5 becomes kFloat and 0.1 becomes kDouble.
    if (value == 0 && !std::signbit(value))
        return kZero;
    if (std::isfinite(value) && value != 0 && value == std::trunc(value)
        && std::fabs(value) < kWholeLimit)
        return kWhole;
    if (!std::isnan(value) && static_cast<double>(static_cast<float>(value)) == value)
        return kFloat;
    return kDouble;
}

} // namespace

std::string EncodeValues(std::span<const double> values)
{
    // Written through a pointer into room for the longest column (ten bytes a value at most),
    // then cut to size: a column of thousands is encoded without a check per byte.
    const std::size_t tags = (values.size() + 3) / 4;
    // Zero-filled, so tag bits can be ORed into the leading tag bytes. A zig-zagged whole number
    // below 2^53 fits a varint of eight bytes, so ten a value is never exceeded.
    std::string out(tags + values.size() * 10, '\0');
    auto* const begin = reinterpret_cast<unsigned char*>(out.data());
    unsigned char* at = begin + tags;
    for (std::size_t i = 0; i < values.size(); ++i) {
        const double value = values[i];
        const Tag tag = TagOf(value);
        // Value i's tag sits in byte i/4 at bits 2*(i%4); for example, value 5 uses bits 2 and 3
        // of byte 1.
        begin[i / 4] = static_cast<unsigned char>(begin[i / 4] | (tag << (2 * (i % 4))));
        switch (tag) {
        case kZero:
            break;
        case kWhole: {
            // Exact, since kWhole admits only integral values below 2^53 in magnitude.
            std::uint64_t raw = ZigZag(static_cast<std::int64_t>(value));
            while (raw >= 0x80) {
                *at++ = static_cast<unsigned char>((raw & 0x7F) | 0x80);
                raw >>= 7;
            }
            *at++ = static_cast<unsigned char>(raw);
            break;
        }
        case kFloat: {
            // Bytes are written low first whatever the host's order, and the decoder reads them
            // the same way.
            const auto bits = std::bit_cast<std::uint32_t>(static_cast<float>(value));
            for (int b = 0; b < 4; ++b)
                *at++ = static_cast<unsigned char>(bits >> (8 * b));
            break;
        }
        case kDouble: {
            const auto bits = std::bit_cast<std::uint64_t>(value);
            for (int b = 0; b < 8; ++b)
                *at++ = static_cast<unsigned char>(bits >> (8 * b));
            break;
        }
        }
    }
    out.resize(static_cast<std::size_t>(at - begin));
    return out;
}

bool DecodeValues(std::string_view encoded, std::size_t count, std::vector<double>& values)
{
    values.resize(count);
    // The values begin after one tag byte per four values. A text shorter than the tags cannot be
    // a column of `count` values.
    std::size_t at = (count + 3) / 4;
    if (encoded.size() < at)
        return false;
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned tag = (static_cast<unsigned char>(encoded[i / 4]) >> (2 * (i % 4))) & 3;
        switch (tag) {
        case kZero:
            values[i] = 0;
            break;
        case kWhole: {
            std::uint64_t raw = 0;
            if (!GetVarint(encoded, at, raw))
                return false;
            values[i] = static_cast<double>(UnZigZag(raw));
            break;
        }
        case kFloat: {
            // `at` never passes the text's size, since GetVarint stops at the end and the fixed
            // reads are checked first, so this subtraction cannot wrap.
            if (encoded.size() - at < 4)
                return false;
            std::uint32_t bits = 0;
            for (int b = 0; b < 4; ++b)
                bits |= static_cast<std::uint32_t>(static_cast<unsigned char>(encoded[at + b]))
                    << (8 * b);
            at += 4;
            values[i] = static_cast<double>(std::bit_cast<float>(bits));
            break;
        }
        default: {
            if (encoded.size() - at < 8)
                return false;
            std::uint64_t bits = 0;
            for (int b = 0; b < 8; ++b)
                bits |= static_cast<std::uint64_t>(static_cast<unsigned char>(encoded[at + b]))
                    << (8 * b);
            at += 8;
            values[i] = std::bit_cast<double>(bits);
            break;
        }
        }
    }
    // Trailing bytes mean `count` does not match the column, so they fail the decode.
    return at == encoded.size();
}

std::string EncodeDeltas(std::span<const std::int64_t> numbers)
{
    std::string out;
    out.reserve(numbers.size() * 2);
    std::int64_t before = 0;
    for (const std::int64_t number : numbers) {
        // The difference is taken in unsigned arithmetic, so it wraps instead of overflowing. For
        // example, 1000, 1005, 1003 give deltas 1000, 5, -2, which are written as 2000, 10, 3.
        PutVarint(out,
            ZigZag(static_cast<std::int64_t>(
                static_cast<std::uint64_t>(number) - static_cast<std::uint64_t>(before))));
        before = number;
    }
    return out;
}

bool DecodeDeltas(std::string_view encoded, std::size_t count, std::vector<std::int64_t>& numbers)
{
    numbers.resize(count);
    std::size_t at = 0;
    std::uint64_t before = 0;
    for (std::size_t i = 0; i < count; ++i) {
        std::uint64_t raw = 0;
        if (!GetVarint(encoded, at, raw))
            return false;
        // The sum is kept unsigned, so it wraps exactly as the encoder's differences did and gives
        // back the original numbers.
        before += static_cast<std::uint64_t>(UnZigZag(raw));
        numbers[i] = static_cast<std::int64_t>(before);
    }
    return at == encoded.size();
}

std::string EncodeTexts(std::span<const std::string> texts)
{
    std::string out;
    for (const std::string& text : texts) {
        PutVarint(out, text.size());
        out += text;
    }
    return out;
}

bool DecodeTexts(std::string_view encoded, std::size_t count, std::vector<std::string>& texts)
{
    texts.resize(count);
    std::size_t at = 0;
    for (std::size_t i = 0; i < count; ++i) {
        std::uint64_t size = 0;
        // The length is checked against what is left before substr, so an overlong length fails
        // instead of being cut short.
        if (!GetVarint(encoded, at, size) || encoded.size() - at < size)
            return false;
        texts[i].assign(encoded.substr(at, size));
        at += size;
    }
    return at == encoded.size();
}

} // namespace quillmoor::history
