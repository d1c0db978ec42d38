// SPDX-License-Identifier: ISC
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillmoor {

inline constexpr std::string_view kHexdumpFileName = "dslwp_ssdv.hex";
inline constexpr std::string_view kBinaryFileName = "dslwp_ssdv.bin";
inline constexpr std::size_t kFrameRecordSize = 218;

// Writes "dslwp_ssdv.hex" into `folder`: the hexdump text and one CR LF. An earlier file is
// replaced only once the new one is complete. Returns false with `error` on failure.
bool SaveHexdump(std::string_view hexdump, const std::string& folder, std::string* error);

// Writes "dslwp_ssdv.bin" into `folder`: one 218-byte record per CR LF-terminated line.
// Returns the number the label beside the button shows (lines minus 2; -2 for an empty
// text), or nothing with `error` on failure.
std::optional<std::int64_t> SaveFrameBinary(
    std::string_view hexdump, const std::string& folder, std::string* error);

} // namespace quillmoor
