// Output formats: every format is one table of hooks, chosen once after the
// options are read. The driver, the directory reader and the printer write a
// run only through the chosen table, so none of them knows a format: a new one
// is a table in a file of its own and a line in format_choose. A hook that a
// format has no use for is one of the no-ops below, so callers never test.
#pragma once

#include "dirvex.h"
#include "comforts.h"

#include <cstddef>

struct format_t {
    // ---- Run ----
    void (*run_begin)(char **operands);            // before anything else; operands null-ended
    void (*run_end)();                             // after the reports: the last bytes of the run
    // ---- Operands ----
    void (*operand_begin)(const char *operand, bool named);   // before its tree; named: not the default "."
    void (*operand_summary)(summary_counts_t counts);         // --summary, after its tree
    void (*operand_end)();                                    // after its tree and summary
    void (*missing)(const char *operand);          // its status cannot be taken; the message is written
    // ---- Entries, in walk order ----
    void (*entry)(nodeinfo_t *node);               // one shown entry: its line or object
    void (*dir_end)(nodeinfo_t *dir);              // after a directory's entry and all below it
    void (*contents_begin)(nodeinfo_t *dir);       // before the entries of a directory that was read
    void (*contents_end)(nodeinfo_t *dir);         // after them
    void (*dir_error)(nodeinfo_t *dir, const char *message, const char *path);   // it cannot be read; the message is written
    // ---- Verbose text (-V, the list dump, the summary line) ----
    void (*text)(const char *text);                // a name or pattern within it
    void (*verbose_begin)();                       // around each block of it
    void (*verbose_end)();
    void (*note_begin)();                          // around a part that belongs to no listing
    void (*note_end)();                            //   (banner, pool report, pattern lists)
    void (*counts_begin)();                        // around the counts by type
    void (*counts_end)();
};

/// The format of this run: plain text until format_choose runs.
extern const format_t *fmt;

extern const format_t format_text;       // the text tree (format_text.cpp)
extern const format_t format_fragment;   // -h, -H: the text tree as an HTML fragment (format_text.cpp)
extern const format_t format_json;       // --json (json.cpp)
extern const format_t format_page;       // --html-page (html_page.cpp)

/// Sets fmt by the options read; call once they are all read and checked.
void format_choose();

// ---- Shared hooks ----
void format_none();
void format_none_operands(char **operands);
void format_none_operand(const char *operand);
void format_none_begin(const char *operand, bool named);
void format_none_node(nodeinfo_t *node);
void format_none_error(nodeinfo_t *dir, const char *message, const char *path);
/// Writes a text as it is, but for the terminal's masking of controls.
void format_plain_text(const char *text);
