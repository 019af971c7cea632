// The character set of the locale and the columns a terminal gives to names.
// Only LC_CTYPE is taken from the environment: dates, messages and every other
// category stay those of the C locale.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

/// Sets LC_CTYPE from the environment and decides once whether its character set is UTF-8.
void charset_init();
/// charset_init's decision; only the inline fast paths below read it.
extern bool charset_utf8;
/// True when the character set of LC_CTYPE, as the environment sets it, is UTF-8.
inline bool locale_is_utf8() { return charset_utf8; }

/// The UTF-8 sequence at s (end bounds it). When it is one well-formed character, ASCII
/// included, its length (1 to 4) and its code point in *cp; otherwise minus the bytes that
/// one U+FFFD stands for: the lead byte and the continuation bytes that fitted, as browsers
/// decode (-1 for a byte that begins no sequence). Overlong forms, surrogates and code
/// points past U+10FFFF are not well formed.
int utf8_decode(const unsigned char *s, const unsigned char *end, uint32_t *cp);

/// text_columns of UTF-8 text that holds a byte that is not ASCII.
long utf8_columns(const char *s, size_t n);

/// True when none of the n bytes at s is above 127: words of 8 bytes, the last one
/// overlapping, so that a short name takes one or two loads.
inline bool ascii_only(const char *s, size_t n) {
    if (n >= 8) {
        uint64_t all = 0, w;
        for (size_t i = 0; i + 8 < n; i += 8) {
            memcpy(&w, s + i, 8);
            all |= w;
        }
        memcpy(&w, s + n - 8, 8);
        return !((all | w) & 0x8080808080808080ULL);
    }
    if (n >= 4) {
        uint32_t a, b;
        memcpy(&a, s, 4);
        memcpy(&b, s + n - 4, 4);
        return !((a | b) & 0x80808080U);
    }
    unsigned char all = 0;
    for (size_t i = 0; i < n; i++) all |= static_cast<unsigned char>(s[i]);
    return all < 0x80;
}

/// Columns that n bytes of text take: bytes when utf8 is false; else wcwidth of each valid
/// UTF-8 character, and one a byte for a byte that is not UTF-8, a control or a character
/// that cannot be printed, as each shows on a terminal.
inline long text_columns(const char *s, size_t n, bool utf8) {
    return !utf8 || ascii_only(s, n) ? static_cast<long>(n) : utf8_columns(s, n);
}
