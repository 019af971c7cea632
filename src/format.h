// Output formats: every format is one table of hooks, chosen once after the
// options are read. The driver, the directory reader and the printer write a
// run only through the chosen table, so none of them knows a format: a new one
// is a table in a file of its own and a line in format_choose. A hook that a
// format has no use for is one of the no-ops below, so callers never test. The
// table also says which options the format refuses and which it reads as not
// given, so that no check elsewhere names a format.
#pragma once

#include "node.h"
#include "comforts.h"

#include <cstddef>

/// Options that a format may refuse, as bits of format_options_given().
enum : unsigned {
    GIVEN_FILELIMIT = 1u << 0,   // --filelimit
    GIVEN_PRUNE = 1u << 1,       // --prune
    GIVEN_FRAGMENT = 1u << 2,    // -h, -H
    GIVEN_JSON = 1u << 3,        // --json
    GIVEN_PAGE = 1u << 4,        // --html-page
    GIVEN_VERBOSE = 1u << 5,     // -V above 0
    GIVEN_BASE = 1u << 6,        // --base
    GIVEN_MARKDOWN = 1u << 7,    // --markdown
    GIVEN_PATHS = 1u << 8,       // --paths, --paths0
};

/// What a format refuses: any option of with, while every option of also is given too.
struct format_refusal_t {
    unsigned with;          // GIVEN_* bits, any of which is refused
    unsigned also;          // GIVEN_* bits that must all be given as well, 0 for none
    const char *message;    // the usage error, after the program's name; null ends a table
};

/// Options that a format reads as not given, as bits of format_t::ignores.
enum : unsigned {
    FORMAT_IGNORES_COLOR = 1u << 0,       // --color: no escape sequences in its output
    FORMAT_IGNORES_HYPERLINK = 1u << 1,   // --hyperlink: no terminal links either
    FORMAT_IGNORES_ICONS = 1u << 2,       // --icons: no glyphs in front of the names
};

// The refusals that several formats share, each the same text in all.
inline constexpr const char REFUSE_FILELIMIT[] = "option '--filelimit' cannot be used with --prune, --json or --html-page";
inline constexpr const char REFUSE_PAGE[] = "option '--html-page' cannot be used with -h, -H or --json";
inline constexpr const char REFUSE_BASE[] = "option '--base' can only be used with --html-page";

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
    void (*more)(nodeinfo_t *parent, long more);   // --filelimit's line for the entries it left out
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
    // ---- Options ----
    const format_refusal_t *refuses;               // in the order they are checked
    unsigned ignores;                              // FORMAT_IGNORES_* bits
};

/// The format of this run: plain text until format_choose runs.
extern const format_t *fmt;

extern const format_t format_text;       // the text tree (format_text.cpp)
extern const format_t format_fragment;   // -h, -H: the text tree as an HTML fragment (format_text.cpp)
extern const format_t format_json;       // --json (json.cpp)
extern const format_t format_page;       // --html-page (html_page.cpp)
extern const format_t format_markdown;   // --markdown (markdown.cpp)
extern const format_t format_paths;      // --paths, --paths0 (paths.cpp)

/// Sets fmt by the options read; call once they are all read.
void format_choose();
/// The GIVEN_* bits of the options read.
unsigned format_options_given();
/// Why the chosen format refuses the options read, null when it takes them.
const char *format_refusal();
/// Whether the chosen format reads an option (FORMAT_IGNORES_*) as not given.
inline bool format_ignores(unsigned option);

/// Refusals of the text tree and its HTML fragment (format_text.cpp).
extern const format_refusal_t format_text_refusals[];

// ---- Shared hooks ----
void format_none();
void format_none_operands(char **operands);
void format_none_operand(const char *operand);
void format_none_begin(const char *operand, bool named);
void format_none_node(nodeinfo_t *node);
void format_none_more(nodeinfo_t *parent, long more);
void format_none_error(nodeinfo_t *dir, const char *message, const char *path);
void format_none_summary(summary_counts_t counts);
/// Writes a text as it is, but for the terminal's masking of controls.
void format_plain_text(const char *text);

inline bool format_ignores(unsigned option) { return (fmt->ignores & option) != 0; }
