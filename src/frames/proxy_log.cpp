// SPDX-License-Identifier: ISC
#include "frames/proxy_log.h"

#include "base/text.h"
#include "frames/date_time.h"

namespace quillmoor::frames {

// Hands every whole line that lines_ cuts from the bytes to TakeLine, with its line number and
// byte offset; the fourth argument of the callback is not used here.
void ProxyLogReader::Feed(std::string_view bytes)
{
    lines_.Feed(bytes,
        [this](std::string_view line, std::uint64_t number, std::uint64_t offset,
            std::string_view) { TakeLine(line, number, offset); });
}

void ProxyLogReader::TakeLine(std::string_view line, std::uint64_t number, std::uint64_t offset)
{
    line = ContainerLine(line, number);
    // Each record field is found by its prefix, and the substr lengths 10, 9 and 5 skip exactly
    // "Timestamp:", "Nickname:" and "Data:".
    if (line.starts_with("Timestamp:")) {
        const std::optional<std::int64_t> time = ReadDateTime(base::TrimSpaces(line.substr(10)));
        // A time that does not parse leaves an empty receive time, so this record's frames never
        // carry the time of the record before.
        time_ = time ? DateTimeText(*time) : std::string();
        // A Timestamp line opens a new record, so the station is cleared: a Data line that comes
        // before its record's Nickname gets no station.
        station_.clear();
    } else if (line.starts_with("Nickname:")) {
        station_ = base::TrimSpaces(line.substr(9));
    } else if (line.starts_with("Data:")) {
        Frame frame;
        // A line whose hex does not parse, or that holds no bytes, emits no frame and is only
        // counted for the notice in Finish.
        if (!ReadHexBytes(base::TrimSpaces(line.substr(5)), frame.bytes) || frame.bytes.empty()) {
            ++badData_;
            return;
        }
        frame.receiveTime = time_;
        if (!station_.empty())
            frame.stations.push_back(station_);
        frame.offset = offset;
        frame.line = number;
        if (output_.frame)
            output_.frame(std::move(frame));
    }
}

void ProxyLogReader::Finish()
{
    // A last line without a line end is taken here, so its frame is emitted before the counts are
    // reported.
    lines_.Finish([this](std::string_view line, std::uint64_t number, std::uint64_t offset,
                      std::string_view) { TakeLine(line, number, offset); });
    CountNotice(badData_, "Data line holds no frame in hexadecimal and was skipped.",
        "Data lines hold no frame in hexadecimal and were skipped.");
    CountNotice(lines_.overlongLines(), "line longer than a megabyte was skipped.",
        "lines longer than a megabyte were skipped.");
}

} // namespace quillmoor::frames
