// SPDX-License-Identifier: ISC
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillmoor::history {

// A column of doubles, packed: two bits per value say how it is held (a zero takes nothing, a
// whole number a zig-zag varint, a value a float holds exactly four bytes, anything else
// eight), then the values. Telemetry is mostly counts and small numbers, so a column takes a
// fraction of 8 bytes a value and reads back bit for bit.
std::string EncodeValues(std::span<const double> values);
// Decodes `count` values; false when the text is not such a column (values then undefined).
bool DecodeValues(std::string_view encoded, std::size_t count, std::vector<double>& values);

// Whole numbers as zig-zag deltas from the one before (times in milliseconds).
std::string EncodeDeltas(std::span<const std::int64_t> numbers);
bool DecodeDeltas(std::string_view encoded, std::size_t count, std::vector<std::int64_t>& numbers);

// Texts, each after its length as a varint.
std::string EncodeTexts(std::span<const std::string> texts);
bool DecodeTexts(std::string_view encoded, std::size_t count, std::vector<std::string>& texts);

} // namespace quillmoor::history
