// Hyperlinks (--hyperlink): on a terminal that supports them, each name of the
// tree is an OSC 8 link to file://HOST/absolute/path, written as ls --hyperlink
// writes it; the visible text and its columns do not change. The path is the
// operand's, resolved, then the names below it; a link is named itself, never followed.
#pragma once

#include "node.h"

/// Takes the WHEN of --hyperlink ("always", "auto", "never" or an alias as --color
/// takes them; null for the bare option, which means always); false for any other word.
bool hyperlink_set_when(const char *when);

/// Writes the opening of node's link when links are on for this run (never with
/// -h, -H, --json or --html-page) and returns true; the caller then writes the name
/// and hyperlink_end. A root record (no parent) sets the directory its entries are below.
inline bool hyperlink_begin(const nodeinfo_t *node);

/// Links in this run: -1 until the first name, then 0 or 1; only hyperlink_begin reads it.
extern int hyperlink_active;
/// hyperlink_begin once links may be on.
bool hyperlink_begin_on(const nodeinfo_t *node);
inline bool hyperlink_begin(const nodeinfo_t *node) { return hyperlink_active != 0 && hyperlink_begin_on(node); }
/// Writes the end of the link that hyperlink_begin opened.
void hyperlink_end();

/// Writes text percent-encoded as in a file URL: letters, digits and "-._~" as
/// they are, '/' too when slash_kept, every other byte as '%' and two lower-case hex digits.
void hyperlink_put_encoded(const char *text, size_t n, bool slash_kept);

/// The absolute path of the file that path names, links resolved (realpath), "" for the
/// root; when link, path names a symbolic link: the directory that holds it is resolved and
/// the link's own name follows. malloc'ed; null when it cannot be resolved (errno tells why).
char *hyperlink_resolved(const char *path, bool link);

/// The absolute form of a path without resolving links: the working directory (cwd)
/// in front of a relative one, "." and empty segments dropped, ".." taking off a
/// segment of cwd (a physical directory) or the root's, kept after any other.
/// "" for "/"; malloc'ed, null when memory is refused.
char *hyperlink_absolute(const char *path, const char *cwd);
