// Branch drawing. See branch.h.
#include "branch.h"

#include <strings.h>

bool branch_utf8 = false;

bool branch_set_charset(const char *word) {
    static const struct {
        const char *word;
        bool utf8;
    } words[] = {{"ascii", false}, {"utf-8", true}, {"utf8", true}};
    for (const auto &w : words) {
        if (strcasecmp(word, w.word) == 0) {
            branch_utf8 = w.utf8;
            return true;
        }
    }
    // An unknown word leaves branch_utf8 at its earlier value.
    return false;
}

void out_indent_utf8(const char *s, size_t n) {
    const char *end = s + n;
    // The search stops at end, so s needs no terminator; for "|   " the bar goes out as three
    // bytes and the final out_n writes the three blanks.
    while (const char *bar = static_cast<const char *>(memchr(s, '|', end - s))) {
        out_n(s, bar - s);
        out("\xe2\x94\x82");
        s = bar + 1;
    }
    out_n(s, end - s);
}
