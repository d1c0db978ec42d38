// SPDX-License-Identifier: ISC
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quillmoor::exports {

inline constexpr std::string_view kHexdumpFileName = "dslwp_ssdv.hex";
inline constexpr std::string_view kBinaryFileName = "dslwp_ssdv.bin";
inline constexpr std::size_t kFrameRecordSize = 218;

// Writes "dslwp_ssdv.hex" into `folder`: the hexdump text and one CR LF. An earlier file is
// replaced only once the new one is complete. Returns false with `error` on failure.
bool SaveHexdump(std::string_view hexdump, const std::string& folder, std::string* error);

// Writes "dslwp_ssdv.bin" into `folder`: one 218-byte record per CR LF-terminated line.
// Returns the number the label beside the button shows (the CR LF pairs minus one, so n - 1
// for n complete lines; -2 for an empty text), or nothing with `error` on failure.
std::optional<std::int64_t> SaveFrameBinary(
    std::string_view hexdump, const std::string& folder, std::string* error);

// Calls `record` with each 218-byte record that "dslwp_ssdv.bin" would hold for `hexdump`, in
// order, without building the whole file.
void ForEachFrameRecord(
    std::string_view hexdump, const std::function<void(std::string_view)>& record);

// `error` of the two operations above is the reason alone ("Permission denied"); a message
// for the user names the file with this: the folder and the name joined by the platform's
// separator.
std::string ExportFilePath(const std::string& folder, std::string_view name);

} // namespace quillmoor::exports
