// SPDX-License-Identifier: ISC
#pragma once

#include "base/byte_buffer.h"

#include <cstdint>
#include <memory>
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
    std::vector<std::string> stations;
    std::string receiveTime;
};

// Every frame captured in a run, as bytes, with where it came from. The hexdump box, the
// Images window and the command-line tool's frames are views of it. Frames are only ever
// appended, except that a run can cut the list back to an earlier length when it undoes a
// wrong guess about a log's line ends.
//
// A large log captures hundreds of thousands of frames, so they cost their bytes and a few
// words each: the bytes lie in large blocks that are never moved (a growing buffer would copy
// them again and again and touch fresh pages each time), and stations and receive times are
// kept only for the frames that have them.
class CaptureList {
public:
    CaptureList() = default;
    CaptureList(CaptureList&&) noexcept = default;
    CaptureList& operator=(CaptureList&&) noexcept = default;
    // A copy holds the same frames, origins and sources in blocks of its own.
    CaptureList(const CaptureList& other) { *this = other; }
    CaptureList& operator=(const CaptureList& other);

    // The index of a source by its name (a log's path, a stream's name), added once. Source 0
    // is the text without a name (a text parsed in memory).
    std::uint32_t Source(std::string_view name);
    const std::string& SourceName(std::uint32_t source) const { return sources_[source]; }

    void Add(std::span<const std::uint8_t> bytes, FrameOrigin origin);

    std::size_t size() const { return frames_.size(); }
    bool empty() const { return frames_.empty(); }
    std::span<const std::uint8_t> Bytes(std::size_t index) const
    {
        const Place& place = frames_[index];
        return {
            reinterpret_cast<const std::uint8_t*>(blocks_[place.block].bytes.get()) + place.offset,
            place.size};
    }
    FrameOrigin Origin(std::size_t index) const;

    // Drops the frames from `count` on; the sources stay.
    void CutTo(std::size_t count);

private:
    struct Place {
        std::uint32_t block;
        std::uint32_t offset;
        std::uint32_t size;
        std::uint32_t source;
        std::uint64_t position;
    };
    struct Details {
        std::size_t frame;
        std::vector<std::string> stations;
        std::string receiveTime;
    };

    struct Block {
        base::HugePageBlock bytes;
        std::size_t size;
    };
    std::vector<Block> blocks_;
    std::size_t blockUsed_ = 0; // bytes taken in the last block
    std::vector<Place> frames_;
    std::vector<Details> details_; // by frame, for the frames that have any
    std::vector<std::string> sources_ {std::string()};
};

} // namespace quillmoor::model
