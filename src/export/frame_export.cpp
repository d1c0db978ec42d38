// SPDX-License-Identifier: ISC
#include "export/frame_export.h"

#include "base/files.h"
#include "base/numbers.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace quillmoor {
namespace {

constexpr std::string_view kLineEnd = "\r\n";

// The byte that the pair at 0-based `offset` of a line spells: "&H" and the two characters
// read as a leading number, so blanks inside the pair are skipped, digits of either case
// count up to the first other character, and a pair without a digit gives 0.
std::uint8_t PairValue(std::string_view line, std::size_t offset, std::string& scratch)
{
    scratch.assign("&H");
    if (offset < line.size())
        scratch.append(line.substr(offset, 2));
    return static_cast<std::uint8_t>(LeadingNumber(scratch).value_or(0));
}

// One 218-byte record per line that ends with CR LF; the text after the last CR LF is not
// a complete line and gives no record.
std::string FrameRecords(std::string_view hexdump)
{
    std::string records;
    std::string scratch;
    for (std::size_t start = 0;;) {
        const std::size_t end = hexdump.find(kLineEnd, start);
        if (end == std::string_view::npos)
            return records;
        const std::string_view line = hexdump.substr(start, end - start);
        for (std::size_t k = 0; k < kFrameRecordSize; ++k)
            records.push_back(static_cast<char>(PairValue(line, 3 * k, scratch)));
        start = end + kLineEnd.size();
    }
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

bool SaveHexdump(std::string_view hexdump, const std::string& folder, std::string* error)
{
    std::string content(hexdump);
    content += kLineEnd;
    return WriteFileReplacing(ExportFilePath(folder, kHexdumpFileName), content, error);
}

std::optional<std::int64_t> SaveFrameBinary(
    std::string_view hexdump, const std::string& folder, std::string* error)
{
    if (!WriteFileReplacing(ExportFilePath(folder, kBinaryFileName), FrameRecords(hexdump), error))
        return std::nullopt;
    return FrameLabelNumber(hexdump);
}

std::string ExportFilePath(const std::string& folder, std::string_view name)
{
    return (std::filesystem::path(folder) / name).string();
}

} // namespace quillmoor
