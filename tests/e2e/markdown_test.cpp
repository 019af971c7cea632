// End-to-end: --markdown writes the tree as a nested list, two blanks an indent,
// with the tree's filters, orders and columns, and each operand a list of its own.
#include "harness.h"

#include <gtest/gtest.h>

// Every row runs against the same fixture, so adding an entry under t/ or u/ changes the expected
// text of several rows at once.
TEST(markdown, the_tree_as_a_nested_list) {
    fixture_t fx;
    make_dir(fx.path("t"));
    make_dir(fx.path("t/sub dir"));
    // The asterisks would read as emphasis in Markdown, so the rows expect them behind
    // backslashes.
    make_file(fx.path("t/sub dir/*x*.c"), 3);
    make_file(fx.path("t/b.c"), 12);
    make_file(fx.path("t/a.h"), 5);
    make_symlink("b.c", fx.path("t/l"));
    make_dir(fx.path("u"));
    // A leading "1." would start a numbered list; the last row expects "1\. one".
    make_file(fx.path("u/1. one"));
    // Stamped only after all entries exist, since creating one in a directory renews that
    // directory's mtime.
    for (const char *p : {"t/sub dir/*x*.c", "t/b.c", "t/a.h", "t/sub dir", "t"}) set_mtime(fx.path(p), 946684800);
    // Sizes order the --sort=size row: b.c 12, a.h 5, then l with 3, the length of its target.
    // With --filelimit=1, one of t's four entries is shown and 3 are counted.
    const struct { std::vector<std::string> args; std::string out; } cases[] = {
        {{"--markdown", "t"}, "- t/\n  - a.h\n  - b.c\n  - l@ -> b.c\n  - sub dir/\n    - \\*x\\*.c\n"},
        {{"--markdown=plain", "-r", "-d", "t"}, "- t/\n  - sub dir/\n"},
        {{"--markdown", "--prune", "-f", "*x*", "t"}, "- t/\n  - sub dir/\n    - \\*x\\*.c\n"},
        {{"--markdown", "--exclude=sub*", "--sort=size", "t"}, "- t/\n  - b.c\n  - a.h\n  - l@ -> b.c\n"},
        {{"--markdown=links", "-D", "1", "--exclude=l", "t"},
         "- [t/](t/)\n  - [a.h](t/a.h)\n  - [b.c](t/b.c)\n  - [sub dir/](t/sub%20dir/)\n"},
        {{"--markdown", "-l", "--exclude=l", "-D", "1", "t/sub dir"}, "- t/sub dir/" + size_field(fx.path("t/sub dir")) +
         " Jan  1  2000\n  - \\*x\\*.c          3 Jan  1  2000\n"},
        {{"--markdown", "--filelimit=1", "t"}, "- t/\n  - a.h\n  - ... 3 more entries\n"},
        {{"--m", "-D", "1", "t"}, "- t/\n  - a.h\n  - b.c\n  - l@ -> b.c\n  - sub dir/\n"},   // still its one abbreviation since --min-size came
        {{"--markdown", "--summary", "-d", "t", "u"}, "- t/\n  - sub dir/\n\n1 directory, 0 files\n\n- u/\n\n0 directories, 0 files\n"},
        {{"--markdown", "u", "no-such", "t/sub dir"}, "- u/\n  - 1\\. one\n\n- t/sub dir/\n  - \\*x\\*.c\n"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = {"dirvex"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // Reads the second word, so each row needs at least two.
        SCOPED_TRACE(c.args[1]);
        run_result_t r = run_in(fx, args);
        EXPECT_EQ(r.out, c.out);
        // Both tests are needed: the -l row also ends in "t/sub dir" but names no missing operand.
        EXPECT_EQ(r.err, c.args.back() == "t/sub dir" && c.args[1] == "u" ? "cannot found no-such\n" : "");
        EXPECT_EQ(r.status, 0);
    }
}
