// The locale's character set, as ls decides it (nl_langinfo(CODESET) of LC_CTYPE
// from the environment), and display widths of names for the long listing's columns.
#include "charset.h"

#include <clocale>
#include <cstring>
#include <cwchar>
#include <langinfo.h>

bool charset_utf8;   // LC_CTYPE's character set is UTF-8

namespace {

// Length of the well-formed UTF-8 sequence at s (at most n bytes), its code point
// in *cp; 0 when the bytes are not one (overlong forms and surrogates included).
size_t decode_utf8(const unsigned char *s, size_t n, wchar_t *cp) {
    unsigned c = s[0];
    size_t len;
    unsigned v, min;
    if (c >= 0xc2 && c <= 0xdf) len = 2, v = c & 0x1f, min = 0x80;
    else if (c >= 0xe0 && c <= 0xef) len = 3, v = c & 0x0f, min = 0x800;
    else if (c >= 0xf0 && c <= 0xf4) len = 4, v = c & 0x07, min = 0x10000;
    else return 0;
    if (n < len) return 0;
    for (size_t i = 1; i < len; i++) {
        if ((s[i] & 0xc0) != 0x80) return 0;
        v = v << 6 | (s[i] & 0x3f);
    }
    if (v < min || v > 0x10ffff || (v >= 0xd800 && v <= 0xdfff)) return 0;
    *cp = static_cast<wchar_t>(v);
    return len;
}

}  // namespace

void charset_init() {
    setlocale(LC_CTYPE, "");
    charset_utf8 = strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
}

long utf8_columns(const char *s, size_t n) {
    long columns = 0;
    size_t i = 0;
    const unsigned char *u = reinterpret_cast<const unsigned char *>(s);
    while (i < n) {
        wchar_t cp;
        size_t len = u[i] < 0x80 ? 1 : decode_utf8(u + i, n - i, &cp);
        int w = len > 1 ? wcwidth(cp) : -1;
        if (w < 0) {   // ASCII, a byte that is not UTF-8, or a character that cannot be printed
            if (len == 0) len = 1;
            columns += static_cast<long>(len);
        } else {
            columns += w;
        }
        i += len;
    }
    return columns;
}
