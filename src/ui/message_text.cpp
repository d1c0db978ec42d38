// SPDX-License-Identifier: ISC
#include "ui/message_text.h"

namespace quillmoor::ui {

// Bytes are read one at a time and never decoded as UTF-8, so a multibyte sequence shows as one
// character per byte.
QString MessageDisplayText(std::string_view bytes)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    QString text;
    // The byte count is only a starting estimate: each escaped byte takes four characters.
    text.reserve(static_cast<qsizetype>(bytes.size()));
    for (const char byte : bytes) {
        const auto value = static_cast<unsigned char>(byte);
        if (value == 0)
            continue;
        // C0 bytes, DEL and 0x80–0x9F are escaped; 0x1B, for example, becomes "\x1B", with the
        // high nibble looked up first.
        if (value < 0x20 || (value >= 0x7F && value < 0xA0)) {
            text += QLatin1String("\\x");
            text += QLatin1Char(kHex[value >> 4]);
            text += QLatin1Char(kHex[value & 0x0F]);
        } else {
            // Any other byte is taken as its Latin-1 code point, so 0xE9 shows as U+00E9.
            text += QChar(value);
        }
    }
    return text;
}

} // namespace quillmoor::ui
