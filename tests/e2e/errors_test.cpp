// End-to-end: the usage text, operands and entries that cannot be read, and failing output.
#include "harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Builds the text that the tests compare the program's output with, so a change of one byte in the
// program's usage text must be made here too. The adjacent literals join at compile time, so the
// name goes in at one place, after "usage : ", and the remaining lines are the same for any
// progname.
std::string usage_text(const std::string &progname) {
    return "usage : " + progname + " [options] directory ...\n"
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
           "   COLUMNS : number of columns for screen/printer(see -w)\n"
           "@(#) $Id: dirvex.cpp,v 1.0 2026/12/30 00:00:00 dirvex Exp $\n";
}

// Every command-line error: nothing on standard output, the parser's diagnostic where it gives
// one, the usage text, status 2; options read before the error change nothing of that. A long
// option's error always has its line naming the option and why; the letters keep their own.
TEST(errors, command_line_errors_write_the_usage_text) {
    fixture_t fx;
    make_dir(fx.path("t"));
    // The two entries have several parts below. As an operand, t is a directory that exists, so an
    // error cannot come from a missing operand. As the file of --fromfile it gives "Is a
    // directory". The path t/f/x goes through a regular file, which gives "Not a directory" where
    // no-such-file gives "No such file or directory".
    make_file(fx.path("t/f"));
    const std::string usage = usage_text("dirvex");
    // Both prefixes end just before the quoted letter that a row adds. For -lq the letter is q: l
    // is taken, and the error names the letter that failed, not the whole word.
    const std::string invalid = "dirvex: invalid option -- ";
    const std::string needs = "dirvex: option requires an argument -- ";
    const std::string no_file = "dirvex: option '--exclude-from': cannot open 'no-such-file': No such file or directory\n";
    // This refusal lists the whole set of options that clash, whichever of them was given, so one
    // string serves all the rows that pair --markdown with one of those.
    const std::string markdown_refused =
        "dirvex: option '--markdown' cannot be used with -h, -H, --json, --html-page, --paths, --paths0 or -V\n";
    // --markdown is not in this list: when --paths and --markdown meet, the refusal expected is
    // the one of --markdown above, even with --paths first on the command line.
    const std::string paths_refused =
        "dirvex: option '--paths' or '--paths0' cannot be used with -h, -H, --json, --html-page or -V\n";
    // Fills in the part that differs between the options refused with --fromfile. The option is
    // named without its value where the message does so: --du=disk is reported as '--du', but
    // --sort=time as '--sort=time'.
    auto with_list = [](const std::string &option, const std::string &why) {
        return "dirvex: option '" + option + "' cannot be used with --fromfile: a list of paths " + why + "\n";
    };
    // In each row err is the whole of standard error, usage text included. Some values sit just
    // past a limit. -2147483649 cut to 32 bits would be 2147483647, a valid depth, so that row
    // tells holding from wrapping. 2147483648 is one more than --filelimit takes. Counted in
    // powers of 1024, 8192P is 2^13 * 2^50 = 2^63, one more than a signed 64-bit number holds.
    struct usage_case_t {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"-v"}, usage},
        {{"-V", "1", "-l", "-v", "t"}, usage},
        {{"-x"}, invalid + "'x'\n" + usage},
        {{"-lq", "t"}, invalid + "'q'\n" + usage},
        {{"-?"}, invalid + "'?'\n" + usage},
        {{"-W", "t"}, invalid + "'W'\n" + usage},
        {{"--no-such-option", "t"}, "dirvex: unrecognized option '--no-such-option'\n" + usage},
        {{"-l", "--no-such=1", "t"}, "dirvex: unrecognized option '--no-such=1'\n" + usage},
        {{"-V", "3", "-x", "t"}, invalid + "'x'\n" + usage},
        {{"-w"}, needs + "'w'\n" + usage},
        {{"-lw"}, needs + "'w'\n" + usage},
        {{"-D"}, needs + "'D'\n" + usage},
        {{"-V"}, needs + "'V'\n" + usage},
        {{"-f"}, needs + "'f'\n" + usage},
        {{"-F"}, needs + "'F'\n" + usage},
        {{"-D", "0", "t"}, usage},
        {{"-D", "-3", "t"}, usage},
        {{"-D", "x", "t"}, usage},
        {{"-D", "", "t"}, usage},
        {{"-D", "2", "-D", "0", "t"}, usage},
        {{"-D", "-2147483649", "t"}, usage},    // held at INT_MIN, never wrapped to a positive depth
        {{"-D", "-4294967296", "t"}, usage},
        {{"-F", "no-such-file", "t"}, usage},
        {{"-V", "1", "-F", "no-such-file", "t"}, usage},
        {{"--exclude"}, "dirvex: option '--exclude' requires an argument\n" + usage},
        {{"-l", "--exclude-from"}, "dirvex: option '--exclude-from' requires an argument\n" + usage},
        {{"--exclude-from=no-such-file", "t"}, no_file + usage},
        {{"--exclude-from", "no-such-file", "--help"}, no_file + usage},   // read before --help is met
        {{"-F", "t", "--exclude-from=t/f/x", "t"},
         "dirvex: option '--exclude-from': cannot open 't/f/x': Not a directory\n" + usage},
        {{"--base=x", "t"}, "dirvex: option '--base' can only be used with --html-page\n" + usage},
        {{"--html-page", "--json", "t"}, "dirvex: option '--html-page' cannot be used with -h, -H or --json\n" + usage},
        {{"-h", "--json", "t"}, "dirvex: option '--json' cannot be used with -h, -H or -V\n" + usage},
        {{"--color=sometimes", "t"}, "dirvex: invalid argument 'sometimes' for '--color': use always, auto or never\n" + usage},
        {{"--threads=0", "t"}, "dirvex: invalid argument '0' for '--threads': use a number of at least 1\n" + usage},
        {{"--sort=date", "t"}, "dirvex: invalid argument 'date' for '--sort': use name, time, size, version or none\n" + usage},
        {{"--sort=", "t"}, "dirvex: invalid argument '' for '--sort': use name, time, size, version or none\n" + usage},
        {{"--charset=latin1", "t"}, "dirvex: invalid argument 'latin1' for '--charset': use ascii or utf-8\n" + usage},
        {{"--hyperlink=sometimes", "t"}, "dirvex: invalid argument 'sometimes' for '--hyperlink': use always, auto or never\n" + usage},
        {{"--du=blocks", "t"}, "dirvex: invalid argument 'blocks' for '--du': use apparent, disk or inodes\n" + usage},
        {{"--percent", "-l", "t"}, "dirvex: option '--percent' needs --du\n" + usage},
        {{"--s", "t"}, "dirvex: option '--s' is ambiguous; possibilities: '--summary' '--sort'\n" + usage},   // as before --percent
        {{"--newest", "t"}, "dirvex: option '--newest' needs --du\n" + usage},
        {{"--min-size=1.5X", "t"}, "dirvex: invalid argument '1.5X' for '--min-size': use a size such as 512, 40K or 1.5G\n" + usage},
        {{"--min-size=", "t"}, "dirvex: invalid argument '' for '--min-size': use a size such as 512, 40K or 1.5G\n" + usage},
        {{"--min-size=.5K", "t"}, "dirvex: invalid argument '.5K' for '--min-size': use a size such as 512, 40K or 1.5G\n" + usage},
        {{"--min-size=1KB", "t"}, "dirvex: invalid argument '1KB' for '--min-size': use a size such as 512, 40K or 1.5G\n" + usage},
        {{"--min-size=8192P", "t"}, "dirvex: invalid argument '8192P' for '--min-size': use a size such as 512, 40K or 1.5G\n" + usage},
        {{"--filelimit=-1", "t"}, "dirvex: invalid argument '-1' for '--filelimit': use a number from 0 to 2147483647\n" + usage},
        {{"--filelimit= 5", "t"}, "dirvex: invalid argument ' 5' for '--filelimit': use a number from 0 to 2147483647\n" + usage},
        {{"--filelimit=2147483648", "t"},
         "dirvex: invalid argument '2147483648' for '--filelimit': use a number from 0 to 2147483647\n" + usage},
        {{"--filelimit=3", "--prune", "t"}, "dirvex: option '--filelimit' cannot be used with --prune, --json or --html-page\n" + usage},
        {{"--json", "--filelimit=3", "t"}, "dirvex: option '--filelimit' cannot be used with --prune, --json or --html-page\n" + usage},
        {{"--filelimit=0", "--html-page", "t"},
         "dirvex: option '--filelimit' cannot be used with --prune, --json or --html-page\n" + usage},
        {{"--sort"}, "dirvex: option '--sort' requires an argument\n" + usage},
        {{"--help=x"}, "dirvex: option '--help' doesn't allow an argument\n" + usage},
        {{"--one-file-system=yes", "t"}, "dirvex: option '--one-file-system' doesn't allow an argument\n" + usage},
        {{"--excl=x", "t"}, "dirvex: option '--excl=x' is ambiguous; possibilities: '--exclude' '--exclude-from'\n" + usage},
        {{"--fromfile", "-l"}, with_list("-l", "holds no sizes or dates") + usage},
        {{"-t", "--fromfile=t/f"}, with_list("-t", "holds no dates") + usage},
        {{"--fromfile", "-z"}, with_list("-z", "holds no sizes") + usage},
        {{"--fromfile", "--human-readable"}, with_list("--human-readable", "holds no sizes") + usage},
        {{"--sort=time", "--sort=name", "--fromfile"}, with_list("--sort=time", "holds no dates") + usage},
        {{"--fromfile", "--sort=size"}, with_list("--sort=size", "holds no sizes") + usage},
        {{"--fromfile", "--one-file-system"}, with_list("--one-file-system", "names no file systems") + usage},
        {{"--fromfile", "--gitignore"}, with_list("--gitignore", "has no work tree to read ignore files from") + usage},
        {{"--du=disk", "--fromfile"}, with_list("--du", "holds no sizes") + usage},
        {{"--fromfile", "--min-size=1K"}, with_list("--min-size", "holds no sizes") + usage},
        {{"--fromfile", "t"}, "dirvex: option '--fromfile' takes no operands: the paths are read from the list\n" + usage},
        {{"--null", "t"}, "dirvex: option '--null' needs --fromfile\n" + usage},
        {{"--fromfile=no-such-file"},
         "dirvex: option '--fromfile': cannot read 'no-such-file': No such file or directory\n" + usage},
        {{"--fromfile=t"}, "dirvex: option '--fromfile': cannot read 't': Is a directory\n" + usage},
        {{"--f=x", "t"}, "dirvex: invalid argument 'x' for '--filelimit': use a number from 0 to 2147483647\n" + usage},   // --f is still --filelimit
        {{"--markdown", "--json", "t"}, markdown_refused + usage},
        {{"-H", "--markdown=links", "t"}, markdown_refused + usage},
        {{"--html-page", "--markdown", "t"}, markdown_refused + usage},
        {{"--paths", "--markdown", "t"}, markdown_refused + usage},
        {{"--markdown", "-V", "1", "t"}, markdown_refused + usage},
        {{"--markdown", "--base=x", "t"}, "dirvex: option '--base' can only be used with --html-page\n" + usage},
        {{"--markdown", "--prune", "--filelimit=2", "t"},
         "dirvex: option '--filelimit' cannot be used with --prune, --json or --html-page\n" + usage},
        {{"--markdown=html", "t"}, "dirvex: invalid argument 'html' for '--markdown': use plain or links\n" + usage},
        {{"--paths0", "--json", "t"}, paths_refused + usage},
        {{"-h", "--paths", "t"}, paths_refused + usage},
        {{"--paths", "-V", "6", "t"}, paths_refused + usage},
        {{"--paths", "--html-page", "t"}, paths_refused + usage},
        {{"--paths", "--filelimit=1", "t"}, "dirvex: option '--filelimit' cannot be used with --paths or --paths0\n" + usage},
        {{"--paths=x", "t"}, "dirvex: option '--paths' doesn't allow an argument\n" + usage},
        {{"--pa", "t"}, "dirvex: option '--pa' is ambiguous; possibilities: '--paths' '--paths0'\n" + usage},
        {{"--icons=sometimes", "t"}, "dirvex: invalid argument 'sometimes' for '--icons': use always, auto or never\n" + usage},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = {"dirvex"};
        // Brackets around each word keep an empty argument and the word boundaries visible in a
        // failure: the row with an empty depth is traced as [-D][][t].
        std::string label;
        // The comma makes both actions one statement, so the loop without braces covers the label
        // as well as the argument.
        for (const auto &a : c.args) args.push_back(a), label += "[" + a + "]";
        SCOPED_TRACE(label);
        // Empty standard output and status 2 are fixed here, not stored in the table, so a row
        // that ends in any other way does not belong in it.
        expect_run(run_in(fx, args), "", c.err, 2);
    }
}

// Several refused combinations at once: the format that the options ask for first
// (--json, then --html-page, then -h/-H, else the text tree) says its first refusal,
// and it refuses the other formats' options; -V 0 is no -V.
TEST(errors, the_first_refusal_of_the_format_asked_for_is_said) {
    // An empty directory is enough, since the refused runs must print nothing of the tree and the
    // accepted ones are checked by status alone.
    fixture_t fx;
    make_dir(fx.path("t"));
    const std::string usage = usage_text("dirvex");
    // The rows for --json show how these four messages rank: --filelimit wins over the others,
    // then the refusal of --json with -h or -V, then that of --html-page, and --base comes last.
    // The position of the options on the command line does not matter, as the last row shows by
    // giving them nearly in reverse.
    const std::string filelimit = "dirvex: option '--filelimit' cannot be used with --prune, --json or --html-page\n";
    const std::string json = "dirvex: option '--json' cannot be used with -h, -H or -V\n";
    const std::string page = "dirvex: option '--html-page' cannot be used with -h, -H or --json\n";
    const std::string base = "dirvex: option '--base' can only be used with --html-page\n";
    // A row refers to one of the strings above and holds no copy, so those strings must be
    // declared before the table and outlive it. Two rows differ only in what makes the option
    // count: --json with -V 1 gives the refusal of --json, while with -V 0 that one does not apply
    // and the next, about --base, is said. Likewise --filelimit=1 without --prune is no clash in
    // the text tree, so --base is what gets refused.
    const struct {
        std::vector<std::string> args;
        const std::string &reason;
    } cases[] = {
        {{"--json", "--html-page", "--filelimit=1"}, filelimit},
        {{"--json", "-h", "--html-page"}, json},
        {{"--json", "-V", "1", "--html-page"}, json},
        {{"--json", "--html-page", "--base=x"}, page},
        {{"--json", "--base=x"}, base},
        {{"--json", "-V", "0", "--base=x"}, base},
        {{"--json", "-h", "--base=x"}, json},
        {{"--html-page", "-h", "--filelimit=1"}, filelimit},
        {{"--html-page", "-V", "1", "-h"}, page},
        {{"-h", "--filelimit=1", "--prune"}, filelimit},
        {{"-H", "--base=x", "--prune", "--filelimit=0"}, filelimit},
        {{"--prune", "--base=x"}, base},
        {{"--filelimit=1", "--base=x"}, base},
        {{"--base=x", "--filelimit=1", "--prune", "--json", "-h", "--html-page"}, filelimit},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = {"dirvex"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // The operand goes last, after all the options of the row, because options that follow an
        // operand are read as operands.
        args.push_back("t");
        std::string label;
        for (const auto &a : c.args) label += "[" + a + "]";
        SCOPED_TRACE(label);
        // One reason is expected, followed by the usage text. A run that reported a second clash
        // as well would fail here.
        expect_run(run_in(fx, args), "", c.reason + usage, 2);
    }
    // Each refusal is of the combination only: the options one by one are taken.
    for (const char *alone : {"--filelimit=1", "--prune", "--json", "--html-page", "-h", "-H", "-V1"}) {
        // The level is joined to its letter in -V1 so that each item of the list is a single word.
        // --base=x is absent because it is refused when it stands alone, as it needs --html-page.
        SCOPED_TRACE(alone);
        EXPECT_EQ(run_in(fx, {"dirvex", alone, "t"}).status, 0);
    }
}

// The sections of --help after the usage text.
const std::string long_options =
    "  more options\n"
    "   -p : long listing, the mode as ls -l writes it, + for an ACL\n"
    "   -u : long listing, the owner\n"
    "   -g : long listing, the group\n"
    "   -L depth : the same as -D\n"
    "   -a : accepted: every entry is shown already\n"
    "  long options\n"
    "   --exclude=PATTERN : skip entries matching PATTERN (name, or path with /)\n"
    "   --exclude-from=FILE : exclude the patterns of FILE, read as a .gitignore\n"
    "   --one-file-system : do not read directories on another file system\n"
    "   --gitignore : leave out what git ignores, and .git\n"
    "   --git : each entry's git status letters (as git status --porcelain), before the size\n"
    "   --json : one JSON document instead of the tree (not with -h, -H, -V)\n"
    "   --color[=WHEN] : colour the names from LS_COLORS: always (without WHEN), auto or never\n"
    "   --human-readable : long listing, sizes as ls -lh writes them (1.0K, 14K, 2.3M)\n"
    "   --prune : leave out the directories in which nothing would be shown\n"
    "   --dirs-first : the directories of each directory before its other entries\n"
    "   --summary : after each tree, the numbers of directories and files shown\n"
    "   --html-page : one standalone web page instead of the tree (not with -h, -H, --json)\n"
    "   --base=URL : with --html-page: put URL in front of every link\n"
    "   --threads=N : read directories on N threads in all (1: the printing one alone)\n"
    "   --sort=WORD : order of each directory: name, time, size, version (as ls -v) or none (as read)\n"
    "   --charset=SET : draw the branches in ascii (the default) or utf-8 box-drawing characters\n"
    "   --filelimit=N : show at most N entries of a directory, then a line saying how many more\n"
    "   --hyperlink[=WHEN] : names as terminal links to their files: always (without WHEN), auto or never\n"
    "   --fromfile[=FILE] : the tree of the paths in FILE, one a line (standard input without FILE or for -)\n"
    "   --null : with --fromfile: the paths end in NUL bytes, not newlines (git ls-files -z)\n"
    "   --du[=MODE] : long listing, each directory's size the total of its subtree: apparent (without MODE), disk or inodes\n"
    "   --octal : long listing, the mode in octal as stat %04a writes it\n"
    "   --numeric-ids : with -u, -g: owners and groups as numbers, as ls -n\n"
    "   --inodes : long listing, the inode number first\n"
    "   --links : long listing, the number of hard links\n"
    "   --no-dotfiles : leave out the entries whose name begins with a dot (--du still counts them)\n"
    "   --type=LIST : show only the non-directories of these types, as fd -t: f d l p s b c x e\n"
    "   --percent : with --du: each entry's share of what its directory holds, with a bar\n"
    "   --min-size=SIZE : hide entries smaller than SIZE (40K, 1.5G), still counted (with --du: the totals)\n"
    "   --newest : with --du: the date column shows the newest change below each directory\n"
    "   --no-config : do not read the default options of the file DIRVEX_CONFIG_PATH names\n"
    "   --icons[=WHEN] : a Nerd Fonts glyph before each name: always (without WHEN), auto or never\n"
    "   --markdown[=STYLE] : a Markdown nested list instead of the tree: plain (without STYLE) or links\n"
    "   --paths : one path a line instead of the tree, as find prints them\n"
    "   --paths0 : the same, each path ended by a NUL byte (xargs -0)\n"
    "   --help : this message on standard output\n"
    "   --version : version and license\n";

// --help: the usage text and the long options on standard output, status 0, at once; --version
// likewise. Both end the run where they are met; after an operand they are operands.
TEST(errors, help_and_version_go_to_standard_output) {
    fixture_t fx;
    make_dir(fx.path("t"));
    // The full help is the usage text with the long options directly after it, so the last line of
    // the first part must end in a newline.
    const std::string help = usage_text("dirvex") + long_options;
    // DIRVEX_VERSION has to be a macro that expands to a string literal, since it is joined with
    // its neighbours at compile time.
    const std::string version =
        "dirvex " DIRVEX_VERSION "\nLicense MIT: copyright the dirvex developers; see the LICENSE file.\n";
    expect_run(run_in(fx, {"dirvex", "--help"}), help, "", 0);
    // --no-such-option would be an error if it were read. Getting the help and status 0 shows that
    // parsing stops at --help, while the valid options before it have no effect on the text.
    expect_run(run_in(fx, {"dirvex", "-l", "--exclude=x", "--help", "--no-such-option", "t"}), help, "", 0);
    // A long option may be shortened as long as one name fits: --he can only be --help, while --h
    // would also fit --html-page and others.
    expect_run(run_in(fx, {"dirvex", "--he"}), help, "", 0);
    expect_run(run_in(fx, {"dirvex", "--version"}), version, "", 0);
    // The same for --version: the invalid -x behind it is never reached, and the debug level
    // before it adds nothing to the output.
    expect_run(run_in(fx, {"dirvex", "-V", "6", "--version", "-x"}), version, "", 0);
    // The operand t ends the options, so the two words after it are looked up as paths and
    // reported in their order. The directory t is empty, which leaves its heading as the whole
    // tree.
    expect_run(run_in(fx, {"dirvex", "t", "--help", "--version"}), "t/\n",
               "cannot found --help\ncannot found --version\n", 0);
}

TEST(errors, usage_names_word_0) {
    fixture_t fx;
    // Word 0 is shown as it was given, with its directory part, both in front of the diagnostic
    // and in the usage line. No fixture entries are needed, as these runs end before a directory
    // is read.
    expect_run(run_in(fx, {"tools/dv", "-x"}), "", "tools/dv: invalid option -- 'x'\n" + usage_text("tools/dv"), 2);
    expect_run(run_in(fx, {"tools/dv", "-v"}), "", usage_text("tools/dv"), 2);
    // The name occurs in the usage part alone, so the long options are the same text under any
    // word 0.
    expect_run(run_in(fx, {"tools/dv", "--help"}), usage_text("tools/dv") + long_options, "", 0);
}

// An operand that cannot be found is one line on standard error; the run goes on and ends with 0.
TEST(errors, missing_operands_are_reported_and_skipped) {
    fixture_t fx;
    make_dir(fx.path("t"));
    make_file(fx.path("t/f"));
    // t/f exists but is not a directory, so t/f/x fails in another way than a missing name and
    // still gets the same line. A name with a space is printed without quotes. The messages follow
    // the order of the operands, and the good one between them is listed as usual.
    expect_run(run_in(fx, {"dirvex", "missing", "t", "t/f/x", "also missing"}), "t/\n  +-- f\n",
               "cannot found missing\ncannot found t/f/x\ncannot found also missing\n", 0);
    // Even when no operand at all can be found the status is 0: a missing operand does not count
    // as a failed run.
    expect_run(run_in(fx, {"dirvex", "-V", "0", "nothing"}), "", "cannot found nothing\n", 0);
}

// A composed path is held in 1024 bytes with its terminator, so 1023 characters fit; a longer one
// reads as an entry whose status cannot be taken.
TEST(errors, paths_longer_than_1023_characters_are_not_taken) {
    fixture_t fx;
    // A single name is usually limited to 255 bytes, so a path near 1024 has to be built from
    // several long directories. Four names of 250 with a slash before each, after the r, make 1 +
    // 4 * 251 = 1005 characters.
    const std::string a(250, 'A'), b(250, 'B'), c(250, 'C'), d(250, 'D');
    make_dir(fx.path("r"));
    make_dir(fx.path("r/" + a));
    make_dir(fx.path("r/" + a + "/" + b));
    make_dir(fx.path("r/" + a + "/" + b + "/" + c));
    const std::string deepest = "r/" + a + "/" + b + "/" + c + "/" + d;  // 1005 characters
    make_dir(fx.path(deepest));
    // The slash and 17 characters bring the path to 1005 + 18 = 1023. The lengths count from the
    // operand r, not from the fixture's root, because the program composes its paths from the
    // operand as given.
    make_file(fx.path(deepest + "/a2345678901234567"));   // path of 1023 characters: fits
    make_file(fx.path(deepest + "/b23456789012345678"));  // 1024 characters: no room for the terminator
    const std::string expected =
        "r/\n"
        "  +-- " + a + "/\n"
        "      +-- " + b + "/\n"
        "          +-- " + c + "/\n"
        "              +-- " + d + "/\n"
        "                  +-- a2345678901234567\n";
    // The message names the entry alone, without the long path before it. The refused entry leaves
    // no line in the tree, and the run still ends with 0.
    expect_run(run_in(fx, {"dirvex", "r"}), expected, "node error b23456789012345678\n", 0);

    // The same rule for an operand: 1023 characters are listed, 1024 are refused.
    make_dir(fx.path("t"));
    // The directory needs an entry here, otherwise the first run below would have no composed path
    // to refuse.
    make_file(fx.path("t/f"));
    // Each "/." adds two characters and still names the directory t, so the length can be set
    // exactly without deep directories: 1 + 511 * 2 = 1023. One more slash gives 1024, again a
    // path to the same directory, so the refusal comes from the length and not from a missing
    // file.
    std::string fits = "t";
    for (int i = 0; i < 511; i++) fits += "/.";
    const std::string too_long = fits + "/";
    // The cases below rest on this exact length, so the test stops here if the count is off.
    ASSERT_EQ(fits.size(), 1023u);
    // Its entry's path, fits + "/f", is too long in turn.
    expect_run(run_in(fx, {"dirvex", fits}), fits + "/\n", "node error f\n", 0);
    expect_run(run_in(fx, {"dirvex", too_long}), "", "cannot found " + too_long + "\n", 0);
}

// Root is not stopped by permissions: run as an unprivileged user then, with setpriv (the
// words before the binary, in prefix) and a copy of the binary that user can run. False when
// running as root without setpriv.
bool drop_root(const fixture_t &fx, run_options_t &o, std::vector<std::string> &prefix, std::string &bin) {
    // Callers put prefix and then bin in front of their arguments. For an ordinary user prefix
    // stays empty and o is left alone, so the same argument list works in both situations.
    bin = dirvex_bin();
    if (geteuid() != 0) return true;
    // The program executed becomes setpriv, while the first word of prefix serves as its word 0.
    // setpriv then starts the binary named after its options.
    o.exe = find_setpriv();
    if (o.exe.empty()) return false;
    // The unprivileged user must be able to search the fixture's root to reach the copy and the
    // operands. These checks are EXPECT and not ASSERT because a fatal assertion returns without a
    // value, which a function returning bool does not allow.
    EXPECT_EQ(chmod(fx.root.c_str(), 0755), 0);
    make_dir(fx.path("bin"));
    write_file(fx.path("bin/dirvex"), read_file(dirvex_bin()));
    // The copy is written as plain data, so it needs its execute permission set before it can be
    // run.
    EXPECT_EQ(chmod(fx.path("bin/dirvex").c_str(), 0755), 0);
    bin = fx.path("bin/dirvex");
    // setpriv wants to be told what to do with the supplementary groups when the group is changed.
    // Clearing them also keeps a group of root from granting access that the tests expect to be
    // denied.
    prefix = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    return true;
}

// A directory that cannot be opened keeps its line, is reported by its path, and its later
// siblings are listed.
TEST(errors, unreadable_directory_reports_error_opendir) {
    fixture_t fx;
    std::vector<std::string> prefix;
    run_options_t o;
    std::string bin;
    // This has to come before the runs are put together, since it fills prefix, o and bin. Without
    // it root would open the locked directories and the expected errors would not appear.
    if (!drop_root(fx, o, prefix, bin)) GTEST_SKIP() << "running as root and setpriv is missing: permissions would not bite";
    make_dir(fx.path("t"));
    make_dir(fx.path("t/a"));
    make_file(fx.path("t/a/x"));
    // The name sorts between a and m, and locked2 before z, so both at the top and one level down
    // something readable follows the failure and shows that the walk goes on.
    make_dir(fx.path("t/locked"));
    make_file(fx.path("t/locked/secret"));
    make_dir(fx.path("t/m"));
    make_dir(fx.path("t/m/locked2"));
    make_file(fx.path("t/m/z"));
    make_dir(fx.path("t/z"));
    make_file(fx.path("t/z/f"));
    // The permissions are taken away after the contents are made, because an ordinary user could
    // not create files in a directory of mode 0.
    ASSERT_EQ(chmod(fx.path("t/locked").c_str(), 0), 0);
    ASSERT_EQ(chmod(fx.path("t/m/locked2").c_str(), 0), 0);
    // The lines under the heading are the same for the operands t and t/, so the rows add just
    // their own heading.
    const std::string tree_body =
        "  +-- a/\n"
        "  |   +-- x\n"
        "  +-- locked/\n"
        "  +-- m/\n"
        "  |   +-- locked2/\n"
        "  |   +-- z\n"
        "  +-- z/\n"
        "      +-- f\n";
    // The operand is used as typed: t/ gives the heading t// and errors with t//locked. A locked
    // directory as operand still gets its heading, since its status can be taken from its parent,
    // but a file inside it cannot be found because the directory may not be searched.
    struct opendir_case_t {
        std::vector<std::string> operands;
        std::string out, err;
    } cases[] = {
        {{"t"}, "t/\n" + tree_body, "error opendir t/locked\nerror opendir t/m/locked2\n"},
        {{"t/"}, "t//\n" + tree_body, "error opendir t//locked\nerror opendir t//m/locked2\n"},
        {{"t/locked"}, "t/locked/\n", "error opendir t/locked\n"},
        {{"t/locked/secret", "t/a"}, "t/a/\n  +-- x\n", "cannot found t/locked/secret\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.operands[0]);
        std::vector<std::string> args = prefix;
        args.push_back(bin);
        for (const auto &op : c.operands) args.push_back(op);
        expect_run(run_in(fx, args, o), c.out, c.err, 0);
    }
    // In JSON the directory carries the same message in place of its contents.
    std::vector<std::string> args = prefix;
    // t/m has a locked directory inside it, and t/locked is locked itself, so the error member is
    // checked both for a nested entry and for an operand.
    args.insert(args.end(), {bin, "--json", "t/m", "t/locked"});
    // The messages go to standard error as well as into the document. The object of locked2 has no
    // contents member, and z follows it in the same array.
    expect_run(run_in(fx, args, o),
               "[\n"
               "  {\"type\":\"directory\",\"name\":\"t/m\",\"contents\":[\n"
               "    {\"type\":\"directory\",\"name\":\"locked2\",\"error\":\"error opendir t/m/locked2\"},\n"
               "    {\"type\":\"file\",\"name\":\"z\"}\n"
               "  ]},\n"
               "  {\"type\":\"directory\",\"name\":\"t/locked\",\"error\":\"error opendir t/locked\"}\n"
               "]\n",
               "error opendir t/m/locked2\nerror opendir t/locked\n", 0);
}

// Makes a comparison independent of the order of lines while still counting repeated ones. Each
// line comes out with a newline, so text whose last line lacks one gains it, and empty text stays
// empty.
std::string sorted_lines(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (const auto &l : lines) out += l + "\n";
    return out;
}

// A directory that can be read but not searched: each entry's status fails, so each is
// reported (in read order, compared sorted here) and none is counted, even where a run
// takes no status of a file whose type its directory gives.
TEST(errors, readable_directory_that_cannot_be_searched_reports_every_entry) {
    fixture_t fx;
    std::vector<std::string> prefix;
    run_options_t o;
    std::string bin;
    if (!drop_root(fx, o, prefix, bin)) GTEST_SKIP() << "running as root and setpriv is missing: permissions would not bite";
    make_dir(fx.path("u"));
    make_dir(fx.path("u/ro"));
    // Together with the directory and the link below, this makes six entries of three kinds, so a
    // kind whose type is known without taking its status would show up as a missing error line.
    for (const char *name : {"a", "b", "c", "d"}) make_file(fx.path(std::string("u/ro/") + name));
    make_dir(fx.path("u/ro/sub"));
    make_symlink("a", fx.path("u/ro/ln"));
    // Read permission lets the names be listed; without execute permission nothing below the
    // directory can be looked up. It is set last because creating the entries needs that
    // permission.
    ASSERT_EQ(chmod(fx.path("u/ro").c_str(), 0444), 0);
    // The lines stand in the order in which sorted_lines puts them, so a new entry has to be added
    // at its sorted place.
    const std::string errors = "node error a\nnode error b\nnode error c\nnode error d\nnode error ln\nnode error sub\n";
    // One thread and several must report the same failures, each exactly once.
    for (const char *threads : {"--threads=1", "--threads=4"}) {
        SCOPED_TRACE(threads);
        std::vector<std::string> args = prefix;
        args.insert(args.end(), {bin, threads, "u"});
        // Standard error has to be sorted before it is compared, so the three results are checked
        // one by one and not with expect_run.
        run_result_t r = run_in(fx, args, o);
        EXPECT_EQ(r.out, "u/\n  +-- ro/\n");
        EXPECT_EQ(sorted_lines(r.err), errors);
        EXPECT_EQ(r.status, 0);
        // Inserted before the last word, which is the operand u, because after it they would be
        // taken as operands too.
        args.insert(args.end() - 1, {"-V", "1"});
        r = run_in(fx, args, o);
        // The two directories are u and u/ro. sub is a directory as well but its status failed, so
        // a count of 3 would mean that a failed entry was counted; the four files and the link
        // must likewise leave their counts at 0. The rest of the output is not compared.
        EXPECT_NE(r.out.find("directory     :     2\nregular file  :     0\nsymbolic link :     0\n"), std::string::npos)
            << r.out;
    }
}

// Output that cannot be written: the walk goes on, then one line on standard error and status 2.
TEST(errors, write_errors_end_with_one_message_and_status_2) {
    fixture_t fx;
    make_dir(fx.path("t"));
    make_file(fx.path("t/f"));
    make_dir(fx.path("big"));
    // Each line is the branch, 40 letters, a number and a newline, in all about 152,000 bytes.
    // That is more than twice the 70,000 that overfill the output buffer in the last row below, so
    // writing fails while entries are still to come.
    for (int i = 0; i < 3000; i++) make_file(fx.path("big/" + std::string(40, 'n') + std::to_string(i)));
    run_options_t full;
    // On Linux, writing to this device fails with ENOSPC, which gives the wording of the message
    // below.
    full.stdout_path = "/dev/full";
    const std::string nospace = "dirvex: write error: No space left on device\n";
    // There is no field for standard output, as it goes to the device. The row for -v expects the
    // usage text without a write error: that text goes to standard error, and 2 is its usual
    // status. Where an operand is missing too, its line comes first, because the write error is
    // reported at the end of the run.
    struct write_case_t {
        std::vector<std::string> args;
        std::string err;
        int status;
    } cases[] = {
        {{"dirvex", "t"}, nospace, 2},
        {{"dirvex", "big"}, nospace, 2},  // fails in the middle of the walk
        {{"dirvex", "-V", "6", "-l", "big", "t"}, nospace, 2},
        {{"dirvex", "missing", "big", "t"}, "cannot found missing\n" + nospace, 2},
        {{"dirvex", "missing"}, "cannot found missing\n", 0},  // nothing written, nothing failed
        {{"dirvex", "-v"}, usage_text("dirvex"), 2},
        {{"dirvex", "--help"}, nospace, 2},
        {{"dirvex", "--version"}, nospace, 2},
        // A banner larger than the buffer fails before the walk: its own errno is the one named.
        {{"dirvex", "-V", "1", "-f", std::string(70000, 'a'), "missing", "t"},
         "cannot found missing\n" + nospace, 2},
    };
    for (const auto &c : cases) {
        // The label is the word after the program's name, cut to ten characters, so each row needs
        // at least two words.
        SCOPED_TRACE(c.args[1].substr(0, 10));
        expect_run(run_in(fx, c.args, full), "", c.err, c.status);
    }
}

// A reader that goes away: with SIGPIPE ignored the run ends quietly with status 2; with the
// default action the signal ends it.
TEST(errors, broken_pipe_ends_quietly) {
    fixture_t fx;
    make_dir(fx.path("big"));
    // The lines add up to about 283,000 bytes, well above the 64 KiB that a Linux pipe holds by
    // default. The program must therefore still be writing when head has taken its line and closed
    // the pipe; a small listing could fit in the pipe and end normally.
    for (int i = 0; i < 4000; i++) make_file(fx.path("big/" + std::string(60, 'p') + std::to_string(i)));
    run_options_t sh;
    // PIPESTATUS is an array of bash, which a plain sh need not have.
    sh.exe = "/bin/bash";
    if (access(sh.exe.c_str(), X_OK) != 0) GTEST_SKIP() << "bash is needed to read the pipeline's status";
    // The path of the binary is in single quotes so that spaces in it do no harm, but it must not
    // contain a single quote. The status of the pipeline itself would be that of head. PIPESTATUS
    // has to be read by the very next command, because each command replaces it.
    const std::string pipeline = "'" + dirvex_bin() + "' big | head -n 1; echo \"${PIPESTATUS[0]}\"";
    // An ignored signal stays ignored in the programs that bash starts, so the write fails with
    // EPIPE and the program ends by itself. Unlike a full device, this must leave standard error
    // empty. The final 0 is the status of echo; the program's own 2 is in the output.
    expect_run(run_in(fx, {"bash", "-c", "trap '' PIPE; " + pipeline}, sh), "big/\n2\n", "", 0);
    struct sigaction sa;
    // With a null new action the call changes nothing and just reads the current one. The half
    // above has already run by then, so the skip below leaves out the default action alone.
    sigaction(SIGPIPE, nullptr, &sa);
    if (sa.sa_handler == SIG_IGN) GTEST_SKIP() << "SIGPIPE is ignored by the test process, so bash cannot reset it";
    // Bash reports a program ended by a signal as 128 plus the signal's number. SIGPIPE is 13 on
    // Linux, so the second line is 141 there.
    expect_run(run_in(fx, {"bash", "-c", pipeline}, sh), "big/\n" + std::to_string(128 + SIGPIPE) + "\n", "", 0);
}

}  // namespace
