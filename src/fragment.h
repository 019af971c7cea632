// The HTML fragment (-h, -H): the text tree's lines, each an anchor with an icon
// that the browser supplies, link targets guarded so that a browser reads every
// one as a path on the page's own host. Its format table is format_fragment.
#pragma once

#include "node.h"

/// Writes text with & < > " replaced by character references.
void put_html_escaped(const char *text);
/// "./", "/." or "": what must precede a link target so that a browser reads it as a path on the page's own host.
const char *link_guard(const char *target);
/// Writes a link target escaped, behind the guard that keeps it a path on the page's own host.
void put_link_target(const char *target);
/// Writes the anchor opening and icon image of an entry.
void HTML_A(nodeinfo_t *node);
/// Link target from the root operand down; caller frees with xfree.
char *make_URL_NOBASE(nodeinfo_t *node);
/// Link target relative to the listed directory; caller frees with xfree.
char *make_URL_BASE(nodeinfo_t *node);
/// Icon name for a non-directory entry's name.
const char *get_icon(const char *name);
