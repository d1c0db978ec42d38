// SPDX-License-Identifier: ISC
#include "present/hexdump_text.h"

#include "base/text.h"

namespace quillmoor::present {

void AppendHexdumpLine(std::string& text, std::span<const std::uint8_t> frame)
{
    const std::size_t start = text.size();
    text.resize(start + frame.size() * 3 + 2);
    char* out = text.data() + start;
    for (const std::uint8_t byte : frame) {
        out[0] = base::kUpperHexDigits[byte >> 4];
        out[1] = base::kUpperHexDigits[byte & 0xF];
        out[2] = ' ';
        out += 3;
    }
    out[0] = '\r';
    out[1] = '\n';
}

std::string HexdumpText(const model::CaptureList& captures, std::size_t first)
{
    std::size_t size = 0;
    for (std::size_t i = first; i < captures.size(); ++i)
        size += captures.Bytes(i).size() * 3 + 2;
    std::string text;
    text.reserve(size);
    for (std::size_t i = first; i < captures.size(); ++i)
        AppendHexdumpLine(text, captures.Bytes(i));
    return text;
}

} // namespace quillmoor::present
