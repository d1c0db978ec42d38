// SPDX-License-Identifier: ISC
#include "beacon/beacon_decoder.h"

namespace quillmoor {

void DecodeBeaconText(std::string_view, Model&, WindowPort&) { }

std::optional<std::int16_t> GetVal(std::string_view)
{
    return std::nullopt;
}

} // namespace quillmoor
