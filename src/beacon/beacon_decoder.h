// SPDX-License-Identifier: ISC
#pragma once

#include "model/record_store.h"
#include "model/window_port.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace quillmoor {

// Decodes the whole text of the beacon box: every CR LF-separated line holding "BJ1SN"
// appends one record to the beacon store; after every line, accepted or not, the window
// points the record navigation at the beacon store and selects channel 147.
void DecodeBeaconText(std::string_view text, Model& model, WindowPort& window);

// The value of one message character: codes above '9' give the code minus 55 ('A' is 10);
// anything else its leading number, so digits give 0..9 and other characters 0. An empty
// text (a position past the end of the message) has no value.
std::optional<std::int16_t> GetVal(std::string_view character);

} // namespace quillmoor
