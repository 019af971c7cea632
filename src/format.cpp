// The format of the run: the chooser, and the hooks that several formats share.
#include "format.h"
#include "html_page.h"
#include "json.h"
#include "markdown.h"
#include "paths.h"
#include "output.h"
#include "prune.h"
#include "settings.h"

// Selects the table of hooks that a run is written through and checks the options against it.
// format_choose must come before format_refusal, which walks the refusal rows of whatever table
// fmt points at. Both read the option globals afresh, so neither sees an option parsed later.
const format_t *fmt = &format_text;

// One line per format; when several are asked for, the first one's table refuses the others.
void format_choose() {
    if (opt_markdown) fmt = &format_markdown;
    else if (opt_paths) fmt = &format_paths;
    else if (opt_json) fmt = &format_json;
    else if (opt_html_page) fmt = &format_page;
    else if (opt_html) fmt = &format_fragment;
    else fmt = &format_text;
}

unsigned format_options_given() {
    // A limit of 0 counts as given, since only a negative opt_filelimit means none.
    const struct { bool given; unsigned bit; } options[] = {
        {opt_filelimit >= 0, GIVEN_FILELIMIT}, {opt_prune != 0, GIVEN_PRUNE}, {opt_html != 0, GIVEN_FRAGMENT},
        {opt_json, GIVEN_JSON}, {opt_html_page != 0, GIVEN_PAGE}, {opt_verbose > 0, GIVEN_VERBOSE},
        {opt_html_base != nullptr, GIVEN_BASE}, {opt_markdown != 0, GIVEN_MARKDOWN}, {opt_paths != 0, GIVEN_PATHS},
    };
    unsigned given = 0;
    for (const auto &o : options)
        if (o.given) given |= o.bit;
    return given;
}

const char *format_refusal() {
    unsigned given = format_options_given();
    // The first matching row wins. With --filelimit and --prune, given is 3: the text table's
    // first row finds 3 & 1 nonzero and 3 & 2 equal to 2, so it refuses. An also of 0 holds for
    // every run.
    for (const format_refusal_t *r = fmt->refuses; r->message; r++)
        if ((given & r->with) && (given & r->also) == r->also) return r->message;
    return nullptr;
}

void format_none() {}
void format_none_operands(char **) {}
void format_none_operand(const char *) {}
void format_none_begin(const char *, bool) {}
void format_none_node(nodeinfo_t *) {}
void format_none_more(nodeinfo_t *, long) {}
void format_none_error(nodeinfo_t *, const char *, const char *) {}
void format_none_summary(summary_counts_t) {}

// The text must not be null, as strlen reads it.
void format_plain_text(const char *text) { out_name(text, strlen(text)); }
