// Colours for entry names (--color): the rules of LS_COLORS in dircolors
// format, or dircolors' own defaults, written around the name only.
#pragma once

#include "node.h"

#include <cstddef>
#include <sys/stat.h>

/// Takes the WHEN of --color ("always", "auto", "never" or an alias; null for
/// the bare option, which means always); false for any other word.
bool color_set_when(const char *when);

/// Whether the option, the terminal, NO_COLOR and HTML mode ask for colour, before
/// LS_COLORS is read (which may still turn it off, at the first name).
bool color_wanted();

/// Writes the name of an entry's line, coloured; false, with nothing written,
/// when colour is off for this run (so the caller writes it plainly).
bool color_put_name(nodeinfo_t *node, size_t len);

/// Writes one status letter in the colour sgr (SGR parameters); false, with
/// nothing written, when colour is off. A blank is written plainly.
bool color_put_letter(char letter, const char *sgr);
/// Writes a link's target text coloured after what it points to; false, with
/// nothing written, when colour is off.
bool color_put_target(nodeinfo_t *node, size_t len);

// ---- The rules themselves, for the tests ----

/// Rules from an LS_COLORS value over the built-in type colours; null or ""
/// for dircolors' whole default database. False when the value cannot be read
/// (the rules are then the defaults).
bool color_load(const char *ls_colors);

/// A byte string that is not NUL-terminated.
struct color_text_t {
    const char *s;   // first byte; null when n is 0
    size_t n;        // bytes
};

/// The SGR parameters for an entry's name (len bytes), n == 0 for none. For a
/// symbolic link, target is the status of what it points to, null when missing.
color_text_t color_for(nodeinfo_t *node, size_t len, const struct stat *target);
/// The SGR parameters for a link's target text (target as above).
color_text_t color_for_target(nodeinfo_t *node, const struct stat *target);
