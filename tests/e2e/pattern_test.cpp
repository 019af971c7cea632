// End-to-end: filename patterns from -f and -F, their effect on the tree and their report.
#include "harness.h"

#include <gtest/gtest.h>

namespace {

const char *const version_line =
    "dirvex : Version @(#) $Id: dirvex.cpp,v 1.0 2026/12/30 00:00:00 dirvex Exp $\n";

// Directories always show; the branch ends at the last shown entry, file or directory.
TEST(patterns, only_matching_files_show_and_branches_end_at_the_last_shown) {
    fixture_t fx;
    make_dir(fx.path("t"));
    make_file(fx.path("t/a.c"));
    make_file(fx.path("t/b.h"));
    make_dir(fx.path("t/lib"));
    make_file(fx.path("t/lib/x.c"));
    make_file(fx.path("t/lib/y.o"));
    make_file(fx.path("t/z.o"));
    make_dir(fx.path("u"));
    make_dir(fx.path("u/a"));
    make_file(fx.path("u/a/q.c"));
    make_file(fx.path("u/a/q.o"));
    make_file(fx.path("u/m.c"));
    make_file(fx.path("u/z.o"));
    make_dir(fx.path("n"));
    make_file(fx.path("n/x.o"));
    const std::string expected =
        "t/\n"
        "  +-- a.c\n"
        "  +-- lib/\n"
        "      +-- x.c\n"
        "u/\n"
        "  +-- a/\n"
        "  |   +-- q.c\n"
        "  +-- m.c\n"
        "n/\n";
    expect_run(run_in(fx, {"dirvex", "-f", "*.c", "t", "u", "n"}), expected, "", 0);
    // -d wins over patterns: only directories, branches end at the last directory.
    expect_run(run_in(fx, {"dirvex", "-d", "-f", "*.c", "t", "u"}), "t/\n  +-- lib/\nu/\n  +-- a/\n", "", 0);
}

TEST(patterns, empty_pattern_is_ignored) {
    fixture_t fx;
    make_dir(fx.path("t"));
    make_file(fx.path("t/a.c"));
    make_file(fx.path("t/b.o"));
    expect_run(run_in(fx, {"dirvex", "-f", "", "t"}), "t/\n  +-- a.c\n  +-- b.o\n", "", 0);
    expect_run(run_in(fx, {"dirvex", "-f", "", "-f", "*.o", "t"}), "t/\n  +-- b.o\n", "", 0);
}

// The wildcard rules as a user meets them: one pattern, the names it lets through.
TEST(patterns, wildcard_rules_on_real_names) {
    fixture_t fx;
    make_dir(fx.path("w"));
    const char *names[] = {"!", "*", "-", ".profile", "a", "ab", "ab\\", "ab]", "abc", "ac", "b", "notes~", "photo.JPG"};
    for (const char *n : names) make_file(fx.path(std::string("w/") + n));
    struct wild_case_t {
        const char *pattern;
        std::vector<std::string> shown;
    } cases[] = {
        {"*", {"!", "*", "-", ".profile", "a", "ab", "ab\\", "ab]", "abc", "ac", "b", "notes~", "photo.JPG"}},
        {"*.[Jj][Pp][Gg]", {"photo.JPG"}},
        {"[!a]", {"!", "a"}},
        {"\\*", {"*"}},
        {"[-a]", {"-", "a"}},
        {"a?", {"ab", "ac"}},
        {"a*", {"a", "ab", "ab\\", "ab]", "abc", "ac"}},
        {"*[^~]", {"!", "*", "-", ".profile", "a", "ab", "ab\\", "ab]", "abc", "ac", "b", "photo.JPG"}},
        {"[a\\]b]", {"ab]"}},      // an escaped "]" still closes the class
        {"ab\\", {"ab\\"}},        // a lone final backslash stands for itself
        {"a[bc", {"ab", "ac"}},    // a class never closed ends with the pattern
        {"[]x", {}},
        {"abc?", {}},
        {".*", {".profile"}},
        {"[^a-z]", {"!", "*", "-"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pattern);
        std::string expected = "w/\n";
        for (const auto &n : c.shown) expected += "  +-- " + n + "\n";
        expect_run(run_in(fx, {"dirvex", "-f", c.pattern, "w"}), expected, "", 0);
    }
}

// A carriage return before the line feed stays in the pattern.
TEST(patterns, pattern_file_keeps_carriage_returns) {
    fixture_t fx;
    make_dir(fx.path("t"));
    make_file(fx.path("t/crlf.c\r"));
    make_file(fx.path("t/plain.c"));
    write_file(fx.path("pats"), "*.c\r\n");
    const std::string expected = std::string(version_line) +
        "verbose level : 2\n"
        "directory depth : 0\n"
        "\n"
        "arg[0] : dirvex\n"
        "arg[1] : -V\n"
        "arg[2] : 2\n"
        "arg[3] : -F\n"
        "arg[4] : pats\n"
        "arg[5] : t\n"
        "\n"
        "t/\n"
        "  +-- crlf.c\r\n"
        "\n"
        "matching pattern : \"*.c\r\"\n"
        "\n"
        "directory     :     1\n"
        "regular file  :     2\n"
        "symbolic link :     0\n"
        "character dev :     0\n"
        "block devicek :     0\n"
        "fifo          :     0\n"
        "socket        :     0\n";
    expect_run(run_in(fx, {"dirvex", "-V", "2", "-F", "pats", "t"}), expected, "", 0);
}

// Reads take at most 255 characters: a longer line becomes several patterns, a line of exactly
// 255 stays one (its line feed alone makes an empty read, which is skipped).
TEST(patterns, pattern_file_long_lines_split_at_255) {
    fixture_t fx;
    const std::string first = std::string(250, 'a') + "*.txt";   // 255 characters
    const std::string exact = std::string(254, 'k') + "*";       // 255 characters
    write_file(fx.path("pats"), first + "*.dat\n" + exact + "\n");
    make_dir(fx.path("t"));
    make_file(fx.path("t/" + std::string(250, 'a') + ".txt"));
    make_file(fx.path("t/f.dat"));
    make_file(fx.path("t/g.log"));
    make_file(fx.path("t/" + std::string(254, 'k') + "z"));
    const std::string expected =
        "t/\n"
        "  +-- " + std::string(250, 'a') + ".txt\n"
        "  +-- f.dat\n"
        "  +-- " + std::string(254, 'k') + "z\n"
        "\n"
        "matching pattern : \"" + first + "\"\n"
        "matching pattern : \"*.dat\"\n"
        "matching pattern : \"" + exact + "\"\n";
    run_result_t r = run_in(fx, {"dirvex", "-V", "2", "-F", "pats", "t"});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    // The banner and the count report are checked elsewhere; here the tree and the pattern report.
    const size_t tree = r.out.find("t/\n");
    const size_t counts = r.out.find("\n\ndirectory     :");
    ASSERT_NE(tree, std::string::npos);
    ASSERT_NE(counts, std::string::npos);
    EXPECT_EQ(r.out.substr(tree, counts + 1 - tree), expected);
}

TEST(patterns, pattern_file_skips_empty_lines_and_takes_an_unterminated_last_line) {
    fixture_t fx;
    make_dir(fx.path("t"));
    for (const char *n : {"t/a.c", "t/b.h", "t/c.o"}) make_file(fx.path(n));
    write_file(fx.path("pats"), "\n\n*.h\n\n*.c");
    write_file(fx.path("blank"), "\n\n\n");
    write_file(fx.path("empty"), "");
    make_dir(fx.path("adir"));
    const std::string all = "t/\n  +-- a.c\n  +-- b.h\n  +-- c.o\n";
    struct file_case_t {
        const char *file;
        std::string out;
    } cases[] = {
        {"pats", "t/\n  +-- a.c\n  +-- b.h\n"},
        {"blank", all},   // no pattern: everything shows
        {"empty", all},
        {"adir", all},    // a directory opens and reads as an empty file
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        expect_run(run_in(fx, {"dirvex", "-F", c.file, "t"}), c.out, "", 0);
    }
}

// Patterns keep command-line order, file lines in place, duplicates included.
TEST(patterns, report_lists_patterns_in_command_line_order) {
    fixture_t fx;
    make_dir(fx.path("t"));
    make_file(fx.path("t/b"));
    make_file(fx.path("t/q"));
    write_file(fx.path("pats"), "x\ny\n");
    const std::string expected = std::string(version_line) +
        "verbose level : 3\n"
        "directory depth : 0\n"
        "\n"
        "arg[0] : dirvex\n"
        "arg[1] : -V3\n"
        "arg[2] : -fa\n"
        "arg[3] : -F\n"
        "arg[4] : pats\n"
        "arg[5] : -f\n"
        "arg[6] : b\n"
        "arg[7] : -f\n"
        "arg[8] : a\n"
        "arg[9] : t\n"
        "\n"
        "t/\n"
        "  +-- b\n"
        "\n"
        "matching pattern : \"a\"\n"
        "matching pattern : \"x\"\n"
        "matching pattern : \"y\"\n"
        "matching pattern : \"b\"\n"
        "matching pattern : \"a\"\n"
        "\n"
        "directory     :     1\n"
        "regular file  :     2\n"
        "symbolic link :     0\n"
        "character dev :     0\n"
        "block devicek :     0\n"
        "fifo          :     0\n"
        "socket        :     0\n";
    expect_run(run_in(fx, {"dirvex", "-V3", "-fa", "-F", "pats", "-f", "b", "-f", "a", "t"}), expected, "", 0);
}

}  // namespace
