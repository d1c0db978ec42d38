// SPDX-License-Identifier: ISC
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillmoor::ingest {

// The fields of receiver log lines: numbers, messages and hex dumps, read in place without
// building strings wherever the line allows it.

// The frame buffer the hex dump lines fill, as large as the longest frame plus a line.
using FrameBuffer = std::array<std::uint8_t, 513>;

// The text a number is read from: `text` with every occurrence of `key` removed, from its
// start up to the first byte that ends any number reading, spaces trimmed; with `pointCommas`
// its commas are points. `scratch` holds the text when it had to be pieced together.
std::string_view NumberText(
    std::string_view text, std::string_view key, bool pointCommas, std::string& scratch);

// Turns the commas of a text into points.
void PointCommas(char* text, std::size_t size);

// The raw number of a key line. Besides the plain numbers the receiver prints many fields
// in C hexadecimal form ("0x0a", "0xffffffe5" for a negative byte), which are read as
// 32-bit two's-complement numbers; everything else is read as a leading number.
std::optional<double> RawKeyValue(std::string_view rest);

// The raw number of a plain key line's value, `rest` being the line after its only "=":
// RawKeyValue(NumberText(rest, {}, pointCommas, scratch)), with the receiver's usual values
// (a decimal integer, a C hexadecimal number) read straight from the bytes.
std::optional<double> PlainKeyValue(std::string_view rest, bool pointCommas, std::string& scratch);

// The receiver's usual hex dump line, "0010: 08 c0 ... 2c ", read directly into the frame
// buffer; false when the line has another form, which ReadHexDumpLine then reads.
bool ReadHexPairsLine(std::string_view line, FrameBuffer& frameBuffer);
// Any other line that begins with "00": an offset, then up to sixteen blank-separated fields.
void ReadHexDumpLine(std::string_view line, FrameBuffer& frameBuffer);

// Builds a message line's text: the line without its key, spaces trimmed at both ends, then
// without double quotes, and with decimal commas as points on an Eb/N0 line. The line is
// handed over in segments (the parts between the keys), each copied once, so a message as
// long as a giant line costs one pass.
class MessageBuilder {
public:
    MessageBuilder(std::string& message, bool pointCommas, std::size_t most);

    void Add(std::string_view segment);
    void Finish() { message_.resize(keptSize_); }

private:
    std::string& message_;
    bool pointCommas_;
    bool started_ = false;
    std::size_t keptSize_ = 0;
};

} // namespace quillmoor::ingest
