// SPDX-License-Identifier: ISC
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>

namespace quillmoor {

// Appends an 8-bit text as a JSON string: each byte is the code point of the same value
// (Latin-1), written as UTF-8 and escaped as JSON requires.
void AppendJsonString(std::string& out, std::string_view latin1);

// Writes an 8-bit text as a JSON string to a stream in pieces, so that a large text (the
// hexdump of a night's frames) is never held twice.
void WriteJsonString(std::ostream& out, std::string_view latin1);

// Appends a double as the shortest JSON number that reads back as the same value. The stores
// never hold NaN or infinity; should one appear it is written as 0 to keep the JSON valid.
void AppendJsonNumber(std::string& out, double value);

// Converts an 8-bit (Latin-1) text to UTF-8.
std::string Latin1ToUtf8(std::string_view latin1);

} // namespace quillmoor
