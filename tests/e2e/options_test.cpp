// End-to-end: ordering options, later options overriding earlier ones, -d, -D and the POSIX option order.
#include "harness.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sys/stat.h>

namespace {

// Three files whose name, time and size orders all differ: names B a c, newest B, largest c.
void make_order_tree(const fixture_t &fx) {
    make_dir(fx.path("t"));
    make_file(fx.path("t/B"), 10);
    make_file(fx.path("t/a"), 300);
    make_file(fx.path("t/c"), 2000);
    set_mtime(fx.path("t/B"), 1200000000);
    set_mtime(fx.path("t/a"), 1100000000);
    set_mtime(fx.path("t/c"), 1000000000);
    set_mtime(fx.path("t"), 981173106);
}

TEST(options, ordering_and_overriding) {
    fixture_t fx;
    make_order_tree(fx);
    const std::string root_long = "t/              " + size_field(fx.path("t")) + " Feb  3  2001\n";
    const std::map<char, std::string> long_line = {
        {'B', "  +-- B                  10 Jan 10  2008\n"},
        {'a', "  +-- a                 300 Nov  9  2004\n"},
        {'c', "  +-- c                2000 Sep  9  2001\n"},
    };
    struct order_case_t {
        std::vector<std::string> opts;
        const char *order;
    } cases[] = {
        {{"-l"}, "Bac"},           // strcmp: upper case first
        {{"-l", "-r"}, "caB"},     // descending names
        {{"-lr"}, "caB"},          // grouped
        {{"-t"}, "Bac"},           // newest first
        {{"-t", "-r"}, "caB"},     // oldest first
        {{"-z"}, "caB"},           // largest first
        {{"-z", "-r"}, "Bac"},     // smallest first
        {{"-t", "-l"}, "Bac"},     // -l keeps the time order
        {{"-l", "-t"}, "Bac"},
        {{"-z", "-l"}, "caB"},     // -l keeps the size order
        {{"-t", "-z"}, "caB"},     // the last of -t and -z decides
        {{"-z", "-t"}, "Bac"},
        {{"-rz"}, "Bac"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = {"dirvex", "-w", "40"};
        std::string label;
        for (const auto &o : c.opts) args.push_back(o), label += o + " ";
        args.push_back("t");
        SCOPED_TRACE(label);
        std::string expected = root_long;
        for (const char *p = c.order; *p; p++) expected += long_line.at(*p);
        expect_run(run_in(fx, args), expected, "", 0);
    }
}

TEST(options, reverse_alone_reverses_names_without_long_listing) {
    fixture_t fx;
    make_order_tree(fx);
    make_dir(fx.path("t/d"));
    make_file(fx.path("t/d/x"));
    make_file(fx.path("t/d/y"));
    const std::string expected =
        "t/\n"
        "  +-- d/\n"
        "  |   +-- y\n"
        "  |   +-- x\n"
        "  +-- c\n"
        "  +-- a\n"
        "  +-- B\n";
    expect_run(run_in(fx, {"dirvex", "-r", "t"}), expected, "", 0);
}

// Keys wider than an int must still compare correctly (no subtraction of keys).
TEST(options, time_and_size_order_with_keys_far_apart) {
    fixture_t fx;
    make_dir(fx.path("t"));
    make_file(fx.path("t/one"), 1);
    make_file(fx.path("t/big"), 3000000000L);
    make_file(fx.path("t/huge"), 4294967297L);
    set_mtime(fx.path("t/one"), 0);
    set_mtime(fx.path("t/big"), 2200000000L);
    set_mtime(fx.path("t/huge"), 4000000000L);
    set_mtime(fx.path("t"), 981173106);
    const std::string root_long = "t/              " + size_field(fx.path("t")) + " Feb  3  2001\n";
    const std::string one = "  +-- one                 1 Jan  1  1970\n";
    const std::string big = "  +-- big        3000000000 Sep 18 23:06\n";    // future: hour and minute
    const std::string huge = "  +-- huge       4294967297 Oct  2  7:06\n";
    expect_run(run_in(fx, {"dirvex", "-w", "40", "-t", "t"}), root_long + huge + big + one, "", 0);
    expect_run(run_in(fx, {"dirvex", "-w", "40", "-t", "-r", "t"}), root_long + one + big + huge, "", 0);
    expect_run(run_in(fx, {"dirvex", "-w", "40", "-z", "t"}), root_long + huge + big + one, "", 0);
    expect_run(run_in(fx, {"dirvex", "-w", "40", "-z", "-r", "t"}), root_long + one + big + huge, "", 0);
}

// -d shows directories only, and the branch ends at the last directory, not at the last entry.
TEST(options, directories_only_ends_branches_at_last_directory) {
    fixture_t fx;
    make_dir(fx.path("t"));
    make_dir(fx.path("t/a"));
    make_dir(fx.path("t/a/p"));
    make_file(fx.path("t/a/p/file"));
    make_dir(fx.path("t/a/q"));
    make_file(fx.path("t/a/zz"));
    make_file(fx.path("t/b"));
    make_dir(fx.path("t/c"));
    make_dir(fx.path("t/c/r"));
    make_file(fx.path("t/c/s"));
    make_symlink("a", fx.path("t/d-link"));
    make_fifo(fx.path("t/e"));
    const std::string expected =
        "t/\n"
        "  +-- a/\n"
        "  |   +-- p/\n"
        "  |   +-- q/\n"
        "  +-- c/\n"
        "      +-- r/\n";
    expect_run(run_in(fx, {"dirvex", "-d", "t"}), expected, "", 0);
    // No subdirectory at all: only the root line.
    expect_run(run_in(fx, {"dirvex", "-d", "t/a/p"}), "t/a/p/\n", "", 0);
}

TEST(options, depth_limit_cuts_the_walk) {
    fixture_t fx;
    make_dir(fx.path("t"));
    make_dir(fx.path("t/a"));
    make_dir(fx.path("t/a/b"));
    make_dir(fx.path("t/a/b/c"));
    make_file(fx.path("t/a/b/c/f"));
    make_file(fx.path("t/g"));
    const std::string l1 = "t/\n  +-- a/\n";
    const std::string l2 = "  |   +-- b/\n";
    const std::string l3 = "  |       +-- c/\n";
    const std::string l4 = "  |           +-- f\n";
    const std::string tail = "  +-- g\n";
    struct depth_case_t {
        std::vector<std::string> opts;
        std::string out;
    } cases[] = {
        {{"-D", "1"}, l1 + tail},
        {{"-D1"}, l1 + tail},
        {{"-D", "2"}, l1 + l2 + tail},
        {{"-D", "3"}, l1 + l2 + l3 + tail},
        {{"-D", "4"}, l1 + l2 + l3 + l4 + tail},
        {{"-D", "100"}, l1 + l2 + l3 + l4 + tail},
        {{"-D", "2x"}, l1 + l2 + tail},       // atoi stops at the first non-digit
        {{"-D", " +2"}, l1 + l2 + tail},      // leading blanks and a sign
        {{"-D", "1", "-D", "3"}, l1 + l2 + l3 + tail},  // the last one counts
        {{"-D", "4294967297"}, l1 + l2 + l3 + l4 + tail},  // held at INT_MAX, never wrapped to 1
        {{"-D", "99999999999999999999"}, l1 + l2 + l3 + l4 + tail},
        {{}, l1 + l2 + l3 + l4 + tail},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = {"dirvex"};
        std::string label;
        for (const auto &o : c.opts) args.push_back(o), label += o + " ";
        args.push_back("t");
        SCOPED_TRACE(label);
        expect_run(run_in(fx, args), c.out, "", 0);
    }
}

// Option reading stops at the first operand: later words beginning with "-" are operands.
TEST(options, words_after_the_first_operand_are_operands) {
    fixture_t fx;
    make_dir(fx.path("t"));
    make_file(fx.path("t/f"));
    make_dir(fx.path("-x"));
    make_file(fx.path("-x/inside"));
    const std::string t_tree = "t/\n  +-- f\n";
    struct posix_case_t {
        std::vector<std::string> args;
        std::string out, err;
    } cases[] = {
        {{"dirvex", "t", "-l"}, t_tree, "cannot found -l\n"},
        {{"dirvex", "t", "-v"}, t_tree, "cannot found -v\n"},
        {{"dirvex", "-d", "t", "-d"}, "t/\n", "cannot found -d\n"},
        {{"dirvex", "t", "-x"}, t_tree + "-x/\n  +-- inside\n", ""},
        {{"dirvex", "--", "-x"}, "-x/\n  +-- inside\n", ""},
        {{"dirvex", "--", "-l"}, "", "cannot found -l\n"},
        {{"dirvex", "-", "t"}, t_tree, "cannot found -\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args[1] + " " + c.args[2]);
        expect_run(run_in(fx, c.args), c.out, c.err, 0);
    }
}

}  // namespace
