// SPDX-License-Identifier: ISC
#pragma once

#include "model/capture_list.h"

#include <cstdint>
#include <span>
#include <string>

namespace quillmoor::present {

// Appends a frame as the hexdump box shows it: every byte as two upper-case hexadecimal
// digits and a space, then CR LF.
void AppendHexdumpLine(std::string& text, std::span<const std::uint8_t> frame);

// The hexdump box's text for the captured frames from `first` on.
std::string HexdumpText(const model::CaptureList& captures, std::size_t first = 0);

} // namespace quillmoor::present
