// The locale's character set, as ls decides it (nl_langinfo(CODESET) of LC_CTYPE
// from the environment), display widths of names for the long listing's columns,
// and the one UTF-8 decoder that the widths, the terminal, JSON and the page share.
#include "charset.h"

#include <clocale>
#include <cstring>
#include <cwchar>
#include <langinfo.h>

bool charset_utf8;   // LC_CTYPE's character set is UTF-8

int utf8_decode(const unsigned char *s, const unsigned char *end, uint32_t *cp) {
    unsigned c = s[0], lower = 0x80, upper = 0xBF;
    int need;
    if (c < 0x80) need = 0;
    else if (c >= 0xC2 && c <= 0xDF) need = 1, c &= 0x1F;
    else if (c >= 0xE0 && c <= 0xEF) need = 2, lower = c == 0xE0 ? 0xA0 : 0x80, upper = c == 0xED ? 0x9F : 0xBF, c &= 0x0F;
    else if (c >= 0xF0 && c <= 0xF4) need = 3, lower = c == 0xF0 ? 0x90 : 0x80, upper = c == 0xF4 ? 0x8F : 0xBF, c &= 0x07;
    else return -1;
    // The second byte's range rules out the overlong forms, the surrogates and what lies past U+10FFFF.
    int i = 1;
    for (; i <= need; i++, lower = 0x80, upper = 0xBF) {
        if (s + i >= end || s[i] < lower || s[i] > upper) return -i;
        c = c << 6 | (s[i] & 0x3Fu);
    }
    *cp = c;
    return i;
}

void charset_init() {
    setlocale(LC_CTYPE, "");
    charset_utf8 = strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
}

long utf8_columns(const char *s, size_t n) {
    long columns = 0;
    size_t i = 0;
    const unsigned char *u = reinterpret_cast<const unsigned char *>(s);
    while (i < n) {
        uint32_t cp = 0;
        int len = u[i] < 0x80 ? 1 : utf8_decode(u + i, u + n, &cp);
        int w = len > 1 ? wcwidth(static_cast<wchar_t>(cp)) : -1;
        if (len < 0) len = 1;
        // ASCII, a byte that is not UTF-8, or a character that cannot be printed: a column a byte.
        columns += w < 0 ? len : w;
        i += static_cast<size_t>(len);
    }
    return columns;
}
