// SPDX-License-Identifier: ISC
#include "frames/archive_csv.h"

#include "base/text.h"
#include "frames/date_time.h"

#include <algorithm>
#include <unordered_map>

namespace quillmoor::frames {
namespace {

// How far a station's clock may run ahead of the server's before its time is taken as wrong.
constexpr std::int64_t kStationClockSlackMs = 3600000;

// Returns the index of the first header field that equals `name` once trimmed, ignoring ASCII
// case, so a repeated column name resolves to its first occurrence. It returns -1 when no field
// matches, and ArchiveColumns keeps that -1 for an absent column.
int Column(const std::vector<std::string>& header, std::string_view name)
{
    for (std::size_t i = 0; i < header.size(); ++i) {
        if (base::EqualsIgnoringAsciiCase(base::TrimSpaces(header[i]), name))
            return static_cast<int>(i);
    }
    return -1;
}

// Gives an empty view for a missing column (-1) and for a row shorter than the header, so short
// rows read as blank fields instead of indexing out of range. The view points into `fields` and
// must not outlive it.
std::string_view Field(const std::vector<std::string>& fields, int column)
{
    return column >= 0 && static_cast<std::size_t>(column) < fields.size()
        ? std::string_view(fields[static_cast<std::size_t>(column)])
        : std::string_view();
}

// Lets byte vectors key an unordered_map by hashing the same bytes as a string_view; equality is
// still the vector's own comparison.
struct ByteHash {
    std::size_t operator()(const std::vector<std::uint8_t>& bytes) const
    {
        return std::hash<std::string_view>()(
            {reinterpret_cast<const char*>(bytes.data()), bytes.size()});
    }
};

} // namespace

// Aggregate initialisation, so the order of these lookups must match the member order of
// ArchiveColumns: raw, server, proxyTime, station, remark, satellite, physicalChannel.
ArchiveColumns ArchiveColumns::Find(const std::vector<std::string>& header)
{
    return {Column(header, "raw_data"), Column(header, "server_receive_time"),
        Column(header, "proxy_receive_time"), Column(header, "proxy_nickname"),
        Column(header, "remark"), Column(header, "sat_name"), Column(header, "physical_channel")};
}

// A quote toggles quoting anywhere in a field, not only at its start, and an unclosed quote runs
// to the end of the line. An empty line gives one empty field, and a trailing comma gives an empty
// last field. For example, `"x,""y""",z` splits into `x,"y"` and `z`.
std::vector<std::string> SplitCsvLine(std::string_view line)
{
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            // Inside quotes, a doubled quote stands for one literal quote; `i` skips the second
            // quote so it does not close the field.
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                fields.back() += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                fields.back() += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

// A line split across two Feed calls is held by LineReader until its LF arrives, so TakeLine only
// ever sees whole lines.
void FrameArchiveReader::Feed(std::string_view bytes)
{
    lines_.Feed(bytes,
        [this](std::string_view line, std::uint64_t number, std::uint64_t offset,
            std::string_view) { TakeLine(line, number, offset); });
}

void FrameArchiveReader::TakeLine(std::string_view line, std::uint64_t number, std::uint64_t offset)
{
    line = ContainerLine(line, number);
    // Blank lines before the header are looked past, as recognition does.
    if (IsBlankLine(line))
        return;
    // The first filled line is taken as the header whatever it holds; without a raw_data column,
    // every later row is counted as bad.
    if (!headerRead_) {
        headerRead_ = true;
        columns_ = ArchiveColumns::Find(SplitCsvLine(line));
        if (columns_.raw < 0)
            Notice("The first line names no raw_data column: no row could be read.");
        return;
    }
    const std::vector<std::string> fields = SplitCsvLine(line);
    // Replay rows are dropped before their hex is read, so they are never also counted as bad.
    if (base::EqualsIgnoringAsciiCase(base::TrimSpaces(Field(fields, columns_.remark)), "replay")) {
        ++replays_;
        return;
    }
    Row row;
    // An empty or all-blank raw_data field passes ReadHexBytes with no bytes, which is why
    // emptiness is tested separately.
    if (columns_.raw < 0
        || !ReadHexBytes(base::TrimSpaces(Field(fields, columns_.raw)), row.frame.bytes)
        || row.frame.bytes.empty()) {
        ++badRows_;
        return;
    }
    // Rows are taken in the server's order (a copy from a second station can arrive after
    // later frames), while a frame was received when its station says: the server got many
    // frames long after. The station's time is wrong when it lies more than an hour after the
    // server's (a clock set decades ahead); the server's stands for it then.
    const std::optional<std::int64_t> server
        = ReadDateTime(base::TrimSpaces(Field(fields, columns_.server)));
    std::optional<std::int64_t> received
        = ReadDateTime(base::TrimSpaces(Field(fields, columns_.proxyTime)));
    // Example: with the server at 12:00, a station time of 12:30 is kept, but 13:00:01 is more
    // than the slack ahead and is replaced. A missing station time also takes the server's.
    if (!received || (server && *received > *server + kStationClockSlackMs))
        received = server;
    // Whenever `time` is set, `received` is set too: either the server time exists (and `received`
    // fell back to it) or `time` came from `received` itself.
    const std::optional<std::int64_t> time = server ? server : received;
    if (time) {
        row.frame.receiveTime = DateTimeText(*received);
        row.time = *time;
    } else {
        // Without a time a row goes after every timed one, in the order of the file.
        ++untimed_;
        // INT64_MAX puts untimed rows after all timed ones; stable_sort keeps them in file order,
        // and Finish never merges them as copies.
        row.time = INT64_MAX;
    }
    const std::string_view station = base::TrimSpaces(Field(fields, columns_.station));
    if (!station.empty())
        row.frame.stations.emplace_back(station);
    // The demod is written as "satellite/channel" when either column exists; a column the header
    // lacks leaves its side empty.
    if (columns_.satellite >= 0 || columns_.physicalChannel >= 0) {
        row.frame.demod = std::string(base::TrimSpaces(Field(fields, columns_.satellite))) + '/'
            + std::string(base::TrimSpaces(Field(fields, columns_.physicalChannel)));
    }
    row.frame.offset = offset;
    row.frame.line = number;
    rows_.push_back(std::move(row));
}

// Must follow the last Feed. It hands over a final line that has no LF, and only then sorts, so no
// frame reaches the output before this call.
void FrameArchiveReader::Finish()
{
    lines_.Finish([this](std::string_view line, std::uint64_t number, std::uint64_t offset,
                      std::string_view) { TakeLine(line, number, offset); });
    // Rows with equal times keep their file order.
    std::stable_sort(
        rows_.begin(), rows_.end(), [](const Row& a, const Row& b) { return a.time < b.time; });

    // The frame taken last with each content, and when.
    std::unordered_map<std::vector<std::uint8_t>, std::size_t, ByteHash> taken;
    std::vector<bool> keep(rows_.size(), false);
    std::uint64_t copies = 0;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        Row& row = rows_[i];
        const auto found = taken.find(row.frame.bytes);
        // The window is measured from the kept copy, because `taken` changes only when a row is
        // kept. For one content seen at 0, 6 and 12 minutes, the row at 6 merges into the one at 0
        // (6 ≤ 10), and the row at 12 is kept as a new frame (12 > 10).
        if (found != taken.end() && row.time != INT64_MAX
            && row.time - rows_[found->second].time <= kDuplicateWindowMs) {
            Frame& first = rows_[found->second].frame;
            // A station that already reported the kept copy is not listed twice. Its name can be
            // moved out because the duplicate row is dropped.
            for (std::string& station : row.frame.stations) {
                if (std::find(first.stations.begin(), first.stations.end(), station)
                    == first.stations.end())
                    first.stations.push_back(std::move(station));
            }
            ++copies;
            continue;
        }
        keep[i] = true;
        taken[row.frame.bytes] = i;
    }
    // Frames go out in sorted order after merging, so each kept frame already carries every
    // station that reported it. Without a frame callback they are dropped, but the counts are
    // still reported.
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        if (keep[i] && output_.frame)
            output_.frame(std::move(rows_[i].frame));
    }
    rows_.clear();
    CountNotice(lines_.overlongLines(), "line longer than a megabyte was skipped.",
        "lines longer than a megabyte were skipped.");
    CountNotice(badRows_, "row holds no frame in hexadecimal and was skipped.",
        "rows hold no frame in hexadecimal and were skipped.");
    CountNotice(replays_, "row marked replay was skipped.", "rows marked replay were skipped.");
    CountNotice(untimed_, "row has no time of receipt and was read after all others.",
        "rows have no time of receipt and were read after all others.");
    CountNotice(copies, "frame was a copy from another station and was read once.",
        "frames were copies from other stations and were read once.");
}

void BeaconArchiveReader::Feed(std::string_view bytes)
{
    lines_.Feed(bytes,
        [this](std::string_view line, std::uint64_t number, std::uint64_t offset,
            std::string_view) { TakeLine(line, number, offset); });
}

// Unlike the frame reader, each row is handed out as soon as it is read, in file order, with no
// sorting or merging.
void BeaconArchiveReader::TakeLine(
    std::string_view line, std::uint64_t number, std::uint64_t offset)
{
    line = ContainerLine(line, number);
    if (IsBlankLine(line))
        return;
    if (!headerRead_) {
        headerRead_ = true;
        columns_ = ArchiveColumns::Find(SplitCsvLine(line));
        if (columns_.raw < 0)
            Notice("The first line names no raw_data column: no row could be read.");
        return;
    }
    const std::vector<std::string> fields = SplitCsvLine(line);
    const std::string_view message = Field(fields, columns_.raw);
    if (columns_.raw < 0) {
        ++badRows_;
        return;
    }
    // Any raw_data lacking the call sign as a substring is counted; only the first five, trimmed,
    // are kept as examples for the notice.
    if (message.find("BJ1SN") == std::string_view::npos) {
        if (withoutExamples_.size() < 5)
            withoutExamples_.emplace_back(base::TrimSpaces(message));
        ++without_;
        return;
    }
    // The beacon's minute is the station's: the server got many reports hours later. A
    // station's time more than an hour after the server's is impossible (a clock set decades
    // ahead): the server's time stands for it then.
    std::optional<std::int64_t> time
        = ReadDateTime(base::TrimSpaces(Field(fields, columns_.proxyTime)));
    const std::optional<std::int64_t> server
        = ReadDateTime(base::TrimSpaces(Field(fields, columns_.server)));
    // Same clock rule as the frame reader: the station's time unless it is missing or more than an
    // hour past the server's.
    if (!time || (server && *time > *server + kStationClockSlackMs))
        time = server;
    BeaconRow row;
    row.receiveTime = time ? DateTimeText(*time) : std::string();
    // The decoder's line: the time as hhmm, then the message as the station reported it.
    row.line = (time ? row.receiveTime.substr(11, 2) + row.receiveTime.substr(14, 2) : "0000");
    row.line += ' ';
    row.line += message;
    const std::string_view station = base::TrimSpaces(Field(fields, columns_.station));
    if (!station.empty())
        row.stations.emplace_back(station);
    row.offset = offset;
    row.lineNumber = number;
    if (output_.beacon)
        output_.beacon(std::move(row));
}

// The final line without an LF is processed here, so the counts below include it.
void BeaconArchiveReader::Finish()
{
    lines_.Finish([this](std::string_view line, std::uint64_t number, std::uint64_t offset,
                      std::string_view) { TakeLine(line, number, offset); });
    // Example: with 7 such rows, the five kept examples are quoted and joined by commas, and ",
    // ..." marks that two were left out.
    if (without_ > 0) {
        std::string examples;
        for (const std::string& example : withoutExamples_)
            examples += (examples.empty() ? "\"" : ", \"") + example + "\"";
        CountNotice(without_, "row holds no beacon of BJ1SN and was skipped (" + examples + ").",
            "rows hold no beacon of BJ1SN and were skipped (" + examples
                + (without_ > withoutExamples_.size() ? ", ...)." : ")."));
    }
    CountNotice(lines_.overlongLines(), "line longer than a megabyte was skipped.",
        "lines longer than a megabyte were skipped.");
    CountNotice(badRows_, "row could not be read and was skipped.",
        "rows could not be read and were skipped.");
}

} // namespace quillmoor::frames
