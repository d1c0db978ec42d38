// SPDX-License-Identifier: ISC
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillmoor::frames {

// Milliseconds since 1970-01-01 00:00:00 UTC of a text "YYYY-MM-DD HH:MM:SS" with optional
// fraction of a second ("2018-07-29 22:16:34.649"); a 'T' may stand for the blank. Nothing for
// any other text or an impossible date or time.
std::optional<std::int64_t> ReadDateTime(std::string_view text);

// "YYYY-MM-DD HH:MM:SS" of a moment in milliseconds since 1970 (UTC), the fraction dropped.
std::string DateTimeText(std::int64_t milliseconds);

// The time of day now, in milliseconds since 1970 (UTC).
std::int64_t NowMilliseconds();

} // namespace quillmoor::frames
