// SPDX-License-Identifier: ISC
#include "export/frame_export.h"

#include "base/files.h"
#include "base/numbers.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace quillmoor::exports {
namespace {

constexpr std::string_view kLineEnd = "\r\n";

// The byte that the pair at 0-based `offset` of a line spells: "&H" and the two characters
// read as a leading number, so blanks inside the pair are skipped, digits of either case
// count up to the first other character, and a pair without a digit gives 0.
constexpr std::array<std::int8_t, 256> MakeHexDigits()
{
    std::array<std::int8_t, 256> digits {};
    for (int c = 0; c < 256; ++c)
        digits[static_cast<std::size_t>(c)] = -1;
    for (int c = '0'; c <= '9'; ++c)
        digits[static_cast<std::size_t>(c)] = static_cast<std::int8_t>(c - '0');
    for (int c = 'A'; c <= 'F'; ++c) {
        digits[static_cast<std::size_t>(c)] = static_cast<std::int8_t>(c - 'A' + 10);
        digits[static_cast<std::size_t>(c - 'A' + 'a')] = static_cast<std::int8_t>(c - 'A' + 10);
    }
    return digits;
}
constexpr std::array<std::int8_t, 256> kHexDigits = MakeHexDigits();

int PlainHexDigit(char c)
{
    return kHexDigits[static_cast<std::uint8_t>(c)];
}

std::uint8_t PairValue(std::string_view line, std::size_t offset, std::string& scratch)
{
    // Two digits, as the parser writes every pair, read the same without the general reader.
    if (offset + 1 < line.size()) {
        const int high = PlainHexDigit(line[offset]);
        const int low = PlainHexDigit(line[offset + 1]);
        if (high >= 0 && low >= 0)
            return static_cast<std::uint8_t>(high << 4 | low);
    }
    scratch.assign("&H");
    if (offset < line.size())
        scratch.append(line.substr(offset, 2));
    return static_cast<std::uint8_t>(base::LeadingNumber(scratch).value_or(0));
}

// One 218-byte record per line that ends with CR LF; the text after the last CR LF is not
// a complete line and gives no record.
std::string FrameRecords(std::string_view hexdump)
{
    std::string records;
    ForEachFrameRecord(hexdump, [&](std::string_view record) { records += record; });
    return records;
}

// The number the label shows: the CR LF pairs minus one, and -2 for an empty text, which
// splits into no pieces at all.
std::int64_t FrameLabelNumber(std::string_view hexdump)
{
    if (hexdump.empty())
        return -2;
    std::int64_t lineEnds = 0;
    for (std::size_t at = hexdump.find(kLineEnd); at != std::string_view::npos;
         at = hexdump.find(kLineEnd, at + kLineEnd.size()))
        ++lineEnds;
    return lineEnds - 1;
}

} // namespace

void ForEachFrameRecord(
    std::string_view hexdump, const std::function<void(std::string_view)>& record)
{
    std::string bytes(kFrameRecordSize, '\0');
    std::string scratch;
    for (std::size_t start = 0;;) {
        const std::size_t end = hexdump.find(kLineEnd, start);
        if (end == std::string_view::npos)
            return;
        const std::string_view line = hexdump.substr(start, end - start);
        for (std::size_t k = 0; k < kFrameRecordSize; ++k)
            bytes[k] = static_cast<char>(PairValue(line, 3 * k, scratch));
        record(bytes);
        start = end + kLineEnd.size();
    }
}

bool SaveHexdump(std::string_view hexdump, const std::string& folder, std::string* error)
{
    std::string content(hexdump);
    content += kLineEnd;
    return base::WriteFileReplacing(ExportFilePath(folder, kHexdumpFileName), content, error);
}

std::optional<std::int64_t> SaveFrameBinary(
    std::string_view hexdump, const std::string& folder, std::string* error)
{
    if (!base::WriteFileReplacing(
            ExportFilePath(folder, kBinaryFileName), FrameRecords(hexdump), error))
        return std::nullopt;
    return FrameLabelNumber(hexdump);
}

std::string ExportFilePath(const std::string& folder, std::string_view name)
{
    return (std::filesystem::path(folder) / name).string();
}

} // namespace quillmoor::exports
