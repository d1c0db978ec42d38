// SPDX-License-Identifier: ISC
#include "model/capture_list.h"

#include "base/byte_buffer.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace quillmoor::model {
namespace {

// The first block is small, so a list of a few frames takes little memory; the next are of
// 4 MB, whole huge pages. A frame larger than a block gets one of its own.
constexpr std::size_t kFirstBlockSize = std::size_t {64} << 10;
constexpr std::size_t kBlockSize = std::size_t {4} << 20;

} // namespace

CaptureList& CaptureList::operator=(const CaptureList& other)
{
    if (this == &other)
        return *this;
    CaptureList copy;
    copy.sources_ = other.sources_;
    for (std::size_t i = 0; i < other.size(); ++i)
        copy.Add(other.Bytes(i), other.Origin(i));
    return *this = std::move(copy);
}

std::uint32_t CaptureList::Source(std::string_view name)
{
    // A run reads one source after another, so the newest is nearly always the one asked for.
    for (std::size_t i = sources_.size(); i-- > 0;)
        if (sources_[i] == name)
            return static_cast<std::uint32_t>(i);
    sources_.emplace_back(name);
    return static_cast<std::uint32_t>(sources_.size() - 1);
}

void CaptureList::Add(std::span<const std::uint8_t> bytes, FrameOrigin origin)
{
    if (blocks_.empty() || blocks_.back().size - blockUsed_ < bytes.size()) {
        const std::size_t size
            = std::max(blocks_.empty() ? kFirstBlockSize : kBlockSize, bytes.size());
        blocks_.push_back({base::AllocateBlock(size), size});
        blockUsed_ = 0;
    }
    char* at = blocks_.back().bytes.get() + blockUsed_;
    if (!bytes.empty())
        std::memcpy(at, bytes.data(), bytes.size());
    frames_.push_back(
        {static_cast<std::uint32_t>(blocks_.size() - 1), static_cast<std::uint32_t>(blockUsed_),
            static_cast<std::uint32_t>(bytes.size()), origin.source, origin.position});
    blockUsed_ += bytes.size();
    if (!origin.stations.empty() || !origin.receiveTime.empty())
        details_.push_back(
            {frames_.size() - 1, std::move(origin.stations), std::move(origin.receiveTime)});
}

FrameOrigin CaptureList::Origin(std::size_t index) const
{
    const Place& place = frames_[index];
    FrameOrigin origin {place.source, place.position, {}, {}};
    const auto details = std::lower_bound(details_.begin(), details_.end(), index,
        [](const Details& d, std::size_t frame) { return d.frame < frame; });
    if (details != details_.end() && details->frame == index) {
        origin.stations = details->stations;
        origin.receiveTime = details->receiveTime;
    }
    return origin;
}

void CaptureList::CutTo(std::size_t count)
{
    if (count >= size())
        return;
    // The blocks from the first dropped frame's on are given back, but for that one, which
    // takes new frames where the dropped frame stood.
    const Place first = frames_[count];
    blocks_.resize(first.block + 1);
    blockUsed_ = first.offset;
    frames_.resize(count);
    while (!details_.empty() && details_.back().frame >= count)
        details_.pop_back();
}

} // namespace quillmoor::model
