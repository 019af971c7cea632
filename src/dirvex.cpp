// dirvex driver: run settings (settings.h), option reading, usage text, -F's file,
// and the run itself (width, banner, operands, reports), written through the
// hooks of the format chosen once the options are read.
#include "dirvex.h"
#include "pattern_list.h"
#include "print.h"
#include "settings.h"
#include "branch.h"
#include "charset.h"
#include "color.h"
#include "config.h"
#include "columns.h"
#include "du.h"
#include "exclude.h"
#include "fd_budget.h"
#include "filter.h"
#include "format.h"
#include "fromfile.h"
#include "gitignore.h"
#include "help.h"
#include "json.h"
#include "long_options.h"
#include "gitcol.h"
#include "html_page.h"
#include "hyperlink.h"
#include "icons.h"
#include "markdown.h"
#include "paths.h"
#include "comforts.h"
#include "order.h"
#include "option_words.h"
#include "output.h"
#include "prune.h"
#include "sizes.h"
#include "source.h"
#include "status_need.h"
#include "walker.h"
#include "xmalloc.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <getopt.h>
#include <iterator>
#include <sys/ioctl.h>
#include <unistd.h>

// ---- Run settings ----
int opt_verbose = 0;                        // debug level (-V)
int opt_longprint = 0;                      // size and date after each name (-l -t -z)
int opt_revsort = 0;                        // reverse every ordering (-r)
int opt_dironly = 0;                        // directories only (-d)
int opt_ncolumns = 79;                      // width budget of a line (terminal, COLUMNS, -w)
int opt_maxdepth = 0;                       // deepest listed level, 0 for no limit (-D)
int opt_html = 0;                           // 0, 'h' or 'H'
sort_function_t sort_function = sort_by_name;
const char *program_name = nullptr;         // word 0 of the command line

static const char _rcs_id[] = "@(#) $Id: dirvex.cpp,v 1.0 2026/12/30 00:00:00 dirvex Exp $";
static char dot_operand[] = ".";
static char *dummy_argv[] = {dot_operand, nullptr};   // the operand list when none is given

// The usage text between its first line and the identification line.
static const char usage_options[] =
    "  options\n"
    "   -d : print only directory\n"
    "   -l : long print with sort by name\n"
    "   -t : long print with sort by time\n"
    "   -z : long print with sort by size\n"
    "   -r : reverse sort\n"
    "   -f pattern  : match pattern for filename\n"
    "   -F filename : pattern file\n"
    "   -w width : default 80\n"
    "   -D depth : maximum depth(>0)\n"
    "   -h : output HTML without BASE TAG\n"
    "   -H : output HTML with BASE TAG\n"
    "   -v : this message\n"
    "   -V level : Verbose(debug) mode(level 1-9)\n"
    "  environment variables\n"
    "   COLUMNS : number of columns for screen/printer(see -w)\n";

[[noreturn]] void usage(const char *progname) {
    config_usage_note(progname);
    fprintf(stderr, "usage : %s [options] directory ...\n", progname);
    fputs(usage_options, stderr);
    fprintf(stderr, "%s\n", _rcs_id);
    exit(2);
}

void write_usage(const char *progname) {
    out("usage : ");
    out_name(progname, strlen(progname));
    out(" [options] directory ...\n");
    out(usage_options);
    out(_rcs_id);
    out("\n");
}

// The pattern file of -F: usage() when it cannot be opened.
void pattern_file(const char *filename) {
    if (!read_pattern_file(filename, add_fnmatch)) usage(program_name);
}

// ==== Options ====

// Budget from the terminal's width, else COLUMNS, both less one; else 79.
static void set_startup_width() {
    if (!isatty(STDOUT_FILENO)) return;
    struct winsize ws;
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col != 0) {
        opt_ncolumns = ws.ws_col - 1;
        return;
    }
    const char *columns = getenv("COLUMNS");
    if (columns) {
        long width = atoi(columns) - 1L;   // held within an int: COLUMNS=-2147483648
        opt_ncolumns = width < INT_MIN ? INT_MIN : static_cast<int>(width);
    }
}

static int finish_output();

// The options that need the entries' status or the file system around them, which
// a list of paths does not have: each is refused with --fromfile, wherever it stands.
enum fs_need { NEEDS_L, NEEDS_T, NEEDS_Z, NEEDS_HUMAN, NEEDS_SORT_TIME, NEEDS_SORT_SIZE,
                   NEEDS_ONE_FILE_SYSTEM, NEEDS_GITIGNORE, NEEDS_DU, NEEDS_P, NEEDS_OCTAL, NEEDS_U, NEEDS_G,
                   NEEDS_INODES, NEEDS_LINKS, NEEDS_TYPE, NEEDS_MIN_SIZE, NEEDS_GIT,
                   NEEDS_NONE };
constexpr struct {
    const char *option;
    const char *why;
} status_needs[] = {
    {"-l", "a list of paths holds no sizes or dates"},
    {"-t", "a list of paths holds no dates"},
    {"-z", "a list of paths holds no sizes"},
    {"--human-readable", "a list of paths holds no sizes"},
    {"--sort=time", "a list of paths holds no dates"},
    {"--sort=size", "a list of paths holds no sizes"},
    {"--one-file-system", "a list of paths names no file systems"},
    {"--gitignore", "a list of paths has no work tree to read ignore files from"},
    {"--du", "a list of paths holds no sizes"},
    {"-p", "a list of paths holds no modes"},
    {"--octal", "a list of paths holds no modes"},
    {"-u", "a list of paths holds no owners"},
    {"-g", "a list of paths holds no groups"},
    {"--inodes", "a list of paths holds no inodes"},
    {"--links", "a list of paths holds no link counts"},
    {"--type", "a list of paths holds no file types but directories"},
    {"--min-size", "a list of paths holds no sizes"},
    {"--git", "a list of paths has no work tree to ask git about"},
};
static_assert(std::size(status_needs) == NEEDS_NONE, "a row for each need");
static bool needs_given[NEEDS_NONE];   // which of them were given; read_options clears them

// The orderings --sort names; time and size as -t and -z, without the long listing.
constexpr struct {
    const char *word;
    sort_function_t compare;
    fs_need needs;
} sort_words[] = {
    {"name", sort_by_name, NEEDS_NONE}, {"time", sort_by_mtime, NEEDS_SORT_TIME},
    {"size", sort_by_size, NEEDS_SORT_SIZE}, {"version", sort_by_version, NEEDS_NONE},
    {"none", sort_by_none, NEEDS_NONE},
};

// --sort=WORD; false for a word that names no ordering.
static bool set_sort(const char *word) {
    for (const auto &w : sort_words) {
        if (strcmp(word, w.word) == 0) {
            sort_function = w.compare;
            if (w.needs != NEEDS_NONE) needs_given[w.needs] = true;
            return true;
        }
    }
    return false;
}

// --fromfile and --null with the other options and the operands: each conflict a usage error.
static void check_list_options(bool operands) {
    if (opt_null && !opt_fromfile) {
        fprintf(stderr, "%s: option '--null' needs --fromfile\n", program_name);
        usage(program_name);
    }
    if (!opt_fromfile) return;
    if (operands) {
        fprintf(stderr, "%s: option '--fromfile' takes no operands: the paths are read from the list\n", program_name);
        usage(program_name);
    }
    for (int i = 0; i < NEEDS_NONE; i++) {
        if (!needs_given[i]) continue;
        fprintf(stderr, "%s: option '%s' cannot be used with --fromfile: %s\n", program_name, status_needs[i].option,
                status_needs[i].why);
        usage(program_name);
    }
}

// A usage error in the value of a long option: the reason, then the usage text.
[[noreturn]] static void bad_value(const char *arg, const char *option, const char *why) {
    fprintf(stderr, "%s: invalid argument '%s' for '--%s': %s\n", program_name, arg, option, why);
    usage(program_name);
}

// A column of the status (-p, -u, -g, --octal, --inodes, --links): shown in the long listing.
static void status_column(bool *column, fs_need need) {
    *column = true;
    opt_longprint = 1;
    needs_given[need] = true;
}

// A long option: sets its run setting, or is a usage error.
static void read_long_option(int code, char *arg) {
    switch (code) {
    case LONG_OPTION_EXCLUDE: add_exclude(arg); break;
    case LONG_OPTION_EXCLUDE_FROM:
        if (exclude_file(arg)) break;
        fprintf(stderr, "%s: option '--exclude-from': cannot open '%s': %s\n", program_name, arg, strerror(errno));
        usage(program_name);
    case LONG_OPTION_ONE_FILE_SYSTEM: set_one_file_system(); needs_given[NEEDS_ONE_FILE_SYSTEM] = true; break;
    case LONG_OPTION_GITIGNORE: gitignore_enable(); needs_given[NEEDS_GITIGNORE] = true; break;
    case LONG_OPTION_GIT: gitcol_enable(); needs_given[NEEDS_GIT] = true; break;
    case LONG_OPTION_JSON: opt_json = true; break;
    case LONG_HTML_PAGE: opt_html_page = 1; break;
    case LONG_BASE:
        if (const char *why = page_base_refusal(arg)) {
            fprintf(stderr, "%s: invalid URL '%s' for '--base': %s\n", program_name, arg, why);
            usage(program_name);
        }
        opt_html_base = arg;
        break;
    case LONG_OPTION_COLOR:
        if (color_set_when(arg)) break;
        fprintf(stderr, "%s: invalid argument '%s' for '--color': use always, auto or never\n", program_name, arg);
        usage(program_name);
    case LONG_OPTION_HUMAN_READABLE:   // sizes need the long listing
        opt_human_readable = opt_longprint = 1;
        needs_given[NEEDS_HUMAN] = true;
        break;
    case LONG_OPTION_PRUNE: opt_prune = 1; break;
    case LONG_OPTION_DIRS_FIRST: opt_dirs_first = 1; break;
    case LONG_OPTION_SUMMARY: opt_summary = 1; break;
    case LONG_OPTION_THREADS: {
        long n = count_value(arg);
        if (n >= 1 && n <= INT_MAX) {
            walker_set_threads(static_cast<int>(n));
            break;
        }
        const char *why = n > INT_MAX ? "use a number of at most 2147483647" : "use a number of at least 1";
        fprintf(stderr, "%s: invalid argument '%s' for '--threads': %s\n", program_name, arg, why);
        usage(program_name);
    }
    case LONG_OPTION_SORT:
        if (!set_sort(arg)) bad_value(arg, "sort", "use name, time, size, version or none");
        break;
    case LONG_OPTION_CHARSET:
        if (!branch_set_charset(arg)) bad_value(arg, "charset", "use ascii or utf-8");
        break;
    case LONG_OPTION_FILELIMIT: {
        long n = count_value(arg);
        if (n < 0 || n > INT_MAX) bad_value(arg, "filelimit", "use a number from 0 to 2147483647");
        opt_filelimit = n;
        break;
    }
    case LONG_OPTION_HYPERLINK:
        if (!hyperlink_set_when(arg)) bad_value(arg, "hyperlink", "use always, auto or never");
        break;
    case LONG_OPTION_FROMFILE: opt_fromfile = arg ? arg : "-"; break;
    case LONG_OPTION_NULL: opt_null = true; break;
    case LONG_OPTION_DU:
        if (!du_set_mode(arg)) bad_value(arg, "du", "use apparent, disk or inodes");
        opt_longprint = 1;   // the totals are shown in the size field
        needs_given[NEEDS_DU] = true;
        break;
    case LONG_OPTION_NO_CONFIG: break;   // looked for before the defaults file is read
    case LONG_OPTION_ICONS: if (!icons_set_when(arg)) bad_value(arg, "icons", "use always, auto or never"); break;
    case LONG_OPTION_MARKDOWN: if (!markdown_set(arg)) bad_value(arg, "markdown", "use plain or links"); break;
    case LONG_OPTION_PATHS: opt_paths = PATHS_LINES; break;
    case LONG_OPTION_PATHS0: opt_paths = PATHS_NUL; break;
    case LONG_OPTION_OCTAL: status_column(&column_options.octal, NEEDS_OCTAL); break;
    case LONG_OPTION_NUMERIC_IDS: column_options.numeric_ids = true; break;
    case LONG_OPTION_INODES: status_column(&column_options.inode, NEEDS_INODES); break;
    case LONG_OPTION_LINKS: status_column(&column_options.links, NEEDS_LINKS); break;
    case LONG_OPTION_NO_DOTFILES: opt_hide_dotfiles = true; break;
    case LONG_OPTION_TYPE:
        if (!filter_set_types(arg)) bad_value(arg, "type", "use letters of f, d, l, p, s, b, c, x, e");
        needs_given[NEEDS_TYPE] = true;
        break;
    case LONG_OPTION_PERCENT: opt_share = 1; break;
    case LONG_OPTION_MIN_SIZE:
        if (!sizes_set_min_size(arg)) bad_value(arg, "min-size", "use a size such as 512, 40K or 1.5G");
        needs_given[NEEDS_MIN_SIZE] = true;
        break;
    case LONG_OPTION_NEWEST: opt_newest = 1; break;
    case LONG_OPTION_HELP: write_usage(program_name); write_long_options(); exit(finish_output());
    case LONG_OPTION_VERSION: write_version(); exit(finish_output());
    default: usage(program_name);
    }
}

// "+": stop at the first operand, never reorder the words; "+:" as well, and tell a
// missing argument (':') from an unknown option ('?').
constexpr char short_options[] = "+dltvw:V:zrHhD:f:F:pugL:a";
constexpr char short_options_quiet[] = "+:dltvw:V:zrHhD:f:F:pugL:a";

// Whether the command line holds --no-config, read by the parser's own rules (so
// that "-f --no-config" is a pattern), without acting on anything else.
static bool no_config_given(int argc, char **argv) {
    int saved = opterr, c;
    bool found = false;
    opterr = 0;
    optind = 0;   // start afresh
    while ((c = getopt_kept(argc, &argv, short_options, long_options)) != -1)
        if (c == LONG_OPTION_NO_CONFIG) found = true;
    opterr = saved;
    optind = 0;
    return found;
}

// One line of the defaults file, words[0] and maybe its argument words[1]: null when
// the parser reads it as whole options that use every word, else what is wrong.
static const char *check_option_line(int count, char **words) {
    char *line[] = {const_cast<char *>(program_name), words[0], count > 1 ? words[1] : nullptr, nullptr};
    char **words_read = line;
    int saved = opterr, c;
    const char *why = nullptr;
    opterr = 0;
    optind = 0;
    while (!why && (c = getopt_kept(count + 1, &words_read, short_options_quiet, long_options)) != -1) {
        if (c == '?') why = "unknown option, or an argument it does not take";
        else if (c == ':') why = "the option needs an argument";
    }
    if (!why && optind <= count) why = "the option takes no argument, or only after '='";
    opterr = saved;
    optind = 0;
    return why;
}

// The words to read: the defaults file's in front of the command line's, unless
// no file is named or the command line says --no-config. Null after a bad file.
static char **words_with_defaults(int *argc, char **argv) {
    const char *path = config_path();
    if (!path || *argc < 1 || no_config_given(*argc, argv)) return argv;
    return config_prepend(program_name, path, argc, argv, check_option_line);
}

int read_options(int argc, char **argv) {
    int c;
    for (bool &needed : needs_given) needed = false;
    for (int at = optind; (c = getopt_kept(argc, &argv, short_options, long_options)) != -1; at = optind) {
        config_note_word(at ? at : 1);   // the word this option began in
        switch (c) {
        case 'd': opt_dironly = 1; break;
        case 'l': opt_longprint = 1; needs_given[NEEDS_L] = true; break;
        case 't': opt_longprint = 1; sort_function = sort_by_mtime; needs_given[NEEDS_T] = true; break;
        case 'z': opt_longprint = 1; sort_function = sort_by_size; needs_given[NEEDS_Z] = true; break;
        case 'r': opt_revsort = 1; break;
        case 'f': add_fnmatch(optarg); break;
        case 'F': pattern_file(optarg); break;
        case 'w': opt_ncolumns = int_value(optarg, 0); break;
        case 'p': status_column(&column_options.mode, NEEDS_P); break;
        case 'u': status_column(&column_options.user, NEEDS_U); break;
        case 'g': status_column(&column_options.group, NEEDS_G); break;
        case 'a': break;   // every entry is shown already
        case 'L':          // the depth, by another letter
        case 'D':
            opt_maxdepth = int_value(optarg, 10);
            if (opt_maxdepth <= 0) usage(program_name);
            break;
        case 'h': opt_html = 'h'; break;
        case 'H': opt_html = 'H'; break;
        case 'V': opt_verbose = int_value(optarg, 10); break;
        default:
            if (c >= LONG_OPTION_FIRST) read_long_option(c, optarg);
            else usage(program_name);   // -v, an unknown letter or long option, a missing argument
        }
    }
    config_note_done();
    format_choose();
    check_list_options(optind < argc);
    columns_settle();
    order_read_kept = sort_function == sort_by_none;   // before --dirs-first groups it
    status_need_settle();
    comforts_options_read();
    if (const char *why = sizes_refusal() ? sizes_refusal() : format_refusal()) {
        fprintf(stderr, "%s: %s\n", program_name, why);
        usage(program_name);
    }
    source_choose();
    return optind;
}

// ==== Run ====

static void write_banner(int argc, char **argv) {
    fmt->verbose_begin();
    fmt->note_begin();
    out("dirvex : Version ");
    out(_rcs_id);
    out("\nverbose level : ");
    out_long(opt_verbose);
    out("\ndirectory depth : ");
    out_long(opt_maxdepth);
    out("\n\n");
    for (int i = 0; i < argc; i++) {
        out("arg[");
        out_long(i);
        out("] : ");
        put_text(argv[i]);
        out("\n");
    }
    fmt->note_end();
    out("\n");
    fmt->verbose_end();
}

static void list_operand(char *operand) {
    nodeinfo_t *root = source->root(operand);
    if (!root) {
        err_name_line("cannot found ", operand);
        // Only a person reads this: scripts on a pipe or a file get the one line they always got.
        if (isatty(STDERR_FILENO) && word_names_option(operand, program_name, short_options_quiet, long_options))
            fprintf(stderr, "%s: options go before the directories: reading options stops at the first one\n",
                    program_name);
        fmt->missing(operand);
        return;
    }
    fmt->operand_begin(operand, operand != dot_operand);
    filter_begin_operand(root);
    gitcol_begin_operand(root);   // git runs while the walk reads ahead
    du_begin_operand(root, du_pass_threads());   // the totals are ready before any reader ranks by them
    source->begin_operand(root);
    print_nodeinfo(root);
    if (opt_summary) fmt->operand_summary(summary_end_operand());
    fmt->operand_end();
    du_end_operand();
    free_nodeinfo(root);
}

static bool pool_report_wanted() { return opt_verbose >= 6 && opt_verbose <= 9; }

static void write_reports() {
    if (opt_verbose < 1 || opt_verbose > 9) return;
    fmt->verbose_begin();
    if (pool_report_wanted()) {
        out("\n");
        fmt->note_begin();
        xmalloc_information();
        fmt->note_end();
    }
    if (opt_verbose >= 2) {
        out("\n");
        fmt->note_begin();
        fnmatch_information();
        exclude_information();
        fmt->note_end();
    }
    out("\n");
    fmt->counts_begin();
    print_node_count();
    fmt->counts_end();
    fmt->verbose_end();
}

// Exit status after the last write: 2, with one message, when standard output failed.
static int finish_output() {
    out_flush();
    int err = out_error();   // the first failure, this last flush included
    if (!err) return 0;
    fprintf(stderr, "dirvex: write error: %s\n", strerror(err));
    return 2;
}

int dirvex_main(int argc, char **argv) {
    program_name = argv[0] ? argv[0] : "dirvex";
    tzset();
    charset_init();
    set_startup_width();
    out_init();
    fd_budget_setup();   // before any thread that opens is started
    int words = argc;
    char **args = words_with_defaults(&words, argv);
    if (!args) return 2;
    int first = read_options(words, args);
    if (opt_fromfile && !fromfile_load()) {
        fprintf(stderr, "%s: option '--fromfile': cannot read '%s': %s\n", program_name, opt_fromfile, strerror(errno));
        usage(program_name);
    }
    if (gitcol_active() && !gitcol_git_found()) {
        fprintf(stderr, "%s: option '--git' needs git, which is not in an absolute directory of PATH\n", program_name);
        return 2;
    }
    char **operands = source->operands(first < words ? args + first : dummy_argv);
    fmt->run_begin(operands);
    if (opt_verbose > 0) write_banner(argc, argv);
    for (char **op = operands; *op; op++) {
        keep_last_entries(!op[1] && !pool_report_wanted());
        list_operand(*op);
    }
    if (opt_summary && opt_du && operands[0] && operands[1]) fmt->operand_summary(summary_totals());
    source->stop();
    write_reports();   // -V is refused with --json: nothing falls after its document
    fmt->run_end();
    return finish_output();
}
