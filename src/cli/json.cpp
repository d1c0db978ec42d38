// SPDX-License-Identifier: ISC
#include "cli/json.h"

#include <charconv>
#include <cmath>
#include <ostream>

namespace quillmoor {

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
} // namespace

void AppendJsonString(std::string& out, std::string_view latin1)
{
    static constexpr char kHex[] = "0123456789abcdef";
    out.push_back('"');
    for (std::size_t i = 0; i < latin1.size(); ++i) {
        // Copy a run of characters that need no escape in one go.
        std::size_t run = i;
        while (run < latin1.size() && NeedsNoEscape(static_cast<unsigned char>(latin1[run])))
            ++run;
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

} // namespace quillmoor
