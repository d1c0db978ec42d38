// SPDX-License-Identifier: ISC
#include "base/text.h"

#include <langinfo.h>
#include <locale.h>

namespace quillmoor {

char LocaleDecimalSeparator()
{
    const locale_t locale = ::newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(nullptr));
    if (!locale)
        return '.';
    const char* radix = ::nl_langinfo_l(RADIXCHAR, locale);
    const bool single = radix && radix[0] != '\0' && radix[1] == '\0'
        && static_cast<unsigned char>(radix[0]) < 0x80;
    const char separator = single ? radix[0] : '.';
    ::freelocale(locale);
    return separator;
}

} // namespace quillmoor
