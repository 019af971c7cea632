// End-to-end: the verbose banner, the directory dump and the end-of-run reports chosen by -V.
#include "harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// Runs dirvex on small trees built per test and checks its output, error text and exit status
// against text assembled here. Expected output is put together in the order the program prints it:
// banner, then the tree with directory dumps woven in at the levels that ask for them, then the
// end-of-run reports. The helpers banner() and count_report() supply the parts that vary by case,
// so a change of wording in the program is mirrored there and in the few literals written out in
// full. The pool report's figures are not fixed in advance, so its test compares the text around
// it exactly and checks the rows for consistency.
const std::string version_line =
    "dirvex : Version @(#) $Id: dirvex.cpp,v 1.0 2026/12/30 00:00:00 dirvex Exp $\n";
// Opens the dump of a directory, and stands alone when the directory is empty.
const std::string dump_rule = "-----------------------------------------------\n";

// The banner of a run: settings, then every command-line word from word 0.
std::string banner(int level, int depth, const std::vector<std::string> &args) {
    // The words are echoed as given, so callers pass the very vector they run; the blank line
    // after the last word closes the banner.
    std::string s = version_line + "verbose level : " + std::to_string(level) + "\n" +
                    "directory depth : " + std::to_string(depth) + "\n\n";
    for (size_t i = 0; i < args.size(); i++) s += "arg[" + std::to_string(i) + "] : " + args[i] + "\n";
    return s + "\n";
}

// The cases fill this by position, so the field order must stay that of the rows in
// count_report().
struct counts_t {
    int dir, reg, lnk, cdev, bdev, fifo, sock;
};

std::string count_report(const counts_t &c) {
    // Seven rows of 22 bytes make 154, and even 11-character numbers leave ample room in 512.
    char buf[512];
    snprintf(buf, sizeof buf,
             "directory     : %5d\nregular file  : %5d\nsymbolic link : %5d\ncharacter dev : %5d\n"
             "block devicek : %5d\nfifo          : %5d\nsocket        : %5d\n",
             c.dir, c.reg, c.lnk, c.cdev, c.bdev, c.fifo, c.sock);
    return buf;
}

// Which sections a level selects (the pool report is checked on its own below).
TEST(verbose, levels_select_banner_dump_and_reports) {
    fixture_t fx;
    make_dir(fx.path("t"));
    make_file(fx.path("t/a"));
    const std::string tree = "t/\n  +-- a\n";
    // The dump falls between the directory's own line and its entries, one "name -> parent" line
    // per entry.
    const std::string tree_dumped = "t/\n" + dump_rule + "a -> t\n  +-- a\n";
    const std::string patterns = "\nmatching pattern : \"a\"\n";
    const std::string counts =
        "\n"
        "directory     :     1\n"
        "regular file  :     1\n"
        "symbolic link :     0\n"
        "character dev :     0\n"
        "block devicek :     0\n"
        "fifo          :     0\n"
        "socket        :     0\n";
    // The level is compared only through the banner, so in rows without one it merely documents
    // how the word is read. Levels 6 to 9 are absent because their pool figures cannot be written
    // as a fixed text.
    struct level_case_t {
        const char *word;
        long level;
        bool banner, dump, patterns, counts;
    } cases[] = {
        {"1", 1, true, false, false, true},
        {"2", 2, true, false, true, true},
        {"3", 3, true, false, true, true},
        {"4", 4, true, true, true, true},
        {"5", 5, true, true, true, true},
        {"10", 10, true, true, false, false},
        {"999", 999, true, true, false, false},
        {"1x", 1, true, false, false, true},   // atoi rules
        {"4294967302", 2147483647, true, true, false, false},    // held at INT_MAX, not wrapped to 6
        {"-4294967295", -2147483648, false, false, false, false},  // held at INT_MIN, not wrapped to 1
        {"0", 0, false, false, false, false},
        {"-1", -1, false, false, false, false},
        {"abc", 0, false, false, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.word);
        const std::vector<std::string> args = {"dirvex", "-V", c.word, "-f", "a", "t"};
        std::string expected;
        if (c.banner) expected += banner(c.level, 0, args);
        expected += c.dump ? tree_dumped : tree;
        if (c.patterns) expected += patterns;
        if (c.counts) expected += counts;
        expect_run(run_in(fx, args), expected, "", 0);
    }
}

TEST(verbose, banner_lists_every_word_and_the_depth) {
    fixture_t fx;
    make_dir(fx.path("t"));
    make_file(fx.path("t/a"));
    // The -x after the operand t is taken as another operand: it earns a message on standard
    // error, yet the status stays 0 and the counts cover only t and a.
    const std::string expected = version_line +
        "verbose level : 1\n"
        "directory depth : 3\n"
        "\n"
        "arg[0] : dirvex\n"
        "arg[1] : -V\n"
        "arg[2] : 1\n"
        "arg[3] : -D3\n"
        "arg[4] : t\n"
        "arg[5] : -x\n"
        "\n"
        "t/\n"
        "  +-- a\n"
        "\n" + count_report({1, 1, 0, 0, 0, 0, 0});
    expect_run(run_in(fx, {"dirvex", "-V", "1", "-D3", "t", "-x"}), expected, "cannot found -x\n", 0);
    // No operand: the default "." is listed but is no word of the command line.
    const std::string dot = version_line +
        "verbose level : 1\n"
        "directory depth : 0\n"
        "\n"
        "arg[0] : dirvex\n"
        "arg[1] : -V1\n"
        "\n"
        "./\n"
        "  +-- a\n"
        "\n" + count_report({1, 1, 0, 0, 0, 0, 0});
    expect_run(run_in(fx, {"dirvex", "-V1"}, {.cwd = "t"}), dot, "", 0);
}

// Above level 3 each directory's list is dumped in reverse read order, before ordering; the
// parent is named by its own name (the operand text for a root).
TEST(verbose, directory_dump_in_reverse_read_order) {
    fixture_t fx;
    make_dir(fx.path("t"));
    for (const char *n : {"t/a", "t/b", "t/c"}) make_file(fx.path(n));
    make_dir(fx.path("t/empty"));
    make_dir(fx.path("t/sub"));
    make_file(fx.path("t/sub/x"));
    // The order readdir gives belongs to the file system, so the test reads it here instead of
    // assuming one. The tree must be complete before this read and unchanged until the run.
    std::vector<std::string> read_order;
    DIR *d = opendir(fx.path("t").c_str());
    ASSERT_NE(d, nullptr);
    while (struct dirent *e = readdir(d))
        if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) read_order.push_back(e->d_name);
    closedir(d);
    std::reverse(read_order.begin(), read_order.end());
    std::string root_dump = dump_rule;
    // The operand is "t/", so the parent shows with its slash, while entries of the subdirectory
    // name it plainly as "sub".
    for (const auto &n : read_order) root_dump += n + " -> t/\n";
    const std::vector<std::string> args = {"dirvex", "-V", "4", "t/"};
    // The tree lines are sorted although the dump is not. Of the two newlines before the counts,
    // the first is what the pattern report leaves when there is no pattern, the second opens the
    // count report. The counts are t, empty and sub, then a, b, c and x.
    const std::string expected = banner(4, 0, args) +
        "t//\n" + root_dump +
        "  +-- a\n"
        "  +-- b\n"
        "  +-- c\n"
        "  +-- empty/\n" + dump_rule +
        "  +-- sub/\n" + dump_rule + "x -> sub\n"
        "      +-- x\n"
        "\n"
        "\n" + count_report({3, 4, 0, 0, 0, 0, 0});
    expect_run(run_in(fx, args), expected, "", 0);
}

// Parses one pool row and checks that it reprints to the same text.
bool parse_pool_row(const std::string &line, int v[5]) {
    // sscanf accepts any run of blanks, so it proves only that five numbers are there; the reprint
    // below is what checks the column widths.
    if (sscanf(line.c_str(), "%d : %d %d %d %d", &v[0], &v[1], &v[2], &v[3], &v[4]) != 5) return false;
    char buf[128];
    snprintf(buf, sizeof buf, "%5d : %5d %5d  %5d %5d", v[0], v[1], v[2], v[3], v[4]);
    return line == buf;
}

std::vector<std::string> split_lines(const std::string &s) {
    std::vector<std::string> lines;
    size_t start = 0;
    // Text after the last newline is dropped, so a caller must include the newline that ends its
    // final line.
    for (size_t nl; (nl = s.find('\n', start)) != std::string::npos; start = nl + 1)
        lines.push_back(s.substr(start, nl - start));
    return lines;
}

// Levels 6 to 9 add the pool report before the pattern list: its header, one row per class, and
// totals that agree with the rows.
TEST(verbose, pool_report_at_levels_6_to_9) {
    fixture_t fx;
    make_dir(fx.path("t"));
    make_file(fx.path("t/a"));
    for (const char *level : {"6", "9"}) {
        SCOPED_TRACE(level);
        const std::vector<std::string> args = {"dirvex", "-V", level, "-f", "a", "t"};
        const std::string head = banner(atoi(level), 0, args) + "t/\n" + dump_rule + "a -> t\n  +-- a\n\n";
        // The first newline ends the pool report's last line and the second is the blank line
        // before the patterns.
        const std::string tail = "\n\nmatching pattern : \"a\"\n\n" + count_report({1, 1, 0, 0, 0, 0, 0});
        run_result_t r = run_in(fx, args);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
        // Stops the test before the subtractions below could wrap around on output that is too
        // short and make substr throw.
        ASSERT_GT(r.out.size(), head.size() + tail.size());
        EXPECT_EQ(r.out.substr(0, head.size()), head);
        EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
        // The slice runs one byte into the tail to take in the newline ending the last pool line;
        // without it split_lines() would drop that line and return 12.
        const std::vector<std::string> pool =
            split_lines(r.out.substr(head.size(), r.out.size() - tail.size() + 1 - head.size()));
        // Three header lines, eight class rows and two totals; a fatal check, since the fixed
        // indexes below rely on it.
        ASSERT_EQ(pool.size(), 13u) << r.out;
        EXPECT_EQ(pool[0], "blocked memory allocation information");
        EXPECT_EQ(pool[1], "          current      total");
        EXPECT_EQ(pool[2], "block : alloc  free  alloc  free");
        // Unsigned sums wrap instead of overflowing, and are turned to int only for comparison
        // with the printed totals.
        unsigned requested = 0, in_use = 0;
        for (int i = 0; i < 8; i++) {
            // In order: class size, current alloc, current free, total alloc, total free.
            int v[5];
            ASSERT_TRUE(parse_pool_row(pool[3 + i], v)) << pool[3 + i];
            // Classes double from 32 at i = 0 to 4096 at i = 7.
            EXPECT_EQ(v[0], 32 << i);
            EXPECT_EQ(v[1], v[3] - v[4]) << "current alloc = total alloc - total free: " << pool[3 + i];
            EXPECT_GE(v[2], 0);
            // The totals count whole blocks: three allocations from class 64 add 192, however few
            // bytes were asked for.
            requested += unsigned(v[0]) * unsigned(v[3]);
            in_use += unsigned(v[0]) * unsigned(v[1]);
            if (v[0] == 256) {
                EXPECT_GE(v[3], 2) << "both records come from class 256";
            }
        }
        EXPECT_EQ(pool[11], "request size : " + std::to_string(int(requested)));
        EXPECT_EQ(pool[12], "current using size : " + std::to_string(int(in_use)));
    }
}

// Every entry read is counted, shown or not; the counts add up over the operands.
TEST(verbose, count_report_counts_every_type_over_all_operands) {
    fixture_t fx;
    make_dir(fx.path("t"));
    make_dir(fx.path("t/d"));
    make_file(fx.path("t/d/inner"));
    make_file(fx.path("t/r1"));
    make_file(fx.path("t/r2"));
    make_symlink("r1", fx.path("t/l"));
    make_fifo(fx.path("t/p"));
    make_socket(fx.path("t/s"));
    const std::string full_tree =
        "t/\n"
        "  +-- d/\n"
        "  |   +-- inner\n"
        "  +-- l@ -> r1\n"
        "  +-- p\n"
        "  +-- r1\n"
        "  +-- r2\n"
        "  +-- s\n";
    // One pass over t counts directories t and d, files inner, r1 and r2, and one each of link,
    // FIFO and socket. Two passes with /dev/null between them double that and add one character
    // device: {4, 6, 2, 1, 0, 2, 2}. Under -d and -f the tree shrinks but the counts stay; under
    // -D 1 inner goes unread, so files drop from 3 to 2.
    struct count_case_t {
        std::vector<std::string> args;
        int depth;
        std::string tree;
        counts_t counts;
    } cases[] = {
        {{"dirvex", "-V", "1", "t", "/dev/null", "t"}, 0, full_tree + "/dev/null\n" + full_tree, {4, 6, 2, 1, 0, 2, 2}},
        {{"dirvex", "-V", "1", "-d", "t"}, 0, "t/\n  +-- d/\n", {2, 3, 1, 0, 0, 1, 1}},
        {{"dirvex", "-V", "1", "-f", "r1", "t"}, 0, "t/\n  +-- d/\n  +-- r1\n", {2, 3, 1, 0, 0, 1, 1}},
        // Entries the depth limit leaves unread are not counted; their directory is.
        {{"dirvex", "-V", "1", "-D", "1", "t"}, 1,
         "t/\n  +-- d/\n  +-- l@ -> r1\n  +-- p\n  +-- r1\n  +-- r2\n  +-- s\n", {2, 2, 1, 0, 0, 1, 1}},
    };
    for (const auto &c : cases) {
        // Word 3 is the first after "-V 1", the one that tells the cases apart.
        SCOPED_TRACE(c.args[3]);
        expect_run(run_in(fx, c.args), banner(1, c.depth, c.args) + c.tree + "\n" + count_report(c.counts), "", 0);
    }
}

TEST(verbose, block_device_is_counted) {
    fixture_t fx;
    make_dir(fx.path("t"));
    // Kept as a test of its own so that a system refusing the device node skips only this check,
    // not the counts of the other types.
    if (mknod(fx.path("t/blk").c_str(), S_IFBLK | 0600, makedev(7, 0)) != 0)
        GTEST_SKIP() << "cannot make a block device here (needs CAP_MKNOD): " << strerror(errno);
    const std::vector<std::string> args = {"dirvex", "-V", "1", "t"};
    expect_run(run_in(fx, args), banner(1, 0, args) + "t/\n  +-- blk\n\n" + count_report({1, 0, 0, 0, 1, 0, 0}), "",
               0);
}

}  // namespace
