// SPDX-License-Identifier: ISC
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillmoor::model {

// Where a captured frame came from: the source it was read from (an index into the list's
// sources), the line of a log whose frame end closed it (1-based) or the byte offset of a
// frame read from a byte stream, and, where the source says so, the stations that delivered
// it and its receive time ("YYYY-MM-DD HH:MM:SS", UTC).
struct FrameOrigin {
    std::uint32_t source = 0;
    std::uint64_t position = 0;
    std::string stations;
    std::string receiveTime;
};

// Every frame captured in a run, as bytes, with where each came from. The hexdump box, the
// Images window and the command-line tool's frames are views of it. Frames are only ever
// appended, except that a run can cut the list back to an earlier length when it undoes a
// wrong guess about a log's line ends. The bytes of all frames lie in one buffer, so tens of
// thousands of frames cost their bytes and a few words each.
class CaptureList {
public:
    // The index of a source by its name (a log's path, a stream's name), added once. Source 0
    // is the text without a name (a text parsed in memory).
    std::uint32_t Source(std::string_view name);
    const std::string& SourceName(std::uint32_t source) const { return sources_[source]; }

    void Add(std::span<const std::uint8_t> bytes, FrameOrigin origin);

    std::size_t size() const { return origins_.size(); }
    bool empty() const { return origins_.empty(); }
    std::span<const std::uint8_t> Bytes(std::size_t index) const
    {
        const std::size_t start = index == 0 ? 0 : ends_[index - 1];
        return {bytes_.data() + start, ends_[index] - start};
    }
    const FrameOrigin& Origin(std::size_t index) const { return origins_[index]; }

    // Drops the frames from `count` on; the sources stay.
    void CutTo(std::size_t count);

private:
    std::vector<std::uint8_t> bytes_;
    std::vector<std::size_t> ends_;
    std::vector<FrameOrigin> origins_;
    std::vector<std::string> sources_ {std::string()};
};

} // namespace quillmoor::model
