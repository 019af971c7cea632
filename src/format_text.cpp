// The text tree and its HTML fragment (-h, -H): both write the printer's own
// lines. The fragment puts each tree in a <PRE>, after its BASE line with -H,
// escapes the verbose text, and hides the notes of -V in comments.
#include "format.h"
#include "output.h"

#include <cstdlib>
#include <unistd.h>

namespace {

// The BASE line of one operand; the default operand names the working directory.
void write_base_line(const char *operand, bool named) {
    if (!named) {
        char *cwd = getcwd(nullptr, 0);
        if (!cwd) return;
        out("<BASE HREF=\"");
        put_link_target(cwd);
        // A working directory of "/" takes no second slash.
        out_str(strcmp(cwd, "/") == 0 ? "./\">\n" : "/./\">\n");
        free(cwd);
        return;
    }
    out("<BASE HREF=\"");
    if (strcmp(operand, "/") == 0) {
        out("/\">\n");
        return;
    }
    put_link_target(operand);
    out("/\">\n");
}

void fragment_operand_begin(const char *operand, bool named) {
    if (opt_html == 'H') write_base_line(operand, named);
    out("<PRE>\n");
}

void fragment_pre_end() { out("</PRE>\n"); }

void fragment_pre_begin() { out("<PRE>\n"); }

void fragment_note_begin() { out("<!--\n"); }

void fragment_note_end() { out("-->\n"); }

}  // namespace

const format_t format_text = {
    .run_begin = format_none_operands,
    .run_end = format_none,
    .operand_begin = format_none_begin,
    .operand_summary = summary_write,
    .operand_end = format_none,
    .missing = format_none_operand,
    .entry = print_text_line,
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
};

const format_t format_fragment = {
    .run_begin = format_none_operands,
    .run_end = format_none,
    .operand_begin = fragment_operand_begin,
    .operand_summary = summary_write,
    .operand_end = fragment_pre_end,
    .missing = format_none_operand,
    .entry = print_text_line,
    .dir_end = format_none_node,
    .contents_begin = format_none_node,
    .contents_end = format_none_node,
    .dir_error = format_none_error,
    .text = put_html_escaped,
    .verbose_begin = format_none,
    .verbose_end = format_none,
    .note_begin = fragment_note_begin,
    .note_end = fragment_note_end,
    .counts_begin = fragment_pre_begin,
    .counts_end = fragment_pre_end,
};
