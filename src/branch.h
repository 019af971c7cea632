// Branch drawing (--charset): the glyphs of the tree's indentation and of the
// branch in front of each name, ASCII or the box-drawing characters of UTF-8.
// Either way a glyph takes one column, so every line keeps the ASCII tree's columns.
#pragma once

#include "node.h"
#include "output.h"

#include <cstddef>

/// Takes the word of --charset: "ascii" or "utf-8" ("utf8", any case); false for any other.
bool branch_set_charset(const char *word);

/// branch_set_charset's choice; only the inline paths below read it.
extern bool branch_utf8;

/// out_indent in UTF-8: each '|' of the text becomes U+2502.
void out_indent_utf8(const char *s, size_t n);

/// Writes indentation made of "  ", "|   " and "    " in the chosen glyphs.
inline void out_indent(const char *s, size_t n) {
    if (branch_utf8) out_indent_utf8(s, n);
    else out_n(s, n);
}

/// Writes the branch in front of a name (4 columns): "+-- " in ASCII; in UTF-8
/// U+251C U+2500 U+2500 blank, or U+2514 for the last one shown (last).
inline void out_branch(bool last) {
    if (!branch_utf8) out("+-- ");
    else if (last) out("\xe2\x94\x94\xe2\x94\x80\xe2\x94\x80 ");
    else out("\xe2\x94\x9c\xe2\x94\x80\xe2\x94\x80 ");
}
