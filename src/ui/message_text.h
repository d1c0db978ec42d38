// SPDX-License-Identifier: ISC
#pragma once

#include <QString>
#include <string_view>

namespace quillmoor::ui {

// The satellite's message as the message label shows it. The bytes stay as the log gave them;
// only their display changes: a NUL (the padding of a fixed-length field) shows as nothing,
// and every other control byte (C0, DEL and the Latin-1 C1 range) as a visible "\xNN", so no
// font draws a box for it.
QString MessageDisplayText(std::string_view bytes);

} // namespace quillmoor::ui
