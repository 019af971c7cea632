// --paths, --paths0: the flat list's format table. See paths.h.
#include "paths.h"
#include "columns.h"
#include "node.h"
#include "format.h"
#include "output.h"
#include "xmalloc.h"

#include <cstring>

int opt_paths = PATHS_OFF;

namespace {

// An operand that ends in '/' (but "/" itself) takes no second one before the
// names below it, as find writes them: where the path builder's extra one stands.
size_t extra_slash_at;   // 0 for none

void paths_operand_begin(const char *operand, bool) {
    size_t len = strlen(operand);
    extra_slash_at = len > 1 && operand[len - 1] == '/' ? len : 0;
}

void paths_entry(nodeinfo_t *node) {
    if (columns_shown()) {
        columns_write_text(node);
        out(" ");
    }
    char *path = make_pathname(node);
    size_t len = strlen(path);
    if (node->parent && extra_slash_at && extra_slash_at < len && path[extra_slash_at] == '/') {
        out_name(path, extra_slash_at);
        out_name(path + extra_slash_at + 1, len - extra_slash_at - 1);
    } else {
        out_name(path, len);
    }
    xfree(path);
    out_char(opt_paths == PATHS_NUL ? '\0' : '\n');
}

// A path a line and nothing else: no other format, no debug text, no summary line
// (a script reads every line as a path), no line for what a limited directory leaves out.
constexpr format_refusal_t refusals[] = {
    {GIVEN_FILELIMIT, 0, "option '--filelimit' cannot be used with --paths or --paths0"},
    {GIVEN_FRAGMENT | GIVEN_JSON | GIVEN_PAGE | GIVEN_VERBOSE, 0,
     "option '--paths' or '--paths0' cannot be used with -h, -H, --json, --html-page or -V"},
    {GIVEN_BASE, 0, REFUSE_BASE},
    {0, 0, nullptr},
};

}  // namespace

const format_t format_paths = {
    .run_begin = format_none_operands,
    .run_end = format_none,
    .operand_begin = paths_operand_begin,
    .operand_summary = format_none_summary,
    .operand_end = format_none,
    .missing = format_none_operand,
    .entry = paths_entry,
    .more = format_none_more,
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
