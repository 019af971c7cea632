// End-to-end: default options from the file DIRVEX_CONFIG_PATH names, read only
// when named, before the command line's; --no-config; bad lines named by file and line.
#include "harness.h"

#include <gtest/gtest.h>

namespace {

// t/ with a.c (10 bytes), b.h (300) and sub/c.c, dates fixed.
void make_config_tree(const fixture_t &fx) {
    make_dir(fx.path("t"));
    make_dir(fx.path("t/sub"));
    make_file(fx.path("t/a.c"), 10);
    make_file(fx.path("t/b.h"), 300);
    make_file(fx.path("t/sub/c.c"));
    for (const char *p : {"t/a.c", "t/b.h", "t/sub/c.c", "t/sub", "t"}) set_mtime(fx.path(p), 1000000000);
}

const char plain_tree[] = "t/\n  +-- a.c\n  +-- b.h\n  +-- sub/\n      +-- c.c\n";

run_result_t run_with_config(const fixture_t &fx, const std::string &config, std::vector<std::string> args) {
    args.insert(args.begin(), "dirvex");
    return run_in(fx, args, {.env = {"DIRVEX_CONFIG_PATH=" + config}});
}

// The file is read only when the variable names one; a script without it, or with it
// empty, gets the plain tree, and --no-config (here also as an abbreviation) leaves a
// file that would be refused unread. "-f --no-config" is a pattern, not the option.
TEST(config, read_only_when_named) {
    fixture_t fx;
    make_config_tree(fx);
    write_file(fx.path("bad"), "-l\nnot an option\n");
    expect_run(run_in(fx, {"dirvex", "t"}), plain_tree, "", 0);
    expect_run(run_in(fx, {"dirvex", "t"}, {.env = {"DIRVEX_CONFIG_PATH="}}), plain_tree, "", 0);
    const std::string bad_line = "dirvex: " + fx.path("bad") +
                                 ":2: not an option (one option a line, beginning with '-'): not an option\n";
    expect_run(run_with_config(fx, fx.path("bad"), {"t"}), "", bad_line, 2);
    expect_run(run_with_config(fx, fx.path("bad"), {"--no-config", "t"}), plain_tree, "", 0);
    expect_run(run_with_config(fx, fx.path("bad"), {"-d", "--no-c", "t"}), "t/\n  +-- sub/\n", "", 0);
    expect_run(run_with_config(fx, fx.path("bad"), {"-f", "--no-config", "t"}), "", bad_line, 2);
    // After the first operand --no-config is an operand, as every option is.
    expect_run(run_with_config(fx, fx.path("bad"), {"t", "--no-config"}), "", bad_line, 2);
}

// The file's options come first, so the command line's override them and add to their
// lists; every way of writing a line reads as the same option would on the command line.
TEST(config, file_first_command_line_wins) {
    fixture_t fx;
    make_config_tree(fx);
    struct config_case_t {
        const char *file;
        std::vector<std::string> args;
        const char *out;
    } cases[] = {
        {"-d\n", {"t"}, "t/\n  +-- sub/\n"},
        {"# comment\n\n   \n  -d  \r\n", {"t"}, "t/\n  +-- sub/\n"},
        {"-f *.h\n", {"t"}, "t/\n  +-- b.h\n  +-- sub/\n"},
        {"-f *.h\n", {"-f", "a*", "t"}, "t/\n  +-- a.c\n  +-- b.h\n  +-- sub/\n"},   // patterns add up
        {"--exclude sub\n", {"t"}, "t/\n  +-- a.c\n  +-- b.h\n"},
        {"--exclude=sub\n", {"--exclude=*.h", "t"}, "t/\n  +-- a.c\n"},
        {"-lz\n-w 30\n", {"-D", "1", "t"},   // @T, @S: the sizes of t and t/sub
         "t/    @T Sep  9  2001\n  +-- sub/@S Sep  9  2001\n"
         "  +-- b.h        300 Sep  9  2001\n  +-- a.c         10 Sep  9  2001\n"},
        {"-z\n-w30\n", {"-w", "26", "--sort=name", "-D", "1", "t"},   // a later -w and --sort win
         "t/@T Sep  9  2001\n  +-- a.c         10 Sep  9  2001\n"
         "  +-- b.h        300 Sep  9  2001\n  +-- sub/@S Sep  9  2001\n"},
        {"--sort size\n-r\n", {"-D", "1", "t"}, "t/\n  +-- a.c\n  +-- b.h\n  +-- sub/\n"},
        {"--charset=utf-8\n", {"--charset", "ascii", "t"}, plain_tree},
        {"-f a c*\n", {"t"}, "t/\n  +-- sub/\n"},   // the argument is the rest of the line, blanks kept
        {"--color=always\n", {"--color=never", "t"}, plain_tree},
        {"--dirs-first\n", {"t"}, "t/\n  +-- sub/\n  |   +-- c.c\n  +-- a.c\n  +-- b.h\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        write_file(fx.path("defaults"), c.file);
        std::string want = c.out;
        for (size_t at; (at = want.find('@')) != std::string::npos;)
            want.replace(at, 2, size_field(fx.path(want[at + 1] == 'T' ? "t" : "t/sub")));
        expect_run(run_with_config(fx, fx.path("defaults"), c.args), want, "", 0);
    }
}

// A line that is not one whole option ends the run before anything is listed: one line
// naming the file, the line and why, status 2. Comments and blank lines count as lines.
TEST(config, bad_lines_name_the_file_and_the_line) {
    fixture_t fx;
    make_config_tree(fx);
    struct bad_case_t {
        const char *line;
        const char *why;
    } cases[] = {
        {"t", "not an option (one option a line, beginning with '-')"},
        {"-", "not an option (one option a line, beginning with '-')"},
        {"--", "'--' cannot end the options here"},
        {"-x", "unknown option, or an argument it does not take"},
        {"--no-such-option", "unknown option, or an argument it does not take"},
        {"--prune=yes", "unknown option, or an argument it does not take"},
        {"--s", "unknown option, or an argument it does not take"},   // --sort or --summary
        {"-w", "the option needs an argument"},
        {"-lw", "the option needs an argument"},
        {"--exclude", "the option needs an argument"},
        {"-l 2", "the option takes no argument, or only after '='"},
        {"--color always", "the option takes no argument, or only after '='"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        write_file(fx.path("defaults"), std::string("# mine\n-l\n\n") + c.line + "\n-d\n");
        expect_run(run_with_config(fx, fx.path("defaults"), {"t"}), "",
                   "dirvex: " + fx.path("defaults") + ":4: " + c.why + ": " + c.line + "\n", 2);
    }
    expect_run(run_with_config(fx, fx.path("missing"), {"t"}), "",
               "dirvex: " + fx.path("missing") + ": cannot open: No such file or directory\n", 2);
    expect_run(run_with_config(fx, fx.path("t"), {"t"}), "",
               "dirvex: " + fx.path("t") + ": cannot read: Is a directory\n", 2);
}

// A value the option refuses, and options of both sources that do not go together: the
// option's own message, then what the file had to do with it, then the usage text.
TEST(config, refused_values_and_conflicts_point_at_the_file) {
    fixture_t fx;
    make_config_tree(fx);
    const std::string file = fx.path("defaults");
    write_file(file, "-l\n  --sort=colour\n");
    run_result_t r = run_with_config(fx, file, {"t"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.substr(0, r.err.find("usage : ")),
              "dirvex: invalid argument 'colour' for '--sort': use name, time, size, version or none\n"
              "dirvex: " + file + ":2: --sort=colour\n");
    write_file(file, "--json\n");
    r = run_with_config(fx, file, {"-h", "t"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.substr(0, r.err.find("usage : ")),
              "dirvex: option '--json' cannot be used with -h, -H or -V\n"
              "dirvex: the options of " + file + " were read first (--no-config leaves them out)\n");
    // An error in the command line's own words is the command line's alone.
    r = run_with_config(fx, file, {"--sort=colour", "t"});
    EXPECT_EQ(r.err.substr(0, r.err.find("usage : ")),
              "dirvex: invalid argument 'colour' for '--sort': use name, time, size, version or none\n");
}

// "--n" meant --null before --no-config came, and still does.
TEST(config, the_abbreviation_n_still_means_null) {
    fixture_t fx;
    write_file(fx.path("list"), std::string("a\0b/c\0", 6));
    expect_run(run_in(fx, {"dirvex", "--fromfile=list", "--n"}), "./\n  +-- a\n  +-- b/\n      +-- c\n", "", 0);
}

// Shortened long options that later ones came to share keep their meaning, and their
// messages name the option meant, as before: each reads as the option spelt out, on
// the command line and in the defaults file; as an argument or an operand it stays a word.
TEST(config, shared_abbreviations_keep_their_meaning) {
    fixture_t fx;
    make_dir(fx.path("t"));
    make_dir(fx.path("t/d"));
    make_file(fx.path("t/--t"));
    write_file(fx.path("list"), std::string("a\0b\0", 4));
    write_file(fx.path("defaults"), "--t 2\n--no\n");
    const struct {
        std::vector<std::string> shortened, spelt_out;
    } cases[] = {
        {{"--fromfile=list", "--nu"}, {"--fromfile=list", "--null"}},
        {{"--nu=x"}, {"--null=x"}},
        {{"--no", "t"}, {"--no-config", "t"}},
        {{"--no-", "t"}, {"--no-config", "t"}},
        {{"--o", "t"}, {"--one-file-system", "t"}},
        {{"--o=x", "t"}, {"--one-file-system=x", "t"}},
        {{"--t", "2", "t"}, {"--threads", "2", "t"}},
        {{"--t=0", "t"}, {"--threads=0", "t"}},
        {{"--t"}, {"--threads"}},
        {{"--i=never", "t"}, {"--icons=never", "t"}},
        {{"--i=x", "t"}, {"--icons=x", "t"}},
        {{"-f", "--t", "t"}, {"-f", "--t", "t"}},   // a pattern
        {{"t", "--t"}, {"t", "--t"}},               // an operand
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.shortened));
        std::vector<std::string> a = {"dirvex"}, b = {"dirvex"};
        a.insert(a.end(), c.shortened.begin(), c.shortened.end());
        b.insert(b.end(), c.spelt_out.begin(), c.spelt_out.end());
        run_result_t ra = run_in(fx, a), rb = run_in(fx, b);
        expect_run(ra, rb.out, rb.err, rb.status);
    }
    write_file(fx.path("spelt-out"), "--threads 2\n--no-config\n");
    run_options_t shortened, spelt_out;
    shortened.env = {"DIRVEX_CONFIG_PATH=" + fx.path("defaults")};
    spelt_out.env = {"DIRVEX_CONFIG_PATH=" + fx.path("spelt-out")};
    run_result_t ra = run_in(fx, {"dirvex", "-D", "1", "t"}, shortened), rb = run_in(fx, {"dirvex", "-D", "1", "t"}, spelt_out);
    expect_run(ra, rb.out, rb.err, rb.status);
}

}  // namespace
