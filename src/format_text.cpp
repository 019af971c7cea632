// The text tree: the printer's own lines as they are, the verbose text unescaped.
#include "format.h"
#include "print.h"

// A limited directory counts the entries it leaves out, which a pruned listing
// cannot know without reading them.
const format_refusal_t format_text_refusals[] = {
    {GIVEN_FILELIMIT, GIVEN_PRUNE, REFUSE_FILELIMIT},
    {GIVEN_BASE, 0, REFUSE_BASE},
    {0, 0, nullptr},
};

const format_t format_text = {
    .run_begin = format_none_operands,
    .run_end = format_none,
    .operand_begin = format_none_begin,
    .operand_summary = summary_write,
    .operand_end = format_none,
    .missing = format_none_operand,
    .entry = print_text_line,
    .more = print_text_more,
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
    .refuses = format_text_refusals,
    .ignores = 0,
};
