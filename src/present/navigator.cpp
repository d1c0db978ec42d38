// SPDX-License-Identifier: ISC
#include "present/navigator.h"

#include <algorithm>

namespace quillmoor::present {

bool RecordNavigator::SetMaximumFromCount(std::uint64_t count)
{
    if (count > static_cast<std::uint64_t>(kMaximumLimit))
        return false;
    maximum_ = static_cast<int>(count);
    // Re-clamping the current position is what reports a move: position 50 under a new count of 20
    // becomes 20 and returns true.
    return SetPosition(position_);
}

bool RecordNavigator::SetPosition(int position)
{
    // With a maximum of 0 the upper bound is still 1, so an empty store reads "#1 / 0".
    const int clamped = std::clamp(position, 1, std::max(maximum_, 1));
    if (clamped == position_)
        return false;
    position_ = clamped;
    return true;
}

std::string RecordNavigator::CounterText() const
{
    return "#" + std::to_string(position_) + " / " + std::to_string(maximum_);
}

} // namespace quillmoor::present
