// The texts of --help and --version: the long options that follow the usage
// text, one row of a table each, and the version with the licence notice.
#include "help.h"
#include "output.h"

namespace {

// A row of either table below. The rows are filled by position, so swapping the two members would
// still compile and print each description in front of its option. Both tables are constexpr and
// private to this source file: a row here only adds a line to the help and does not make the
// option accepted on the command line.
struct long_option_help_t {
    // Brackets mark an argument that may be left out, as in "--color[=WHEN]"; without them, as in
    // "--sort=WORD", it belongs to the option. The string is printed exactly as it stands here.
    const char *option;   // as typed, with its argument's name
    // Holds no newline of its own, since the loops in write_long_options end each row with one.
    // Where the argument is optional, it also says what its absence means, as "always (without
    // WHEN)" does.
    const char *text;     // what it does
};

// One row per long option, in the order of the option table.
constexpr long_option_help_t long_option_help[] = {
    {"--exclude=PATTERN", "skip entries matching PATTERN (name, or path with /)"},
    {"--exclude-from=FILE", "exclude the patterns of FILE, read as a .gitignore"},
    {"--one-file-system", "do not read directories on another file system"},
    {"--gitignore", "leave out what git ignores, and .git"},
    {"--git", "each entry's git status letters (as git status --porcelain), before the size"},
    {"--json", "one JSON document instead of the tree (not with -h, -H, -V)"},
    {"--color[=WHEN]", "colour the names from LS_COLORS: always (without WHEN), auto or never"},
    {"--human-readable", "long listing, sizes as ls -lh writes them (1.0K, 14K, 2.3M)"},
    {"--prune", "leave out the directories in which nothing would be shown"},
    {"--dirs-first", "the directories of each directory before its other entries"},
    {"--summary", "after each tree, the numbers of directories and files shown"},
    {"--html-page", "one standalone web page instead of the tree (not with -h, -H, --json)"},
    {"--base=URL", "with --html-page: put URL in front of every link"},
    {"--threads=N", "read directories on N threads in all (1: the printing one alone)"},
    {"--sort=WORD", "order of each directory: name, time, size, version (as ls -v) or none (as read)"},
    {"--charset=SET", "draw the branches in ascii (the default) or utf-8 box-drawing characters"},
    {"--filelimit=N", "show at most N entries of a directory, then a line saying how many more"},
    {"--hyperlink[=WHEN]", "names as terminal links to their files: always (without WHEN), auto or never"},
    {"--fromfile[=FILE]", "the tree of the paths in FILE, one a line (standard input without FILE or for -)"},
    {"--null", "with --fromfile: the paths end in NUL bytes, not newlines (git ls-files -z)"},
    {"--du[=MODE]", "long listing, each directory's size the total of its subtree: apparent (without MODE), disk or inodes"},
    {"--octal", "long listing, the mode in octal as stat %04a writes it"},
    {"--numeric-ids", "with -u, -g: owners and groups as numbers, as ls -n"},
    {"--inodes", "long listing, the inode number first"},
    {"--links", "long listing, the number of hard links"},
    {"--no-dotfiles", "leave out the entries whose name begins with a dot (--du still counts them)"},
    {"--type=LIST", "show only the non-directories of these types, as fd -t: f d l p s b c x e"},
    {"--percent", "with --du: each entry's share of what its directory holds, with a bar"},
    {"--min-size=SIZE", "hide entries smaller than SIZE (40K, 1.5G), still counted (with --du: the totals)"},
    {"--newest", "with --du: the date column shows the newest change below each directory"},
    {"--no-config", "do not read the default options of the file DIRVEX_CONFIG_PATH names"},
    {"--icons[=WHEN]", "a Nerd Fonts glyph before each name: always (without WHEN), auto or never"},
    {"--markdown[=STYLE]", "a Markdown nested list instead of the tree: plain (without STYLE) or links"},
    {"--paths", "one path a line instead of the tree, as find prints them"},
    {"--paths0", "the same, each path ended by a NUL byte (xargs -0)"},
    {"--help", "this message on standard output"},
    {"--version", "version and license"},
};

// The option letters that came after the usage text was fixed.
constexpr long_option_help_t more_option_help[] = {
    {"-p", "long listing, the mode as ls -l writes it, + for an ACL"},
    {"-u", "long listing, the owner"},
    {"-g", "long listing, the group"},
    {"-L depth", "the same as -D"},
    {"-a", "accepted: every entry is shown already"},
};

}  // namespace

// Prints the two tables one after the other, each under its own heading, in the order of their
// rows. Both loops run over the whole array, so a new row needs no count changed.
void write_long_options() {
    out("  more options\n");
    // Each row becomes three blanks, the option, " : " and the text, as in "   -L depth : the same
    // as -D". Nothing is padded, so the texts start at different columns and a long option name
    // shifts only its own line.
    for (const auto &row : more_option_help) {
        out("   ");
        out_str(row.option);
        out(" : ");
        out_str(row.text);
        out("\n");
    }
    out("  long options\n");
    // Same layout as the loop above; a change to the row format has to be made in both, or the two
    // lists will look different.
    for (const auto &row : long_option_help) {
        out("   ");
        out_str(row.option);
        out(" : ");
        out_str(row.text);
        out("\n");
    }
}

void write_version() {
    // The version is joined to its neighbours as adjacent string literals, so DIRVEX_VERSION must
    // be a macro that expands to a quoted string; a number or a char pointer would not compile
    // here.
    out("dirvex " DIRVEX_VERSION "\n"
        "License MIT: copyright the dirvex developers; see the LICENSE file.\n");
}
