// Standalone web page (--html-page): the same walk as the text tree, written as
// one HTML5 document with folding directories, links and inline icons.
#pragma once

#include "node.h"

#include <cstddef>

extern int opt_html_page;           // 1 with --html-page
extern const char *opt_html_base;   // --base prefix of every link, null for none

/// Why a --base URL is refused (a scheme that could run a script, a leading blank), null when it is accepted.
const char *page_base_refusal(const char *url);
/// Writes the document head and opens its body; operands is the null-ended operand list.
void page_begin(char **operands);
/// Closes the document.
void page_end();
/// Writes the row of one entry; a directory's row opens its <details>.
void page_line(nodeinfo_t *node);
/// Closes the <details> that a directory's row opened; nothing when its row was never written.
void page_dir_end(nodeinfo_t *dir);
/// Writes text as HTML text: & < > " ' as references, invalid UTF-8 and controls as U+FFFD.
void page_text(const char *text, size_t len);
/// Writes the bytes of text percent-encoded: all but the unreserved set and "/".
void page_percent(const char *text, size_t len);
/// Writes the href of an entry: --base, then its percent-encoded path from the working directory.
void page_href(nodeinfo_t *node);
