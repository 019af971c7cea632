// --icons: a glyph in front of each name of the text tree, by the entry's type,
// name and extension (the table is icons_table.h), then a blank. A glyph counts
// as one column in any locale, which is what a terminal with a Nerd Font draws.
#pragma once

#include "node.h"

/// Takes the WHEN of --icons ("always", "auto", "never" or an alias; null for
/// the bare option, which means always); false for any other word.
bool icons_set_when(const char *when);

/// The glyph of an entry (UTF-8), from its type, then its name and extension.
const char *icon_for(const nodeinfo_t *node);

/// Whether this run draws icons: -1 until first asked, then 0 or 1.
extern int icons_active;
/// Settles icons_active from the option, the terminal and the format.
bool icons_settle();

/// Writes node's glyph and a blank.
void icons_write(const nodeinfo_t *node);

/// Writes node's glyph and a blank when icons are on; returns the columns written.
inline int icons_put(const nodeinfo_t *node) {
    if (icons_active == 0 || (icons_active < 0 && !icons_settle())) return 0;
    icons_write(node);
    return 2;
}
