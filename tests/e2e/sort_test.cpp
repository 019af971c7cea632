// End-to-end: --sort by each word (version against ls -v, none against the order
// find and ls -U read directories in) and --filelimit's cut with its closing line.
#include "harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <sstream>
#include <unistd.h>

namespace {

constexpr time_t JAN_1_2001 = 978307200;

// The path of a program found through PATH, "" when there is none.
std::string find_program(const std::string &name) {
    std::istringstream path(getenv("PATH") ? getenv("PATH") : "");
    for (std::string dir; std::getline(path, dir, ':');)
        if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0) return dir + "/" + name;
    return "";
}

// Runs a peer program in the fixture, C locale; its standard output.
std::string run_peer(const fixture_t &fx, const std::string &program, const std::vector<std::string> &args) {
    run_options_t o;
    o.exe = find_program(program);
    o.env = {"LC_ALL=C"};
    std::vector<std::string> words = {program};
    words.insert(words.end(), args.begin(), args.end());
    run_result_t r = run_in(fx, words, o);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

// The entry lines of a tree as "depth name" lines, the way find -printf '%d %f\n' writes them.
std::string depth_names(const std::string &tree) {
    std::istringstream in(tree);
    std::string line, out;
    std::getline(in, line);   // the operand
    while (std::getline(in, line)) {
        size_t k = line.find("+-- ");
        std::string name = line.substr(k + 4);
        if (!name.empty() && name.back() == '/') name.pop_back();
        out += std::to_string((k - 2) / 4 + 1) + " " + name + "\n";
    }
    return out;
}

// Entries a, b, c whose sizes and times order them three different ways.
void make_three(const fixture_t &fx) {
    make_dir(fx.path("t"));
    make_file(fx.path("t/a"), 20);
    make_file(fx.path("t/b"), 30);
    make_file(fx.path("t/c"), 10);
    set_mtime(fx.path("t/a"), JAN_1_2001 + 2);
    set_mtime(fx.path("t/b"), JAN_1_2001);
    set_mtime(fx.path("t/c"), JAN_1_2001 + 1);
}

// time and size order as -t and -z do, without their long listing; -r turns each
// round; the last ordering option given decides, and -t's or -z's long listing stays.
TEST(sort, words_order_as_the_letters_do) {
    fixture_t fx;
    make_three(fx);
    const struct {
        std::vector<std::string> args;
        std::string order;
    } cases[] = {
        {{"--sort=name"}, "abc"}, {{"--sort=time"}, "acb"},         {{"--sort=size"}, "bac"},
        {{"--sort=version"}, "abc"}, {{"-r", "--sort=time"}, "bca"}, {{"--sort=size", "-r"}, "cab"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = {"dirvex"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back("t");
        SCOPED_TRACE(args[1]);
        std::string expected = "t/\n";
        for (char n : c.order) expected += std::string("  +-- ") + n + "\n";
        expect_run(run_in(fx, args), expected, "", 0);
    }
    const struct {
        std::vector<std::string> args, same_as;
    } pairs[] = {
        {{"-z", "--sort=name", "t"}, {"-l", "t"}},
        {{"--sort=name", "-z", "t"}, {"-z", "t"}},
        {{"-t", "--sort=size", "t"}, {"-z", "t"}},
        {{"--sort=time", "-l", "t"}, {"-t", "t"}},
    };
    for (const auto &p : pairs) {
        std::vector<std::string> a = {"dirvex"}, b = {"dirvex"};
        a.insert(a.end(), p.args.begin(), p.args.end());
        b.insert(b.end(), p.same_as.begin(), p.same_as.end());
        SCOPED_TRACE(p.args[0] + " " + p.args[1]);
        run_result_t expected = run_in(fx, b);
        expect_run(run_in(fx, a), expected.out, "", 0);
    }
}

// Names whose version order has a trap each (leading zeros, suffixes, "~", dots,
// hidden names, bytes over 0x7F) and random ones of the same pieces, in ls -v's order.
TEST(sort, version_orders_as_ls_v) {
    if (find_program("ls").empty()) GTEST_SKIP() << "no ls";
    fixture_t fx;
    make_dir(fx.path("v"));
    std::set<std::string> names = {
        "a", "a1", "a01", "a001", "a1b", "a10", "a2", "a~", "a2~", "~", "a.tar.gz", "a1.tar.gz", "a10.tar.gz",
        "foo-1.2.3", "foo-1.10", "foo-1.02", ".a", ".a10", ".a2", ".~1", ".tar.gz", "x.~-", ".~-", "v1.0~rc1",
        "v1.0", "v1.0rc1", "lib.so.10", "lib.so.2", "0", "00", "\xc3\xa9" "1", "\xff", "a b", "x.tar.gz~",
    };
    const char *const pieces[] = {"a", "Z", "0", "1", "9", "00", "~", ".", "-", "_", "\xc3\xa9", "\xff", "gz", ".tar"};
    std::mt19937 rng(42);
    while (names.size() < 600) {
        std::string n;
        for (int k = 1 + static_cast<int>(rng() % 5); k > 0; k--) n += pieces[rng() % std::size(pieces)];
        if (n != "." && n != "..") names.insert(n);
    }
    for (const auto &n : names) make_file(fx.path("v/" + n));
    for (const char *reverse : {"", "-r"}) {
        SCOPED_TRACE(reverse);
        std::vector<std::string> args = {"-1", "-A", "-v", "v"}, mine = {"dirvex", "--sort=version", "v"};
        if (*reverse) args.insert(args.begin(), reverse), mine.insert(mine.begin() + 1, reverse);
        std::string expected = run_peer(fx, "ls", args);
        run_result_t r = run_in(fx, mine);
        std::string got;
        std::istringstream in(r.out);
        std::string line;
        std::getline(in, line);
        while (std::getline(in, line)) got += line.substr(6) + "\n";
        EXPECT_TRUE(got == expected) << got.substr(0, 400);
    }
}

// none lists every directory in the order the system gives its entries, as find
// walks them; -r lists each the other way round; --dirs-first groups without sorting.
TEST(sort, none_keeps_the_directory_order) {
    if (find_program("find").empty() || find_program("ls").empty()) GTEST_SKIP() << "no find or ls";
    fixture_t fx;
    make_dir(fx.path("n"));
    for (int i = 0; i < 30; i++) {
        std::string d = fx.path("n/d" + std::to_string(i * 7 % 30));
        make_dir(d);
        make_file(d + "/f" + std::to_string(i));
        make_dir(d + "/s");
        make_file(fx.path("n/g" + std::to_string(i * 11 % 30)));
    }
    make_numbered_files(fx.path("n/d3/s"), 600);
    run_result_t r = run_in(fx, {"dirvex", "--sort=none", "n"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(depth_names(r.out) == run_peer(fx, "find", {"n", "-mindepth", "1", "-printf", "%d %f\\n"}));

    std::string reversed, dirs, files;
    std::istringstream ls(run_peer(fx, "ls", {"-1", "-U", "n/d3/s"}));
    for (std::string name; std::getline(ls, name);) reversed = "  +-- " + name + "\n" + reversed;
    expect_run(run_in(fx, {"dirvex", "-r", "--sort=none", "n/d3/s"}), "n/d3/s/\n" + reversed, "", 0);

    std::istringstream top(run_peer(fx, "ls", {"-1", "-U", "-p", "n"}));
    for (std::string name; std::getline(top, name);) (name.back() == '/' ? dirs : files) += "  +-- " + name + "\n";
    r = run_in(fx, {"dirvex", "--dirs-first", "--sort=none", "-D", "1", "n"});
    EXPECT_EQ(r.out, "n/\n" + dirs + files);
}

// A directory with more entries to show than the limit lists the first ones in its
// order, then a line that ends its branch with the count of those that would have
// been shown; the counts of --summary and -V are of the lines written.
TEST(filelimit, cuts_a_directory_after_its_first_entries) {
    fixture_t fx;
    make_dir(fx.path("t"));
    make_dir(fx.path("t/a"));
    for (const char *f : {"t/a/1.c", "t/a/2.c", "t/a/3.h", "t/b.c", "t/c.h", "t/d.c"}) make_file(fx.path(f));
    make_dir(fx.path("t/e"));
    make_file(fx.path("t/e/x.c"));
    const struct {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"--filelimit=2"},
         "t/\n  +-- a/\n  |   +-- 1.c\n  |   +-- 2.c\n  |   +-- ... 1 more entry\n  +-- b.c\n  +-- ... 3 more entries\n"},
        {{"--filelimit=3", "-r"}, "t/\n  +-- e/\n  |   +-- x.c\n  +-- d.c\n  +-- c.h\n  +-- ... 2 more entries\n"},
        {{"--filelimit=5"}, "t/\n  +-- a/\n  |   +-- 1.c\n  |   +-- 2.c\n  |   +-- 3.h\n  +-- b.c\n  +-- c.h\n"
                            "  +-- d.c\n  +-- e/\n      +-- x.c\n"},
        {{"--filelimit=0"}, "t/\n  +-- ... 5 more entries\n"},
        {{"--filelimit=1", "-d"}, "t/\n  +-- a/\n  +-- ... 1 more entry\n"},   // only directories are shown
        {{"--filelimit=2", "-f", "*.h"}, "t/\n  +-- a/\n  |   +-- 3.h\n  +-- c.h\n  +-- ... 1 more entry\n"},
        {{"--filelimit=1", "--summary"}, "t/\n  +-- a/\n  |   +-- 1.c\n  |   +-- ... 2 more entries\n"
                                         "  +-- ... 4 more entries\n1 directory, 1 file\n"},
        {{"--filelimit=1", "--charset=utf-8"},
         "t/\n  \xe2\x94\x9c\xe2\x94\x80\xe2\x94\x80 a/\n  \xe2\x94\x82   \xe2\x94\x9c\xe2\x94\x80\xe2\x94\x80 1.c\n"
         "  \xe2\x94\x82   \xe2\x94\x94\xe2\x94\x80\xe2\x94\x80 ... 2 more entries\n"
         "  \xe2\x94\x94\xe2\x94\x80\xe2\x94\x80 ... 4 more entries\n"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = {"dirvex"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back("t");
        SCOPED_TRACE(args[1] + " " + args[2]);
        expect_run(run_in(fx, args), c.out, "", 0);
    }
    run_result_t v = run_in(fx, {"dirvex", "-V", "1", "--filelimit=1", "t"});
    EXPECT_NE(v.out.find("\ndirectory     :     2\nregular file  :     1\n"), std::string::npos) << v.out;
    // Files -d never shows are counted wherever they stand, as without the limit; e/ is left out.
    v = run_in(fx, {"dirvex", "-V", "1", "-d", "--filelimit=1", "t"});
    EXPECT_NE(v.out.find("\ndirectory     :     2\nregular file  :     6\n"), std::string::npos) << v.out;
}

// On a directory of 100,000 entries the limit writes N + 1 lines for it, and the
// directory is read once (-V 4 dumps each list read).
TEST(filelimit, a_huge_directory_writes_its_limit) {
    fixture_t fx;
    make_dir(fx.path("big"));
    make_numbered_files(fx.path("big"), 100000);
    expect_run(run_in(fx, {"dirvex", "--filelimit=3", "big"}),
               "big/\n  +-- f000000\n  +-- f000001\n  +-- f000002\n  +-- ... 99997 more entries\n", "", 0);
    run_result_t r = run_in(fx, {"dirvex", "-V", "4", "--filelimit=10", "--sort=none", "big"});
    size_t dumps = 0;
    for (size_t p = 0; (p = r.out.find("-----------------------------------------------\n", p)) != std::string::npos; p++)
        dumps++;
    EXPECT_EQ(dumps, 1u);
    EXPECT_NE(r.out.find("  +-- ... 99990 more entries\n"), std::string::npos);
    EXPECT_NE(r.out.find("\nregular file  :    10\n"), std::string::npos);
}

}  // namespace
