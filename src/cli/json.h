// SPDX-License-Identifier: ISC
#pragma once

#include "model/catalogue.h"
#include "model/record_store.h"

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

namespace quillmoor::cli {

// Appends an 8-bit text as a JSON string: each byte is the code point of the same value
// (Latin-1), written as UTF-8 and escaped as JSON requires.
void AppendJsonString(std::string& out, std::string_view latin1);

// Writes an 8-bit text as a JSON string to a stream in pieces, so that a large text (the
// hexdump of a night's frames) is never held twice.
void WriteJsonString(std::ostream& out, std::string_view latin1);

// Appends a double as the shortest JSON number that reads back as the same value. The stores
// never hold NaN or infinity; should one appear it is written as 0 to keep the JSON valid.
void AppendJsonNumber(std::string& out, double value);

// Appends the JSON line (with its LF) of one stored record as `dump` writes it: store name,
// index, time stamp and the values of the store's channels [firstChannel, endChannel).
void AppendRecordJson(std::string& line, std::string_view store, std::uint64_t index,
    const model::TelemetryRecord& record, int firstChannel, int endChannel);
void AppendRecordJson(std::string& line, std::uint64_t index, const model::EbN0Record& record);

// Appends one CSV text field (RFC 4180), quoted where needed, with a leading apostrophe where
// a spreadsheet would run it as a formula.
void AppendCsvField(std::string& row, std::string_view text);
// A channel's CSV column title: "caption (unit)", or the caption alone, in UTF-8.
std::string CsvColumnTitle(const model::Channel& channel);

// Converts an 8-bit (Latin-1) text to UTF-8.
std::string Latin1ToUtf8(std::string_view latin1);

} // namespace quillmoor::cli
