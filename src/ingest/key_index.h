// SPDX-License-Identifier: ISC
#pragma once

#include "model/catalogue.h"

#include <array>
#include <string_view>

namespace quillmoor {

// Which telemetry keys a line contains. Every key is a field name followed by " =", so one
// pass over the line's " =" marks, each looked up by the names that can end right before it,
// finds exactly the keys a substring search per key would find.
struct KeyMatches {
    bool any = false;
    std::array<bool, kKeyedChannelCount> channels {};
};

KeyMatches MatchKeys(std::string_view line);

} // namespace quillmoor
