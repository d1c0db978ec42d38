// SPDX-License-Identifier: ISC
#pragma once

#include "frames/container.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillmoor::frames {

// The fields of one CSV line: comma-separated, a field in double quotes may hold commas and
// doubled quotes.
std::vector<std::string> SplitCsvLine(std::string_view line);

// Two copies of the same frame from different stations arrive within this time of each other.
inline constexpr std::int64_t kDuplicateWindowMs = 10 * 60 * 1000;

// Where the archives' columns stand, found by their header names; -1 for a column the header
// lacks. Both archives (raw_frame.csv and jt4g.csv) name them alike.
struct ArchiveColumns {
    int raw = -1, server = -1, proxyTime = -1, station = -1, remark = -1, satellite = -1,
        physicalChannel = -1;
    static ArchiveColumns Find(const std::vector<std::string>& header);
};

// The mission archive's raw_frame.csv: one row per frame and station, columns found by their
// header names (raw_data, the whole frame in hex; server_receive_time; proxy_nickname; remark).
// It is read as one receiver would have heard the mission: rows marked "replay" (recordings
// uploaded again later) are skipped, the rest sorted by the server's time of receipt, and a
// frame whose bytes equal a frame taken within the ten minutes before is the same frame from
// another station: it is not read again, its station joins the first copy's list. The
// satellite and physical channel of a row (sat_name, physical_channel) name the demod that
// received it: each has packet decoders of its own, whatever spacecraft id a frame claims.
class FrameArchiveReader : public ContainerReader {
public:
    using ContainerReader::ContainerReader;
    void Feed(std::string_view bytes) override;
    void Finish() override;

private:
    struct Row {
        Frame frame;
        std::int64_t time; // sort key
    };
    void TakeLine(std::string_view line, std::uint64_t number, std::uint64_t offset);

    LineReader lines_;
    ArchiveColumns columns_;
    std::vector<Row> rows_;
    std::uint64_t replays_ = 0, badRows_ = 0, untimed_ = 0;
    bool headerRead_ = false;
};

// The mission's beacon archive jt4g.csv (same columns; raw_data holds the 13-character JT4G
// message). Each row holding the call sign becomes the line a decoder program prints for it,
// "HHMM MESSAGE" with the station's time of receipt; the other rows (tests, other call signs)
// are counted for a notice.
class BeaconArchiveReader : public ContainerReader {
public:
    using ContainerReader::ContainerReader;
    void Feed(std::string_view bytes) override;
    void Finish() override;

private:
    void TakeLine(std::string_view line, std::uint64_t number, std::uint64_t offset);

    LineReader lines_;
    bool headerRead_ = false;
    ArchiveColumns columns_;
    std::uint64_t without_ = 0, badRows_ = 0;
    std::vector<std::string> withoutExamples_;
};

} // namespace quillmoor::frames
