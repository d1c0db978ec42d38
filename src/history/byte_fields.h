// SPDX-License-Identifier: ISC
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quillmoor::history {

// Big-endian whole numbers and length-prefixed bytes, as PostgreSQL's binary formats, the
// outbox's records and the cached blocks of a channel hold them.
inline void PutU32(std::string& out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out += static_cast<char>((value >> shift) & 0xFF);
}

inline bool GetU32(std::string_view& in, std::uint32_t& value)
{
    if (in.size() < 4)
        return false;
    value = 0;
    for (int i = 0; i < 4; ++i)
        value = (value << 8) | static_cast<unsigned char>(in[static_cast<std::size_t>(i)]);
    in.remove_prefix(4);
    return true;
}

// Bytes after their length as a PutU32.
inline void PutSized(std::string& out, std::string_view bytes)
{
    PutU32(out, static_cast<std::uint32_t>(bytes.size()));
    out += bytes;
}

inline bool GetSized(std::string_view& in, std::string_view& bytes)
{
    std::uint32_t size = 0;
    if (!GetU32(in, size) || in.size() < size)
        return false;
    bytes = in.substr(0, size);
    in.remove_prefix(size);
    return true;
}

} // namespace quillmoor::history
