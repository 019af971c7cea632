// The long options as getopt_long reads them: one row each, their codes, and the
// exact names that keep an abbreviation meaning what it meant before a newer
// option shared its first letters.
#pragma once

#include <getopt.h>

// The long options have no letter: their codes start past every byte value.
enum long_option_code {
    LONG_OPTION_FIRST = 256,
    LONG_OPTION_EXCLUDE = LONG_OPTION_FIRST,
    LONG_OPTION_EXCLUDE_FROM,
    LONG_OPTION_ONE_FILE_SYSTEM,
    LONG_OPTION_GITIGNORE,        // --gitignore
    LONG_OPTION_GIT,              // --git
    LONG_OPTION_JSON,
    LONG_OPTION_COLOR,            // --color[=WHEN]
    LONG_OPTION_HUMAN_READABLE,   // --human-readable
    LONG_OPTION_PRUNE,            // --prune
    LONG_OPTION_DIRS_FIRST,       // --dirs-first
    LONG_OPTION_SUMMARY,          // --summary
    LONG_HTML_PAGE,
    LONG_BASE,
    LONG_OPTION_THREADS,          // --threads=N
    LONG_OPTION_SORT,             // --sort=WORD
    LONG_OPTION_CHARSET,          // --charset=SET
    LONG_OPTION_FILELIMIT,        // --filelimit=N
    LONG_OPTION_HYPERLINK,        // --hyperlink[=WHEN]
    LONG_OPTION_FROMFILE,         // --fromfile[=FILE]
    LONG_OPTION_NULL,             // --null
    LONG_OPTION_DU,               // --du[=MODE]
    LONG_OPTION_NO_CONFIG,        // --no-config
    LONG_OPTION_ICONS,            // --icons[=WHEN]
    LONG_OPTION_MARKDOWN,         // --markdown[=STYLE]
    LONG_OPTION_PATHS,            // --paths
    LONG_OPTION_PATHS0,           // --paths0
    LONG_OPTION_OCTAL,            // --octal
    LONG_OPTION_NUMERIC_IDS,      // --numeric-ids
    LONG_OPTION_INODES,           // --inodes
    LONG_OPTION_LINKS,            // --links
    LONG_OPTION_NO_DOTFILES,      // --no-dotfiles
    LONG_OPTION_TYPE,             // --type=LIST
    LONG_OPTION_PERCENT, LONG_OPTION_MIN_SIZE, LONG_OPTION_NEWEST,   // --percent, --min-size=SIZE, --newest
    LONG_OPTION_HELP,
    LONG_OPTION_VERSION,
};

/// One row per long option, in the order the usage text lists them, then the
/// kept abbreviations; ended by a row of zeros.
extern const struct option long_options[];
