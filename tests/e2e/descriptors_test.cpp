// End-to-end: few descriptors (ulimit -n from 4 to 64) with 1 to 64 threads. Each
// listing is the one a single thread prints at a generous limit or, only at the
// smallest limits, says on standard error which directory it could not open;
// never a silent difference.
#include "harness.h"

#include <gtest/gtest.h>

#include <sstream>
#include <unistd.h>

namespace {

// Limits at which the printer alone may lack a descriptor: the three standard
// streams leave it one to four.
constexpr int SMALL_LIMIT = 7;

// A few nested directories with files and a link, and one directory large
// enough to be read in ranges by threads of its own (on a hashed ext4 directory).
void make_tree(const fixture_t &fx) {
    for (const char *d : {"t", "t/a", "t/a/b", "t/a/b/c", "t/a/b/c/d", "t/e", "t/e/f", "t/g"}) {
        make_dir(fx.path(d));
        make_file(fx.path(std::string(d) + "/x.c"), 10);
        make_file(fx.path(std::string(d) + "/y.h"), 20);
    }
    make_symlink("a", fx.path("t/lnk"));
    // a work tree whose rule files a short limit must never make absent
    for (const char *d : {"t/.git", "t/.git/objects", "t/.git/refs"}) make_dir(fx.path(d));
    write_file(fx.path("t/.git/HEAD"), "ref: refs/heads/main\n");
    for (const char *d : {"t/a", "t/a/b/c", "t/e"}) write_file(fx.path(std::string(d) + "/.gitignore"), "*.h\n");
    make_dir(fx.path("t/big"));
    make_numbered_files(fx.path("t/big"), 26000);   // some 570 KiB of directory: two ranges or more
}

// A run under ulimit -n limit, with only the standard streams open, as from a
// user's shell (a test runner may pass descriptors of its own down).
run_result_t run_limited(const fixture_t &fx, int limit, int threads, const std::vector<std::string> &opts) {
    std::string script = "for f in /proc/$$/fd/*; do n=${f##*/}; [ \"$n\" -gt 2 ] && eval \"exec $n>&-\"; done; "
                         "ulimit -n " + std::to_string(limit) + "; exec \"$0\" --threads=" + std::to_string(threads);
    for (const auto &o : opts) script += " '" + o + "'";
    run_options_t o;
    o.exe = "/bin/bash";
    return run_in(fx, {"bash", "-c", script + " t", dirvex_bin()}, o);
}

// Every line of err says what could not be opened: a directory below the operand,
// a rule file, or the pipe that asks git for the user's rule file.
void expect_named_failures(const std::string &err) {
    std::istringstream lines(err);
    std::string line;
    while (std::getline(lines, line))
        EXPECT_TRUE(line.rfind("error opendir t", 0) == 0 || line.rfind("error open ", 0) == 0) << line;
}

TEST(descriptors, short_limits_list_what_one_thread_lists_or_say_what_failed) {
    if (access("/bin/bash", X_OK) != 0) GTEST_SKIP() << "bash is needed to lower the limit";
    fixture_t fx;
    make_tree(fx);
    const std::vector<std::vector<std::string>> option_sets = {
        {}, {"-l"}, {"--prune", "-f", "*.c"}, {"--gitignore"}, {"--du"}, {"--gitignore", "--du"}};
    for (const auto &opts : option_sets) {
        std::vector<std::string> args = {"dirvex", "--threads=1"};
        args.insert(args.end(), opts.begin(), opts.end());
        args.push_back("t");
        const run_result_t one = run_in(fx, args);
        ASSERT_EQ(one.status, 0);
        ASSERT_EQ(one.err, "");
        for (int limit : {4, 5, 6, 8, 12, 16, 32, 64}) {
            for (int threads : {1, 2, 16, 64}) {
                SCOPED_TRACE((opts.empty() ? std::string("plain") : opts[0]) + " ulimit -n " + std::to_string(limit) +
                             " threads " + std::to_string(threads));
                const run_result_t r = run_limited(fx, limit, threads, opts);
                EXPECT_EQ(r.status, 0);
                if (r.out == one.out && r.err.empty()) continue;
                EXPECT_LE(limit, SMALL_LIMIT) << r.err;
                EXPECT_NE(r.err, "") << "a silent difference";
                expect_named_failures(r.err);
            }
        }
    }
}

}  // namespace
