// SPDX-License-Identifier: ISC
#include "model/capture_list.h"

#include <algorithm>
#include <utility>

namespace quillmoor::model {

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
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    ends_.push_back(bytes_.size());
    origins_.push_back(std::move(origin));
}

void CaptureList::CutTo(std::size_t count)
{
    if (count >= size())
        return;
    bytes_.resize(count == 0 ? 0 : ends_[count - 1]);
    ends_.resize(count);
    origins_.resize(count);
}

} // namespace quillmoor::model
