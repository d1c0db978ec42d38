// SPDX-License-Identifier: ISC
#include "cli/json.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ostream>

namespace quillmoor::cli {

namespace {
bool NeedsNoEscape(unsigned char byte)
{
    return byte >= 0x20 && byte < 0x80 && byte != '"' && byte != '\\';
}

void AppendUtf8(std::string& out, unsigned char byte)
{
    if (byte < 0x80) {
        out.push_back(static_cast<char>(byte));
    } else {
        out.push_back(static_cast<char>(0xC0 | (byte >> 6)));
        out.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
    }
}

// Whether any of eight bytes needs an escape: a control character, a byte of 0x80 or more,
// a quote or a backslash.
bool AnyNeedsEscape(std::uint64_t word)
{
    constexpr std::uint64_t kOnes = 0x0101010101010101;
    constexpr std::uint64_t kHighBits = 0x8080808080808080;
    const auto hasZeroByte = [](std::uint64_t v) { return (v - kOnes) & ~v & kHighBits; };
    const std::uint64_t below0x20 = (word - kOnes * 0x20) & ~word & kHighBits;
    return (below0x20 | (word & kHighBits) | hasZeroByte(word ^ (kOnes * '"'))
               | hasZeroByte(word ^ (kOnes * '\\')))
        != 0;
}

// The end of the run of bytes from `from` that need no escape.
std::size_t PlainRunEnd(std::string_view text, std::size_t from)
{
    std::size_t run = from;
    // Eight bytes at a time while none of them needs an escape; the last word is left to
    // the byte-by-byte look.
    for (std::uint64_t word; run + 8 <= text.size(); run += 8) {
        std::memcpy(&word, text.data() + run, 8);
        if (AnyNeedsEscape(word))
            break;
    }
    while (run < text.size() && NeedsNoEscape(static_cast<unsigned char>(text[run])))
        ++run;
    return run;
}

} // namespace

void AppendJsonString(std::string& out, std::string_view latin1)
{
    static constexpr char kHex[] = "0123456789abcdef";
    out.push_back('"');
    for (std::size_t i = 0; i < latin1.size(); ++i) {
        // Copy a run of characters that need no escape in one go.
        const std::size_t run = PlainRunEnd(latin1, i);
        if (run > i) {
            out.append(latin1.substr(i, run - i));
            i = run;
            if (i == latin1.size())
                break;
        }
        const auto byte = static_cast<unsigned char>(latin1[i]);
        switch (byte) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        default:
            if (byte < 0x20) {
                out += "\\u00";
                out.push_back(kHex[byte >> 4]);
                out.push_back(kHex[byte & 0xF]);
            } else {
                AppendUtf8(out, byte);
            }
        }
    }
    out.push_back('"');
}

void WriteJsonString(std::ostream& out, std::string_view latin1)
{
    constexpr std::size_t kPiece = 1 << 16;
    std::string buffer;
    buffer.reserve(kPiece * 2 + 16);
    AppendJsonString(buffer, latin1.substr(0, kPiece));
    buffer.pop_back(); // the closing quote comes after the last piece
    for (std::size_t at = kPiece; at < latin1.size(); at += kPiece) {
        out.write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        buffer.clear();
        AppendJsonString(buffer, latin1.substr(at, kPiece));
        buffer.erase(0, 1); // the opening quote came with the first piece
        buffer.pop_back();
    }
    buffer.push_back('"');
    out.write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
}

void AppendJsonNumber(std::string& out, double value)
{
    if (!std::isfinite(value))
        value = 0;
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

std::string Latin1ToUtf8(std::string_view latin1)
{
    std::string out;
    out.reserve(latin1.size());
    for (const char c : latin1)
        AppendUtf8(out, static_cast<unsigned char>(c));
    return out;
}

} // namespace quillmoor::cli
