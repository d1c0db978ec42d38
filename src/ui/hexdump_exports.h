// SPDX-License-Identifier: ISC
#pragma once

#include "export/places.h"

#include <cstdint>
#include <optional>
#include <string>

namespace quillmoor::ui {

class StatusLine;

// "save hexdump": writes the hexdump box's text as dslwp_ssdv.hex into the export folder
// (made first when it is the user's data folder); the status line names the file written, or
// says in red why it could not be.
void SaveHexdumpExport(const std::string& text, const exports::Places& places, StatusLine& status);

// "save binary": the same for dslwp_ssdv.bin; the number of records written, or nothing when
// it failed.
std::optional<std::int64_t> SaveBinaryExport(
    const std::string& text, const exports::Places& places, StatusLine& status);

} // namespace quillmoor::ui
