// --markdown: the Markdown list's format table and its escaping. See markdown.h.
// The escapes are those that CommonMark and Python-Markdown both read: a
// backslash before the punctuation both take it before, character references
// for the rest (&, <, blanks that a renderer would drop, line breaks).
#include "markdown.h"
#include "columns.h"
#include "comforts.h"
#include "format.h"
#include "html_page.h"
#include "output.h"
#include "print.h"

#include <cstring>

int opt_markdown = MARKDOWN_OFF;

namespace {

// What a byte needs anywhere in a name.
enum md_class : unsigned char { MD_PLAIN, MD_BACKSLASH, MD_REFERENCE };

constexpr auto byte_class = [] {
    struct table_t { md_class c[256]; } t{};
    for (unsigned char b : "\\`*_[]") t.c[b] = MD_BACKSLASH;   // code, emphasis, links
    for (unsigned char b : "&<\n\r\t") t.c[b] = MD_REFERENCE;   // entities, HTML, lines
    t.c[0] = MD_PLAIN;                                           // the literals' terminators
    return t;
}();

// Bytes that open a block where the line's text begins: a heading, a quote, a
// bullet list, a thematic break.
bool starts_block(char c) { return c == '#' || c == '>' || c == '+' || c == '-'; }

void put_reference(unsigned char c) {
    switch (c) {
    case '&': out("&amp;"); return;
    case '<': out("&lt;"); return;
    case ' ': out("&#32;"); return;
    case '~': out("&#126;"); return;
    default: break;
    }
    out("&#");
    out_long(c);
    out(";");
}

// Where the escaped part of a name ends at its start: the blanks a renderer would
// take for indentation, a byte that opens a block, a fence of tildes, and the "."
// or ")" of an ordered list marker (digits, then the mark, then a blank or the end).
size_t put_start(const char *s, size_t n) {
    size_t i = 0;
    while (i < n && s[i] == ' ') {
        put_reference(' ');
        i++;
    }
    if (i == n) return i;
    if (i == 0 && starts_block(s[0])) {
        out("\\");
        out_char(s[0]);
        return 1;
    }
    if (i == 0 && s[0] == '~') {
        put_reference('~');
        return 1;
    }
    size_t digits = i;
    while (digits < n && s[digits] >= '0' && s[digits] <= '9') digits++;
    bool marker = digits > i && digits < n && (s[digits] == '.' || s[digits] == ')') &&
                  (digits + 1 == n || s[digits + 1] == ' ' || s[digits + 1] == '\t');
    if (!marker) return i;
    out_name(s + i, digits - i);
    out("\\");
    out_char(s[digits]);
    return digits + 1;
}

}  // namespace

void markdown_put_text(const char *text, size_t len, bool at_start) {
    size_t end = len;
    while (end > 0 && text[end - 1] == ' ') end--;   // trailing blanks would be dropped
    size_t i = at_start ? put_start(text, end) : 0;
    size_t run = i;
    for (; i < end; i++) {
        md_class c = byte_class.c[static_cast<unsigned char>(text[i])];
        if (c == MD_PLAIN) continue;
        out_name(text + run, i - run);
        if (c == MD_BACKSLASH) {
            out("\\");
            out_char(text[i]);
        } else {
            put_reference(static_cast<unsigned char>(text[i]));
        }
        run = i + 1;
    }
    if (run < end) out_name(text + run, end - run);
    for (i = end; i < len; i++) put_reference(' ');
}

bool markdown_set(const char *word) {
    if (!word || strcmp(word, "plain") == 0) opt_markdown = MARKDOWN_PLAIN;
    else if (strcmp(word, "links") == 0) opt_markdown = MARKDOWN_LINKS;
    else return false;
    return true;
}

namespace {

bool written;   // a list has been written: the next one needs a blank line first

void markdown_entry(nodeinfo_t *node) {
    if (!node->parent && written) out("\n");
    written = true;
    out_blanks(2 * (get_depth(node) - 1));
    out("- ");
    bool linked = opt_markdown == MARKDOWN_LINKS;
    if (linked) out("[");
    int len = node_name_len(node);
    markdown_put_text(node->name, static_cast<size_t>(len), true);
    if (S_ISDIR(node->sb.st_mode) && !(len == 1 && node->name[0] == '/')) out("/");
    if (linked) {
        out("](");
        page_href(node);
        out(")");
    }
    if (node->symlink) {
        out("@ -> ");
        markdown_put_text(node->symlink, strlen(node->symlink), false);
    }
    if (columns_shown()) columns_write_text(node);
    out("\n");
}

// The line that a limited directory ends with, an entry of its list.
void markdown_more(nodeinfo_t *parent, long more) {
    out_blanks(2 * get_depth(parent));
    out("- ... ");
    out_long(more);
    out_str(more == 1 ? " more entry" : " more entries");
    print_more_held();   // after the words, as an entry's columns follow its name
    out("\n");
}

// The summary as a paragraph of its own, apart from the lists.
void markdown_summary(summary_counts_t counts) {
    out("\n");
    summary_write(counts);
}

// One Markdown document: no other format in it, no debug text, no page base.
constexpr format_refusal_t refusals[] = {
    {GIVEN_FILELIMIT, GIVEN_PRUNE, REFUSE_FILELIMIT},
    {GIVEN_FRAGMENT | GIVEN_JSON | GIVEN_PAGE | GIVEN_PATHS | GIVEN_VERBOSE, 0,
     "option '--markdown' cannot be used with -h, -H, --json, --html-page, --paths, --paths0 or -V"},
    {GIVEN_BASE, 0, REFUSE_BASE},
    {0, 0, nullptr},
};

}  // namespace

const format_t format_markdown = {
    .run_begin = format_none_operands,
    .run_end = format_none,
    .operand_begin = format_none_begin,
    .operand_summary = markdown_summary,
    .operand_end = format_none,
    .missing = format_none_operand,
    .entry = markdown_entry,
    .more = markdown_more,
    .dir_end = format_none_node,
    .contents_begin = format_none_node,
    .contents_end = format_none_node,
    .dir_error = format_none_error,
    .text = format_plain_text,
    .verbose_begin = format_none,
    .verbose_end = format_none,
    .note_begin = format_none,
    .note_end = format_none,
    .counts_begin = format_none,
    .counts_end = format_none,
    .refuses = refusals,
    .ignores = FORMAT_IGNORES_COLOR | FORMAT_IGNORES_HYPERLINK | FORMAT_IGNORES_ICONS,
};
