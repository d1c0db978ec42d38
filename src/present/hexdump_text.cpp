// SPDX-License-Identifier: ISC
#include "present/hexdump_text.h"

#include "base/text.h"

#include <array>
#include <cstring>

namespace quillmoor::present {

namespace {

// "XX " of every byte value, in the first three bytes of four, so that a byte is written with
// one store.
constexpr std::array<std::array<char, 4>, 256> kHexTriples = [] {
    std::array<std::array<char, 4>, 256> triples {};
    for (std::size_t byte = 0; byte < 256; ++byte)
        triples[byte]
            = {base::kUpperHexDigits[byte >> 4], base::kUpperHexDigits[byte & 0xF], ' ', ' '};
    return triples;
}();

} // namespace

void AppendHexdumpLine(std::string& text, std::span<const std::uint8_t> frame)
{
    const std::size_t start = text.size();
    text.resize(start + frame.size() * 3 + 2);
    char* out = text.data() + start;
    // Each store writes one byte past its triple, which the next triple or the line end then
    // overwrites.
    for (const std::uint8_t byte : frame) {
        std::memcpy(out, kHexTriples[byte].data(), 4);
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
