// End-to-end: --exclude and --exclude-from leave entries out entirely, with every other
// option; --one-file-system shows a directory of another file system without reading it.
#include "harness.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// A checkout-like tree:
//   p/.git/{HEAD,objects/aa}  p/Makefile  p/build/out.o
//   p/src/{gen/g.c,main.c,main.o,util/gen/u.c}  p/z.o
void make_project(const fixture_t &fx) {
    for (const char *d : {"p", "p/.git", "p/.git/objects", "p/build", "p/src", "p/src/gen", "p/src/util",
                          "p/src/util/gen"})
        make_dir(fx.path(d));
    for (const char *f : {"p/.git/HEAD", "p/.git/objects/aa", "p/Makefile", "p/build/out.o", "p/src/gen/g.c",
                          "p/src/main.c", "p/src/main.o", "p/src/util/gen/u.c", "p/z.o"})
        make_file(fx.path(f), 10);
}

struct exclude_case_t {
    std::vector<std::string> args;   // the words between "dirvex" and the operands
    std::vector<std::string> operands;
    std::string out;
};

void expect_cases(const fixture_t &fx, const std::vector<exclude_case_t> &cases) {
    for (const auto &c : cases) {
        std::vector<std::string> args = {"dirvex"};
        std::string label;
        for (const auto &a : c.args) args.push_back(a), label += "[" + a + "]";
        for (const auto &o : c.operands) args.push_back(o), label += " " + o;
        SCOPED_TRACE(label);
        expect_run(run_in(fx, args), c.out, "", 0);
    }
}

// Names match anywhere, paths with "/" below the operand only; the branches end at the last
// shown entry, and an operand is never hidden.
TEST(exclude, names_and_paths_leave_entries_out_and_branches_close_over_them) {
    fixture_t fx;
    make_project(fx);
    const std::string pruned =
        "p/\n"
        "  +-- Makefile\n"
        "  +-- build/\n"
        "  +-- src/\n"
        "      +-- main.c\n"
        "      +-- util/\n"
        "          +-- gen/\n"
        "              +-- u.c\n";
    const std::string no_gen =
        "p/\n"
        "  +-- src/\n"
        "      +-- main.c\n"
        "      +-- util/\n";
    expect_cases(fx, {
        {{"--exclude=.git", "--exclude=*.o", "--exclude=src/gen"}, {"p"}, pruned},
        {{"--exclude", ".git", "--exclude", "*.o", "--exclude", "src/gen"}, {"p"}, pruned},
        {{"--exclude=gen", "--exclude=.git", "--exclude=[Mbz]*", "--exclude=*.o"}, {"p"}, no_gen},
        {{"--exclude=**/gen", "--exclude=.git", "--exclude=[Mbz]*", "--exclude=*.o"}, {"p"}, no_gen},
        // A star stays within one component: */gen is src/gen, not src/util/gen.
        {{"--exclude=*/gen", "--exclude=.git", "--exclude=[Mbz]*", "--exclude=*.o"}, {"p"},
         "p/\n  +-- src/\n      +-- main.c\n      +-- util/\n          +-- gen/\n              +-- u.c\n"},
        // A trailing "/" for directories only, a leading one anchors at the operand, "!" takes back.
        {{"--exclude=gen/", "--exclude=.git/", "--exclude=/build", "--exclude=*.o", "--exclude=!main.o"}, {"p"},
         "p/\n  +-- Makefile\n  +-- src/\n      +-- main.c\n      +-- main.o\n      +-- util/\n"},
        {{"--exclude=/src/util", "--exclude=/gen", "--exclude=*.c/", "--exclude=.git", "--exclude=*.o"}, {"p"},
         "p/\n  +-- Makefile\n  +-- build/\n  +-- src/\n      +-- gen/\n      |   +-- g.c\n      +-- main.c\n"},
        // "p/src" names no path below p; "util/gen" none below p either.
        {{"--exclude=p/src", "--exclude=util/gen", "--exclude=.git", "--exclude=[Mbz]*", "--exclude=main.?"},
         {"p"},
         "p/\n  +-- src/\n      +-- gen/\n      |   +-- g.c\n      +-- util/\n          +-- gen/\n"
         "              +-- u.c\n"},
        // Paths are taken below the operand however it is written.
        {{"--exclude=src", "--exclude=.git/objects", "--exclude=build/*", "--exclude=?akefile"}, {"p/"},
         "p//\n  +-- .git/\n  |   +-- HEAD\n  +-- build/\n  +-- z.o\n"},
        {{"--exclude=p", "--exclude=*"}, {"p", "p/Makefile"}, "p/\np/Makefile\n"},
        {{"--exclude=", "--exclude=[^z]*"}, {"p"}, "p/\n  +-- z.o\n"},   // an empty pattern is ignored
    });
    // The default operand ".": paths below it carry no "./".
    expect_run(run_in(fx, {"dirvex", "--exclude=src/*", "--exclude=.git", "--exclude=build"}, {.cwd = "p"}),
               "./\n  +-- Makefile\n  +-- src/\n  +-- z.o\n", "", 0);
}

// Exclusion works with every option that shapes the tree; -f and --prune decide among what is left.
TEST(exclude, combines_with_filters_depth_order_long_listing_and_html) {
    fixture_t fx;
    make_project(fx);
    set_mtime(fx.path("p/Makefile"), 1000000000);
    set_mtime(fx.path("p/z.o"), 1100000000);
    set_mtime(fx.path("p"), 1200000000);
    const std::vector<std::string> top_files = {"--exclude=.git", "--exclude=src", "--exclude=build"};
    auto with = [](std::vector<std::string> a, const std::vector<std::string> &b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    expect_cases(fx, {
        {{"-d", "--exclude=build", "--exclude=.git"}, {"p"},
         "p/\n  +-- src/\n      +-- gen/\n      +-- util/\n          +-- gen/\n"},
        {{"-f", "*.c", "--exclude=src/gen", "--exclude=.git"}, {"p"},
         "p/\n  +-- build/\n  +-- src/\n      +-- main.c\n      +-- util/\n          +-- gen/\n"
         "              +-- u.c\n"},
        {{"--exclude=*.c", "-f", "*.c", "--exclude=.git"}, {"p"},
         "p/\n  +-- build/\n  +-- src/\n      +-- gen/\n      +-- util/\n          +-- gen/\n"},
        {{"-D", "1", "--exclude=*.o", "--exclude=.git"}, {"p"}, "p/\n  +-- Makefile\n  +-- build/\n  +-- src/\n"},
        {with({"-r"}, top_files), {"p"}, "p/\n  +-- z.o\n  +-- Makefile\n"},
        // A directory whose entries are all left out holds nothing to show.
        {{"--prune", "--exclude=*.o", "--exclude=HEAD"}, {"p"},
         "p/\n  +-- .git/\n  |   +-- objects/\n  |       +-- aa\n  +-- Makefile\n  +-- src/\n      +-- gen/\n"
         "      |   +-- g.c\n      +-- main.c\n      +-- util/\n          +-- gen/\n              +-- u.c\n"},
        {{"--dirs-first", "--summary", "--exclude=.git", "--exclude=src/gen", "--exclude=u*"}, {"p"},
         "p/\n  +-- build/\n  |   +-- out.o\n  +-- src/\n  |   +-- main.c\n  |   +-- main.o\n  +-- Makefile\n"
         "  +-- z.o\n2 directories, 5 files\n"},
        {with({"-t", "-w", "40"}, top_files), {"p"},
         "p/              " + size_field(fx.path("p")) + " Jan 10  2008\n"
         "  +-- z.o                10 Nov  9  2004\n"
         "  +-- Makefile           10 Sep  9  2001\n"},
        {with({"-H"}, top_files), {"p"},
         "<BASE HREF=\"p/\">\n<PRE>\n"
         "<A HREF=\"\"><IMG SRC=\"internal-gopher-menu\" ALIGN=\"absbottom\" BORDER=0 ALT=\"\">p/</A>\n"
         "  <A HREF=\"Makefile\"><IMG SRC=\"internal-gopher-unknown\" ALIGN=\"absbottom\" BORDER=0 "
         "ALT=\"Makefile\">  Makefile</A>\n"
         "  <A HREF=\"z.o\"><IMG SRC=\"internal-gopher-binary\" ALIGN=\"absbottom\" BORDER=0 "
         "ALT=\"z.o\">  z.o</A>\n</PRE>\n"},
        {with({"-h", "--exclude=Makefile"}, top_files), {"p"},
         "<PRE>\n"
         "<A HREF=\"p\"><IMG SRC=\"internal-gopher-menu\" ALIGN=\"absbottom\" BORDER=0 ALT=\"p\">p/</A>\n"
         "  <A HREF=\"p/z.o\"><IMG SRC=\"internal-gopher-binary\" ALIGN=\"absbottom\" BORDER=0 "
         "ALT=\"p/z.o\">  z.o</A>\n</PRE>\n"},
    });
}

// --exclude-from reads its file as an ignore file: comments, CR line ends, trailing
// blanks and negation as git reads them, lines whole however long.
TEST(exclude, patterns_from_a_file) {
    fixture_t fx;
    make_project(fx);
    write_file(fx.path("pats"), "\xEF\xBB\xBF*.o\n\n# src\n.git/\nsrc/gen  \nbuild\r\nsrc/util\n!z.o");
    expect_run(run_in(fx, {"dirvex", "--exclude-from=pats", "p"}),
               "p/\n  +-- Makefile\n  +-- src/\n  |   +-- main.c\n  +-- z.o\n", "", 0);
    expect_run(run_in(fx, {"dirvex", "--exclude-from", "pats", "--exclude=z*", "p"}),
               "p/\n  +-- Makefile\n  +-- src/\n      +-- main.c\n", "", 0);
    // A line of 300 characters is one pattern: cut at 255, as -F cuts, its stars alone would match all.
    write_file(fx.path("long"), std::string(298, '*') + ".o\n.git\nsrc\nbuild\n");
    expect_run(run_in(fx, {"dirvex", "--exclude-from=long", "p"}), "p/\n  +-- Makefile\n", "", 0);
}

// Excluded entries are never stat'ed and never opened: faults on them never show.
TEST(fault, excluded_entries_are_never_taken_or_opened) {
    fixture_t fx;
    make_project(fx);
    const std::vector<std::string> faults = {"FAULT_LSTAT_NAME=main.o", "FAULT_OPENDIR=/.git"};
    expect_run(run_faulty(fx, {"dirvex", "--exclude=*.o", "--exclude=.git", "--exclude=build", "p"}, faults),
               "p/\n  +-- Makefile\n  +-- src/\n      +-- gen/\n      |   +-- g.c\n      +-- main.c\n"
               "      +-- util/\n          +-- gen/\n              +-- u.c\n",
               "", 0);
    // The same faults bite when nothing is excluded.
    expect_run(run_faulty(fx, {"dirvex", "--exclude=build", "p"}, faults),
               "p/\n  +-- .git/\n  +-- Makefile\n  +-- src/\n  |   +-- gen/\n  |   |   +-- g.c\n  |   +-- main.c\n"
               "  |   +-- util/\n  |       +-- gen/\n  |           +-- u.c\n  +-- z.o\n",
               "error opendir p/.git\nnode error main.o\n", 0);
}

// Excluded entries are not counted; the reports show the patterns, and the dump only what was kept.
TEST(exclude, counts_dump_and_pattern_report) {
    fixture_t fx;
    make_project(fx);
    // After the banner: the dump shows only what was kept, the report lists the patterns.
    const std::string rule = "-----------------------------------------------\n";
    const std::string other_counts =
        "symbolic link :     0\ncharacter dev :     0\nblock devicek :     0\nfifo          :     0\n"
        "socket        :     0\n";
    struct verbose_case_t {
        std::vector<std::string> args;
        std::string tail;
    } cases[] = {
        {{"dirvex", "-V", "4", "-f", "*.c", "--exclude=*", "--exclude=gen/*", "p/src"},
         "\np/src/\n" + rule + "\nmatching pattern : \"*.c\"\nexclude pattern : \"*\"\n"
         "exclude pattern : \"gen/*\"\n\ndirectory     :     1\nregular file  :     0\n" + other_counts},
        {{"dirvex", "-V", "4", "--exclude=*.o", "--exclude=gen", "--exclude=util", "p/src"},
         "\np/src/\n" + rule + "main.c -> p/src\n  +-- main.c\n\nexclude pattern : \"*.o\"\n"
         "exclude pattern : \"gen\"\nexclude pattern : \"util\"\n\ndirectory     :     1\nregular file  :     1\n" +
             other_counts},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args[4]);
        run_result_t r = run_in(fx, c.args);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
        ASSERT_GE(r.out.size(), c.tail.size()) << r.out;
        EXPECT_EQ(r.out.substr(r.out.size() - c.tail.size()), c.tail);
    }
}

// r/A/B/C/D with names of 250, 250, 250 and 240 characters (995 in all), holding the file
// E of 200: its path needs more than 1023 characters, its path below r more than 1023 too.
std::string make_long_path_tree(const fixture_t &fx) {
    std::string path = "r";
    make_dir(fx.path(path));
    for (auto [c, n] : {std::pair{'A', 250}, {'B', 250}, {'C', 250}, {'D', 240}}) {
        path += "/" + std::string(n, c);
        make_dir(fx.path(path));
    }
    make_file(fx.path(path + "/" + std::string(200, 'E')));
    return "r/\n  +-- " + std::string(250, 'A') + "/\n      +-- " + std::string(250, 'B') + "/\n          +-- " +
           std::string(250, 'C') + "/\n              +-- " + std::string(240, 'D') + "/\n";
}

// A long path is matched whole; an excluded entry that could not even be taken gives no message.
TEST(exclude, long_paths_are_matched_whole) {
    fixture_t fx;
    const std::string tree = make_long_path_tree(fx);
    expect_run(run_in(fx, {"dirvex", "r"}), tree, "node error " + std::string(200, 'E') + "\n", 0);
    expect_run(run_in(fx, {"dirvex", "--exclude=A*/B*/C*/D*/E*", "r"}), tree, "", 0);
    expect_run(run_in(fx, {"dirvex", "--exclude=**/E*", "--exclude=x/*", "r"}), tree, "", 0);
    expect_run(run_in(fx, {"dirvex", "--exclude=**/C*/D*", "r"}),
               "r/\n  +-- " + std::string(250, 'A') + "/\n      +-- " + std::string(250, 'B') + "/\n          +-- " +
                   std::string(250, 'C') + "/\n",
               "", 0);
}

// Memory refused at each allocation in turn, while the patterns are read and while long paths
// are matched: the one message and status 2, or the whole tree.
TEST(fault, memory_exhaustion_while_excluding_ends_the_run_truthfully) {
    fixture_t fx;
    const std::string tree = make_long_path_tree(fx);
    std::string pats;
    for (int i = 0; i < 20; i++) pats += "nothing" + std::to_string(i) + "/*\n";
    write_file(fx.path("pats"), pats + "**/E*\n");
    bool completed = false;
    for (int n = 0; n < 400 && !completed; n++) {
        SCOPED_TRACE("allocations allowed: " + std::to_string(n));
        run_result_t r = run_faulty(fx, {"dirvex", "--exclude-from=pats", "r"}, {"FAULT_MALLOC_AFTER=" + std::to_string(n)});
        completed = r.status == 0;
        if (completed) {
            expect_run(r, tree, "", 0);
            break;
        }
        ASSERT_EQ(r.status, 2);
        ASSERT_EQ(r.err, "Abort Memory exhaust.\n");
        ASSERT_EQ(tree.compare(0, r.out.size(), r.out), 0) << "not a beginning of the tree:\n" << r.out;
    }
    EXPECT_TRUE(completed) << "no run completed within 400 allocations";
}

// The pool report of a -V 6 run that ends well: the section between the tree and the patterns.
std::string pool_report(const run_result_t &r) {
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    size_t from = r.out.find("blocked memory allocation information");
    size_t to = r.out.find("current using size");
    return from == std::string::npos || to == std::string::npos ? "" : r.out.substr(from, to - from);
}

// The exclusion list lives outside the pools and excluded entries are never made: the pool
// report is that of the same tree without them.
TEST(exclude, pool_report_is_that_of_the_tree_without_the_excluded_entries) {
    fixture_t fx;
    make_project(fx);
    for (const char *d : {"q", "q/src", "q/src/util", "q/src/util/gen"}) make_dir(fx.path(d));
    for (const char *f : {"q/Makefile", "q/src/main.c", "q/src/util/gen/u.c"}) make_file(fx.path(f));
    const std::string plain = pool_report(run_in(fx, {"dirvex", "-V", "6", "q"}));
    ASSERT_NE(plain, "");
    EXPECT_EQ(pool_report(run_in(fx, {"dirvex", "-V", "6", "--exclude=nothing", "q"})), plain);
    EXPECT_EQ(pool_report(run_in(fx, {"dirvex", "-V", "6", "--exclude=.git", "--exclude=*.o", "--exclude=build",
                                      "--exclude=src/gen", "p"})),
              plain);
}

// Runs a dirvex command line inside a private mount namespace after mounting a tmpfs on the
// fixture's t/mnt, which then holds the file inner; t/mnt and inner get the time 1000000000,
// and the size field of t/mnt goes to the fixture's file mnt-size. Status 77 when no tmpfs
// can be mounted here.
run_result_t run_with_mount(const fixture_t &fx, const std::vector<std::string> &argv) {
    run_options_t o;
    o.exe = "/usr/bin/unshare";
    if (access(o.exe.c_str(), X_OK) != 0) return {"", "no unshare", 77};
    std::vector<std::string> args = {
        "unshare", "-m", "--propagation", "private", "sh", "-c",
        "mount -t tmpfs tmpfs t/mnt 2>/dev/null || exit 77; touch -d @1000000000 t/mnt/inner t/mnt && "
        "printf ' %10s' \"$(stat -c %s t/mnt)\" > mnt-size && exec \"$0\" \"$@\"",
        dirvex_bin()};
    args.insert(args.end(), argv.begin() + 1, argv.end());
    return run_in(fx, args, o);
}

TEST(one_file_system, a_directory_of_another_file_system_is_shown_but_not_read) {
    fixture_t fx;
    make_dir(fx.path("t"));
    make_dir(fx.path("t/mnt"));
    make_dir(fx.path("t/same"));
    make_file(fx.path("t/same/f"), 5);
    for (const char *p : {"t/same/f", "t/same", "t"}) set_mtime(fx.path(p), 1100000000);
    run_result_t r = run_with_mount(fx, {"dirvex", "t"});
    if (r.status == 77) GTEST_SKIP() << "cannot mount a tmpfs in a private mount namespace here";
    expect_run(r, "t/\n  +-- mnt/\n  |   +-- inner\n  +-- same/\n      +-- f\n", "", 0);
    expect_run(run_with_mount(fx, {"dirvex", "--one-file-system", "t"}), "t/\n  +-- mnt/\n  +-- same/\n      +-- f\n",
               "", 0);
    // The long listing still shows the directory's size and date; an operand is always read.
    r = run_with_mount(fx, {"dirvex", "--one-file-system", "-l", "-w", "40", "-V", "1", "t/mnt", "t"});
    const std::string mnt_size = read_file(fx.path("mnt-size"));
    const std::string tail =
        "t/mnt/          " + mnt_size + " Sep  9  2001\n"
        "  +-- inner               0 Sep  9  2001\n"
        "t/              " + size_field(fx.path("t")) + " Nov  9  2004\n"
        "  +-- mnt/      " + mnt_size + " Sep  9  2001\n"
        "  +-- same/     " + size_field(fx.path("t/same")) + " Nov  9  2004\n"
        "      +-- f               5 Nov  9  2004\n"
        "\ndirectory     :     4\nregular file  :     2\n";
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find(tail), std::string::npos) << r.out;
}

}  // namespace
