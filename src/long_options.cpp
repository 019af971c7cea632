// The long-option table; see long_options.h.
#include "long_options.h"

namespace {

// "--f" meant --filelimit and "--d" --dirs-first, the one option beginning with
// each letter, until --fromfile and --du came: as exact names they keep that
// meaning (an exact name wins over the prefixes).
constexpr char filelimit_abbreviation[] = "f";
constexpr char dirs_first_abbreviation[] = "d";
// "--n" likewise meant --null until --no-config came, and "--p" --prune until --paths.
// Those that later options shared otherwise are spelt out before they are read
// (option_words.h).
constexpr char null_abbreviation[] = "n";
constexpr char prune_abbreviation[] = "p";

}  // namespace

// One row per long option, in the order the usage text lists them.
const struct option long_options[] = {
    {"exclude", required_argument, nullptr, LONG_OPTION_EXCLUDE},
    {"exclude-from", required_argument, nullptr, LONG_OPTION_EXCLUDE_FROM},
    {"one-file-system", no_argument, nullptr, LONG_OPTION_ONE_FILE_SYSTEM},
    {"gitignore", no_argument, nullptr, LONG_OPTION_GITIGNORE},
    {"git", no_argument, nullptr, LONG_OPTION_GIT},
    {"json", no_argument, nullptr, LONG_OPTION_JSON},
    {"color", optional_argument, nullptr, LONG_OPTION_COLOR},
    {"human-readable", no_argument, nullptr, LONG_OPTION_HUMAN_READABLE},
    {"prune", no_argument, nullptr, LONG_OPTION_PRUNE},
    {"dirs-first", no_argument, nullptr, LONG_OPTION_DIRS_FIRST},
    {"summary", no_argument, nullptr, LONG_OPTION_SUMMARY},
    {"html-page", no_argument, nullptr, LONG_HTML_PAGE},
    {"base", required_argument, nullptr, LONG_BASE},
    {"threads", required_argument, nullptr, LONG_OPTION_THREADS},
    {"sort", required_argument, nullptr, LONG_OPTION_SORT},
    {"charset", required_argument, nullptr, LONG_OPTION_CHARSET},
    {"filelimit", required_argument, nullptr, LONG_OPTION_FILELIMIT},
    {"hyperlink", optional_argument, nullptr, LONG_OPTION_HYPERLINK},
    {"fromfile", optional_argument, nullptr, LONG_OPTION_FROMFILE},
    {"null", no_argument, nullptr, LONG_OPTION_NULL},
    {"du", optional_argument, nullptr, LONG_OPTION_DU},
    {"no-config", no_argument, nullptr, LONG_OPTION_NO_CONFIG},
    {"icons", optional_argument, nullptr, LONG_OPTION_ICONS},
    {"markdown", optional_argument, nullptr, LONG_OPTION_MARKDOWN},
    {"paths", no_argument, nullptr, LONG_OPTION_PATHS},
    {"paths0", no_argument, nullptr, LONG_OPTION_PATHS0},
    {"octal", no_argument, nullptr, LONG_OPTION_OCTAL},
    {"numeric-ids", no_argument, nullptr, LONG_OPTION_NUMERIC_IDS},
    {"inodes", no_argument, nullptr, LONG_OPTION_INODES},
    {"links", no_argument, nullptr, LONG_OPTION_LINKS},
    {"no-dotfiles", no_argument, nullptr, LONG_OPTION_NO_DOTFILES},
    {"type", required_argument, nullptr, LONG_OPTION_TYPE},
    {"percent", no_argument, nullptr, LONG_OPTION_PERCENT},
    {"min-size", required_argument, nullptr, LONG_OPTION_MIN_SIZE},
    {"newest", no_argument, nullptr, LONG_OPTION_NEWEST},
    {"help", no_argument, nullptr, LONG_OPTION_HELP},
    {"version", no_argument, nullptr, LONG_OPTION_VERSION},
    {filelimit_abbreviation, required_argument, nullptr, LONG_OPTION_FILELIMIT},
    {dirs_first_abbreviation, no_argument, nullptr, LONG_OPTION_DIRS_FIRST},
    {null_abbreviation, no_argument, nullptr, LONG_OPTION_NULL},
    {prune_abbreviation, no_argument, nullptr, LONG_OPTION_PRUNE},
    {nullptr, 0, nullptr, 0},
};
