// SPDX-License-Identifier: ISC
#include "frames/satnogs_export.h"

#include "base/text.h"
#include "frames/archive_csv.h"
#include "frames/date_time.h"

#include <algorithm>
#include <unordered_map>

namespace quillmoor::frames {
namespace {

// The time and the hexadecimal text of a line, split at the bar or the first comma after the
// time (the time itself may hold a fraction of a second).
bool SplitLine(std::string_view line, std::string_view& time, std::string_view& hex)
{
    const std::size_t bar = line.find('|');
    const std::size_t split = bar != std::string_view::npos ? bar : line.find(',', 19);
    if (split == std::string_view::npos)
        return false;
    time = base::TrimSpaces(line.substr(0, split));
    hex = base::TrimSpaces(line.substr(split + 1));
    return true;
}

} // namespace

bool SatnogsExportReader::IsExportLine(std::string_view line)
{
    std::string_view time, hex;
    if (!SplitLine(line, time, hex) || !ReadDateTime(time) || hex.empty())
        return false;
    return std::all_of(hex.begin(), hex.end(), [](char c) { return base::HexDigitValue(c) >= 0; });
}

void SatnogsExportReader::Feed(std::string_view bytes)
{
    lines_.Feed(bytes,
        [this](std::string_view line, std::uint64_t number, std::uint64_t offset,
            std::string_view) { TakeLine(line, number, offset); });
}

void SatnogsExportReader::TakeLine(
    std::string_view line, std::uint64_t number, std::uint64_t offset)
{
    line = ContainerLine(line, number);
    if (IsBlankLine(line))
        return;
    std::string_view time, hex;
    Row row;
    std::optional<std::int64_t> moment;
    if (!SplitLine(line, time, hex) || !(moment = ReadDateTime(time))
        || !ReadHexBytes(hex, row.frame.bytes) || row.frame.bytes.empty()) {
        ++badLines_;
        return;
    }
    row.time = *moment;
    row.frame.receiveTime = DateTimeText(*moment);
    row.frame.offset = offset;
    row.frame.line = number;
    rows_.push_back(std::move(row));
}

void SatnogsExportReader::Finish()
{
    lines_.Finish([this](std::string_view line, std::uint64_t number, std::uint64_t offset,
                      std::string_view) { TakeLine(line, number, offset); });
    std::reverse(rows_.begin(), rows_.end());
    std::stable_sort(
        rows_.begin(), rows_.end(), [](const Row& a, const Row& b) { return a.time < b.time; });
    std::unordered_map<std::string, std::int64_t> taken;
    std::uint64_t copies = 0;
    for (Row& row : rows_) {
        std::string key(row.frame.bytes.begin(), row.frame.bytes.end());
        const auto found = taken.find(key);
        if (found != taken.end() && row.time - found->second <= kDuplicateWindowMs) {
            ++copies;
            continue;
        }
        taken[std::move(key)] = row.time;
        if (output_.frame)
            output_.frame(std::move(row.frame));
    }
    rows_.clear();
    CountNotice(badLines_, "line is no \"time|HEX\" line and was skipped.",
        "lines are no \"time|HEX\" lines and were skipped.");
    CountNotice(lines_.overlongLines(), "line longer than a megabyte was skipped.",
        "lines longer than a megabyte were skipped.");
    CountNotice(copies, "frame was a copy from another station and was read once.",
        "frames were copies from other stations and were read once.");
}

} // namespace quillmoor::frames
