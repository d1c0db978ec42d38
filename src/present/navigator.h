// SPDX-License-Identifier: ISC
#pragma once

#include <cstdint>
#include <string>

namespace quillmoor::present {

// The record range and position behind the scroll bar, kept as the program's own state:
// a toolkit scroll bar cannot hold a maximum of 0 above a minimum of 1, yet an empty store
// must read "#1 / 0". Positions stay within 1..32767 whatever the maximum.
class RecordNavigator {
public:
    static constexpr int kMaximumLimit = 32767;

    int position() const { return position_; }
    int maximum() const { return maximum_; }

    // Sets the maximum from a store counter; a counter above 32767 changes nothing.
    // Returns true when the position moved because the new maximum lies below it.
    bool SetMaximumFromCount(std::uint64_t count);

    // Moves to a position, clamped to 1..max(maximum, 1). Returns true when it changed.
    bool SetPosition(int position);

    // "#" position " / " maximum.
    std::string CounterText() const;

private:
    int position_ = 1;
    int maximum_ = kMaximumLimit;
};

} // namespace quillmoor::present
