// SPDX-License-Identifier: ISC
#pragma once

#include "model/catalogue.h"
#include "model/record_store.h"

#include <cstdint>
#include <string>

namespace quillmoor {

// The text of a value in one of the panel's display formats. `decimalSeparator` is the
// locale's ("." or ","): general and two-decimals formats use it; hex byte has none.
std::string FormatValue(double value, Format format, char decimalSeparator);

// What the value box of `channel` shows at record `position` of the channel's store.
std::string PanelText(
    const Model& model, int channel, std::int64_t position, char decimalSeparator);

// What the time-stamp label shows at `position`: the Eb/N0 record's time stamp.
std::string TimestampText(const Model& model, std::int64_t position);

} // namespace quillmoor
