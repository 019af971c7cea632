// The format of the run: the chooser, and the hooks that several formats share.
#include "format.h"
#include "html_page.h"
#include "json.h"
#include "output.h"

const format_t *fmt = &format_text;

// One line per format; the option checks leave at most one of them set.
void format_choose() {
    if (opt_json) fmt = &format_json;
    else if (opt_html_page) fmt = &format_page;
    else if (opt_html) fmt = &format_fragment;
    else fmt = &format_text;
}

void format_none() {}
void format_none_operands(char **) {}
void format_none_operand(const char *) {}
void format_none_begin(const char *, bool) {}
void format_none_node(nodeinfo_t *) {}
void format_none_error(nodeinfo_t *, const char *, const char *) {}

void format_plain_text(const char *text) { out_name(text, strlen(text)); }
