// --markdown: the listing as a Markdown nested list, "- name" a line, two blanks
// an indent, every name escaped so that it reads back as the very text it is:
// nothing in it renders as emphasis, code, a link, HTML, a heading, a quote or
// a list of its own. --markdown=links makes each name a link to its path.
#pragma once

#include <cstddef>

enum { MARKDOWN_OFF, MARKDOWN_PLAIN, MARKDOWN_LINKS };
extern int opt_markdown;   // MARKDOWN_*, set while the options are read

/// Takes the word of --markdown (null for the bare option: plain; "plain" or "links");
/// false for any other word.
bool markdown_set(const char *word);

/// Writes len bytes of text escaped for Markdown; at_start when it begins the
/// line's text, where more bytes have a meaning (a heading, a quote, a list marker).
void markdown_put_text(const char *text, size_t len, bool at_start);
