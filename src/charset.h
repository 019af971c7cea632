// The character set of the locale and the columns a terminal gives to names.
// Only LC_CTYPE is taken from the environment: dates, messages and every other
// category stay those of the C locale.
#pragma once

#include <cstddef>

/// Sets LC_CTYPE from the environment and decides once whether its character set is UTF-8.
void charset_init();
/// True when the character set of LC_CTYPE, as the environment sets it, is UTF-8.
bool locale_is_utf8();
/// Columns that n bytes of text take: bytes when utf8 is false; else wcwidth of each valid
/// UTF-8 character, and one a byte for a byte that is not UTF-8, a control or a character
/// that cannot be printed, as each shows on a terminal.
long text_columns(const char *s, size_t n, bool utf8);
