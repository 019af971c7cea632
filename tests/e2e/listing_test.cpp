// End-to-end: --human-readable sizes against ls -lh, --prune on trees with
// empty branches, --dirs-first within each ordering, and the --summary line.
#include "harness.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <map>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr time_t JAN_1_2001 = 978307200;
constexpr time_t DAY = 86400;

// The path of a program found through PATH, "" when there is none.
std::string find_program(const std::string &name) {
    std::istringstream path(getenv("PATH") ? getenv("PATH") : "");
    for (std::string dir; std::getline(path, dir, ':');)
        if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0) return dir + "/" + name;
    return "";
}

// Runs ls with the given words in the C locale; its standard output.
std::string run_ls(const fixture_t &fx, const std::vector<std::string> &args) {
    run_options_t o;
    o.exe = find_program("ls");
    o.env = {"LC_ALL=C"};
    std::vector<std::string> words = {"ls"};
    words.insert(words.end(), args.begin(), args.end());
    run_result_t r = run_in(fx, words, o);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

// Whitespace-separated words of a line.
std::vector<std::string> words_of(const std::string &line) {
    std::istringstream in(line);
    std::vector<std::string> w;
    for (std::string s; in >> s;) w.push_back(s);
    return w;
}

// Name to size word, from "ls -lhn DIR" (size 5th, name last) or from
// "dirvex -w 0 -l --human-readable DIR" entry lines (name 2nd, size 3rd).
std::map<std::string, std::string> sizes_by_name(const std::string &out, bool from_ls) {
    std::map<std::string, std::string> sizes;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> w = words_of(line);
        if (from_ls && w.size() >= 6) sizes[w.back()] = w[4];
        if (!from_ls && w.size() >= 3 && w[0] == "+--") sizes[w[1]] = w[2];
    }
    return sizes;
}

// The size word of ls -lhd for one path.
std::string ls_size(const fixture_t &fx, const std::string &path) {
    std::vector<std::string> w = words_of(run_ls(fx, {"-lhdn", path}));
    return w.size() > 4 ? w[4] : "";
}

// A long-listing line at width 79: the text, padding, the size word in ten columns, the date.
std::string long_line(const std::string &text, const std::string &size, const std::string &date) {
    std::string pad(text.size() < 55 ? 55 - text.size() : 0, ' ');
    return text + pad + " " + std::string(size.size() < 10 ? 10 - size.size() : 0, ' ') + size + date + "\n";
}

// Each unit boundary written out, the 24-column block kept at the output width.
TEST(human_readable, unit_boundaries_in_the_size_field) {
    fixture_t fx;
    make_dir(fx.path("h"));
    struct size_case_t {
        const char *name;
        long size;
        const char *shown;
    } cases[] = {
        {"a", 0, "0"},           {"b", 1023, "1023"},    {"c", 1024, "1.0K"},    {"d", 1025, "1.1K"},
        {"e", 10239, "10K"},     {"f", 10240, "10K"},    {"g", 10241, "11K"},    {"h", 1048575, "1.0M"},
        {"i", 1048576, "1.0M"},  {"j", 2411724, "2.3M"}, {"k", 1181116006, "1.1G"},
    };
    std::string expected = long_line("h/", ls_size(fx, "h"), " Jan  1  2001");
    for (const auto &c : cases) {
        make_file(fx.path(std::string("h/") + c.name), c.size);
        set_mtime(fx.path(std::string("h/") + c.name), JAN_1_2001);
        expected += long_line(std::string("  +-- ") + c.name, c.shown, " Jan  1  2001");
    }
    set_mtime(fx.path("h"), JAN_1_2001);
    expect_run(run_in(fx, {"dirvex", "--human-readable", "-l", "h"}), expected, "", 0);
    // Alone it implies the long listing, in the order by name.
    expect_run(run_in(fx, {"dirvex", "--human-readable", "h"}), expected, "", 0);
    expect_run(run_in(fx, {"dirvex", "--human-readable", "h/b"}), long_line("h/b", "1023", " Jan  1  2001"), "", 0);
}

// The same words as ls -lh, around every unit and at the largest size the file system takes.
TEST(human_readable, agrees_with_ls_on_every_unit_and_the_largest_size) {
    fixture_t fx;
    make_dir(fx.path("z"));
    std::vector<long long> sizes = {0, 1, 9, 10, 999, 1000};
    for (long long unit = 1024; unit <= (1LL << 50); unit *= 1024)
        for (long long base : {unit, unit * 9 + unit * 95 / 100, unit * 10, unit * 100, unit * 1023, unit * 1024})
            for (long long d : {-1LL, 0LL, 1LL}) sizes.push_back(base + d);
    for (long long s : sizes) {
        const std::string p = fx.path("z/s" + std::to_string(s));
        write_file(p, "");
        if (truncate(p.c_str(), s) != 0) unlink(p.c_str());   // beyond what this file system takes
    }
    // The largest size this file system gives a file.
    const std::string big = fx.path("z/big");
    write_file(big, "");
    long long lo = 0, hi = LLONG_MAX;
    if (truncate(big.c_str(), hi) == 0) lo = hi;
    while (lo < hi) {
        long long mid = lo + (hi - lo) / 2 + 1;
        if (truncate(big.c_str(), mid) == 0) lo = mid;
        else hi = mid - 1;
    }
    ASSERT_EQ(truncate(big.c_str(), lo), 0);
    EXPECT_GT(lo, 1LL << 31);
    const auto want = sizes_by_name(run_ls(fx, {"-lhn", "z"}), true);
    const auto got = sizes_by_name(run_in(fx, {"dirvex", "-w", "0", "-l", "--human-readable", "z"}).out, false);
    EXPECT_GE(want.size(), 60u);
    EXPECT_EQ(got, want);
    // Two file systems' largest sizes in words: tmpfs and the like, and ext4.
    if (lo == LLONG_MAX) {
        EXPECT_EQ(got.at("big"), "8.0E");
    } else if (lo == 17592186040320LL) {
        EXPECT_EQ(got.at("big"), "16T");
    }
}

// t/ with matches at several depths, an empty branch, one without matches, a file at the top.
void make_prune_tree(const fixture_t &fx) {
    for (const char *d : {"t", "t/a", "t/a/x", "t/a/y", "t/a/y/z", "t/b", "t/b/q", "t/c", "t/c/deep",
                          "t/c/deep/er", "t/d", "t/d/e"})
        make_dir(fx.path(d));
    for (const char *f : {"t/a/x/1.c", "t/a/y/z/2.c", "t/a/y/no.h", "t/c/deep/er/3.c", "t/d/e/no.h", "t/top.h"})
        make_file(fx.path(f));
}

const char *const pruned_c =
    "t/\n"
    "  +-- a/\n"
    "  |   +-- x/\n"
    "  |   |   +-- 1.c\n"
    "  |   +-- y/\n"
    "  |       +-- z/\n"
    "  |           +-- 2.c\n"
    "  +-- c/\n"
    "      +-- deep/\n"
    "          +-- er/\n"
    "              +-- 3.c\n";

// Empty branches go, and the last shown sibling ends its branch as if they were never there.
TEST(prune, branches_without_shown_files_are_left_out) {
    fixture_t fx;
    make_prune_tree(fx);
    make_dir(fx.path("empty"));
    struct prune_case_t {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"--prune", "-f", "*.c", "t"}, pruned_c},
        {{"--p", "-f", "*.c", "t"}, pruned_c},   // still its one abbreviation since --paths came
        {{"-f", "*.c", "--prune", "-F", "/dev/null", "t"}, pruned_c},
        {{"--prune", "t"},
         "t/\n"
         "  +-- a/\n"
         "  |   +-- x/\n"
         "  |   |   +-- 1.c\n"
         "  |   +-- y/\n"
         "  |       +-- no.h\n"
         "  |       +-- z/\n"
         "  |           +-- 2.c\n"
         "  +-- c/\n"
         "  |   +-- deep/\n"
         "  |       +-- er/\n"
         "  |           +-- 3.c\n"
         "  +-- d/\n"
         "  |   +-- e/\n"
         "  |       +-- no.h\n"
         "  +-- top.h\n"},
        {{"--prune", "-f", "*.h", "t"},
         "t/\n"
         "  +-- a/\n"
         "  |   +-- y/\n"
         "  |       +-- no.h\n"
         "  +-- d/\n"
         "  |   +-- e/\n"
         "  |       +-- no.h\n"
         "  +-- top.h\n"},
        // Directories below the depth limit are not read, so nothing below them is shown.
        {{"--prune", "-f", "*.c", "-D", "3", "t"}, "t/\n  +-- a/\n      +-- x/\n          +-- 1.c\n"},
        {{"--prune", "-f", "*.c", "-D", "1", "t"}, "t/\n"},
        {{"--prune", "-f", "*.o", "t", "empty"}, "t/\nempty/\n"},   // operands always show
        {{"--prune", "-r", "-f", "*.c", "t/c"}, "t/c/\n  +-- deep/\n      +-- er/\n          +-- 3.c\n"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = {"dirvex"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(testing::PrintToString(args));
        expect_run(run_in(fx, args), c.out, "", 0);
    }
    // With -d only directories show anyway: --prune changes nothing.
    for (std::vector<std::string> args : {std::vector<std::string>{"-d", "t"}, {"-d", "-f", "*.c", "t"}}) {
        run_result_t plain = run_in(fx, [&] { auto a = args; a.insert(a.begin(), "dirvex"); return a; }());
        args.insert(args.begin(), {"dirvex", "--prune"});
        expect_run(run_in(fx, args), plain.out, "", 0);
    }
}

// What was read is counted and dumped once, shown or not; HTML lines wait like text lines.
TEST(prune, counts_dumps_and_html_stay_whole) {
    fixture_t fx;
    make_prune_tree(fx);
    const std::string counts =
        "\ndirectory     :    12\nregular file  :     6\nsymbolic link :     0\ncharacter dev :     0\n"
        "block devicek :     0\nfifo          :     0\nsocket        :     0\n";
    run_result_t r = run_in(fx, {"dirvex", "-V", "1", "--prune", "-f", "*.c", "t"});
    EXPECT_EQ(r.out.substr(r.out.size() - counts.size()), counts);
    // -V 4 dumps each directory as it is read: the quiet look-ahead adds no dump.
    r = run_in(fx, {"dirvex", "-V", "4", "--prune", "-f", "*.c", "t"});
    size_t dumps = 0;
    for (size_t at = 0; (at = r.out.find("-----------------------------------------------\n", at)) != std::string::npos; at++)
        dumps++;
    EXPECT_EQ(dumps, 12u);
    expect_run(run_in(fx, {"dirvex", "-h", "--prune", "-f", "3.c", "t/c"}),
               "<PRE>\n"
               "<A HREF=\"t/c\"><IMG SRC=\"internal-gopher-menu\" ALIGN=\"absbottom\" BORDER=0 ALT=\"t/c\">t/c/</A>\n"
               "  <A HREF=\"t/c/deep\"><IMG SRC=\"internal-gopher-menu\" ALIGN=\"absbottom\" BORDER=0 "
               "ALT=\"t/c/deep\">  deep/</A>\n"
               "      <A HREF=\"t/c/deep/er\"><IMG SRC=\"internal-gopher-menu\" ALIGN=\"absbottom\" BORDER=0 "
               "ALT=\"t/c/deep/er\">  er/</A>\n"
               "          <A HREF=\"t/c/deep/er/3.c\"><IMG SRC=\"internal-gopher-unknown\" ALIGN=\"absbottom\" "
               "BORDER=0 ALT=\"t/c/deep/er/3.c\">  3.c</A>\n"
               "</PRE>\n",
               "", 0);
}

// An unreadable directory after a shown sibling: the look-ahead stays quiet, the walk reports
// it once, and it is pruned. Root is not stopped by permissions, so the run drops to nobody.
TEST(prune, unreadable_directory_is_reported_once) {
    fixture_t fx;
    run_options_t o;
    std::vector<std::string> args = {"dirvex"};
    if (geteuid() == 0) {
        o.exe = find_program("setpriv");
        if (o.exe.empty()) GTEST_SKIP() << "running as root without setpriv";
        ASSERT_EQ(chmod(fx.root.c_str(), 0755), 0);
        write_file(fx.path("dirvex"), read_file(dirvex_bin()));
        ASSERT_EQ(chmod(fx.path("dirvex").c_str(), 0755), 0);
        args = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", fx.path("dirvex")};
    }
    make_dir(fx.path("u"));
    make_dir(fx.path("u/a"));
    make_file(fx.path("u/a/1.c"));
    make_dir(fx.path("u/b"));
    make_file(fx.path("u/b/2.c"));
    ASSERT_EQ(chmod(fx.path("u/b").c_str(), 0), 0);
    args.insert(args.end(), {"--prune", "-f", "*.c", "u"});
    expect_run(run_in(fx, args, o), "u/\n  +-- a/\n      +-- 1.c\n", "error opendir u/b\n", 0);
}

// A text tree's lines as depth (1 for the root) and the text after the glyph.
std::vector<std::pair<int, std::string>> parse_tree(const std::string &out) {
    std::vector<std::pair<int, std::string>> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        size_t glyph = line.find("+-- ");
        if (lines.empty() || glyph == std::string::npos) lines.push_back({1, line});
        else lines.push_back({static_cast<int>(glyph - 2) / 4 + 2, line.substr(glyph + 4)});
    }
    return lines;
}

// What --prune must print, worked out from the whole tree: a directory below the root
// stays when a file line follows within its subtree; the columns are drawn anew.
std::string pruned_reference(const std::string &whole) {
    auto lines = parse_tree(whole);
    std::vector<std::pair<int, std::string>> kept;
    for (size_t i = 0; i < lines.size(); i++) {
        bool dir = lines[i].second.back() == '/';
        bool keep = lines[i].first == 1 || !dir;
        for (size_t j = i + 1; !keep && j < lines.size() && lines[j].first > lines[i].first; j++)
            keep = lines[j].second.back() != '/';
        if (keep) kept.push_back(lines[i]);
    }
    std::vector<bool> later(kept.size(), false);   // a later sibling is kept
    for (size_t i = 0; i < kept.size(); i++)
        for (size_t j = i + 1; j < kept.size() && kept[j].first >= kept[i].first; j++)
            if (kept[j].first == kept[i].first) later[i] = true;
    std::string out;
    std::vector<size_t> open;   // index of the last kept line at each depth
    for (size_t i = 0; i < kept.size(); i++) {
        int d = kept[i].first;
        open.resize(d);
        open[d - 1] = i;
        if (d > 1) {
            out += "  ";
            for (int k = 2; k < d; k++) out += later[open[k - 1]] ? "|   " : "    ";
            out += "+-- ";
        }
        out += kept[i].second + "\n";
    }
    return out;
}

// Random trees: --prune prints the whole tree less its empty branches, redrawn.
TEST(prune, random_trees_match_the_whole_tree_less_its_empty_branches) {
    unsigned seed = 12345;
    auto next = [&](unsigned n) { seed = seed * 1103515245u + 12345u; return (seed >> 16) % n; };
    const std::vector<std::vector<std::string>> option_sets = {
        {}, {"-f", "*.c"}, {"-r", "-f", "*.c"}, {"--dirs-first", "-f", "*.c"},
        {"--dirs-first", "-r", "-f", "*.[ch]"}, {"-D", "3", "-f", "*.c"}, {"-f", "*.h", "-f", "b*"},
    };
    for (int tree = 0; tree < 10; tree++) {
        fixture_t fx;
        std::vector<std::pair<std::string, int>> dirs = {{"t", 1}};
        make_dir(fx.path("t"));
        for (size_t i = 0; i < dirs.size(); i++) {
            auto [dir, depth] = dirs[i];
            for (unsigned k = 0, n = next(8); k < n; k++) {
                std::string name = dir + "/" + static_cast<char>('a' + next(6)) + std::to_string(k);
                if (depth < 5 && next(5) < 2) {
                    make_dir(fx.path(name));
                    dirs.push_back({name, depth + 1});
                } else {
                    make_file(fx.path(name + (next(3) == 0 ? ".c" : next(2) ? ".h" : ".o")));
                }
            }
        }
        for (const auto &opts : option_sets) {
            std::vector<std::string> args = {"dirvex"};
            args.insert(args.end(), opts.begin(), opts.end());
            args.push_back("t");
            const std::string whole = run_in(fx, args).out;
            args.insert(args.begin() + 1, "--prune");
            SCOPED_TRACE("tree " + std::to_string(tree) + ": " + testing::PrintToString(args) + "\n" + whole);
            expect_run(run_in(fx, args), pruned_reference(whole), "", 0);
        }
    }
}

// s/ holding A/ (f), c/ (g) and three files, with times that order each group differently.
void make_group_tree(const fixture_t &fx) {
    make_dir(fx.path("s"));
    make_dir(fx.path("s/A"));
    make_file(fx.path("s/A/f"), 10);
    make_dir(fx.path("s/c"));
    make_file(fx.path("s/c/g"), 20);
    make_file(fx.path("s/a.txt"), 100);
    make_file(fx.path("s/Z.txt"), 200);
    make_file(fx.path("s/b.txt"), 300);
    const struct {
        const char *path;
        int day;
    } times[] = {{"s/c", 0}, {"s/A", 1}, {"s/a.txt", 2}, {"s/Z.txt", 3}, {"s/b.txt", 4},
                 {"s/A/f", 5}, {"s/c/g", 6}, {"s", 7}};
    for (const auto &t : times) set_mtime(fx.path(t.path), JAN_1_2001 + t.day * DAY);
}

// Directories lead; -r, -t and -z order within each group; the last shown entry ends the branch.
TEST(dirs_first, groups_keep_the_chosen_order_and_marks_follow) {
    fixture_t fx;
    make_group_tree(fx);
    make_dir(fx.path("y"));
    make_dir(fx.path("y/big"));
    make_file(fx.path("y/huge"), 10000);
    make_file(fx.path("y/tiny"), 1);
    for (const char *p : {"y/big", "y/huge", "y/tiny", "y"}) set_mtime(fx.path(p), JAN_1_2001);
    auto sz = [&](const char *p) { return size_field(fx.path(p)); };
    struct group_case_t {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"--dirs-first", "s"},
         "s/\n  +-- A/\n  |   +-- f\n  +-- c/\n  |   +-- g\n  +-- Z.txt\n  +-- a.txt\n  +-- b.txt\n"},
        {{"s"}, "s/\n  +-- A/\n  |   +-- f\n  +-- Z.txt\n  +-- a.txt\n  +-- b.txt\n  +-- c/\n      +-- g\n"},
        {{"-r", "--dirs-first", "s"},
         "s/\n  +-- c/\n  |   +-- g\n  +-- A/\n  |   +-- f\n  +-- b.txt\n  +-- a.txt\n  +-- Z.txt\n"},
        {{"--dirs-first", "-f", "f", "s"}, "s/\n  +-- A/\n  |   +-- f\n  +-- c/\n"},
        {{"--dirs-first", "-d", "s"}, "s/\n  +-- A/\n  +-- c/\n"},
        {{"--d", "-d", "s"}, "s/\n  +-- A/\n  +-- c/\n"},   // still its one abbreviation since --du came
        {{"--dirs-first", "-t", "-r", "-w", "0", "s"},
         "s/" + sz("s") + " Jan  8  2001\n"
         "  +-- c/" + sz("s/c") + " Jan  1  2001\n"
         "  |   +-- g         20 Jan  7  2001\n"
         "  +-- A/" + sz("s/A") + " Jan  2  2001\n"
         "  |   +-- f         10 Jan  6  2001\n"
         "  +-- a.txt        100 Jan  3  2001\n"
         "  +-- Z.txt        200 Jan  4  2001\n"
         "  +-- b.txt        300 Jan  5  2001\n"},
        {{"-z", "--dirs-first", "-d", "-w", "0", "s/c"}, "s/c/" + sz("s/c") + " Jan  1  2001\n"},
        {{"--dirs-first", "-z", "-w", "0", "y"},
         "y/" + sz("y") + " Jan  1  2001\n"
         "  +-- big/" + sz("y/big") + " Jan  1  2001\n"
         "  +-- huge      10000 Jan  1  2001\n"
         "  +-- tiny          1 Jan  1  2001\n"},
        {{"--dirs-first", "-z", "-r", "-w", "0", "y"},
         "y/" + sz("y") + " Jan  1  2001\n"
         "  +-- big/" + sz("y/big") + " Jan  1  2001\n"
         "  +-- tiny          1 Jan  1  2001\n"
         "  +-- huge      10000 Jan  1  2001\n"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = {"dirvex"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(testing::PrintToString(args));
        expect_run(run_in(fx, args), c.out, "", 0);
    }
}

// One line after each operand's tree, counting what is shown below it.
TEST(summary, counts_shown_lines_below_each_operand) {
    fixture_t fx;
    make_group_tree(fx);
    make_prune_tree(fx);
    make_dir(fx.path("l"));
    make_symlink("s", fx.path("l/link"));
    make_fifo(fx.path("l/pipe"));
    const std::string s_tree =
        "s/\n  +-- A/\n  |   +-- f\n  +-- Z.txt\n  +-- a.txt\n  +-- b.txt\n  +-- c/\n      +-- g\n";
    struct summary_case_t {
        std::vector<std::string> args;
        std::string out;
        std::string err;
    } cases[] = {
        {{"s", "nowhere", "t/c/deep", "l", "s/a.txt"},
         s_tree + "2 directories, 5 files\n"
         "t/c/deep/\n  +-- er/\n      +-- 3.c\n1 directory, 1 file\n"
         "l/\n  +-- link@ -> s\n  +-- pipe\n0 directories, 2 files\n"
         "s/a.txt\n0 directories, 0 files\n",
         "cannot found nowhere\n"},
        {{"-d", "s"}, "s/\n  +-- A/\n  +-- c/\n2 directories, 0 files\n", ""},
        {{"-f", "g", "s"}, "s/\n  +-- A/\n  +-- c/\n      +-- g\n2 directories, 1 file\n", ""},
        {{"--prune", "-f", "*.c", "t"}, std::string(pruned_c) + "7 directories, 3 files\n", ""},
        {{"-D", "1", "t/a"}, "t/a/\n  +-- x/\n  +-- y/\n2 directories, 0 files\n", ""},
        {{"-h", "s/A"},
         "<PRE>\n<A HREF=\"s/A\"><IMG SRC=\"internal-gopher-menu\" ALIGN=\"absbottom\" BORDER=0 ALT=\"s/A\">s/A/</A>\n"
         "  <A HREF=\"s/A/f\"><IMG SRC=\"internal-gopher-unknown\" ALIGN=\"absbottom\" BORDER=0 ALT=\"s/A/f\">  f</A>\n"
         "0 directories, 1 file\n</PRE>\n",
         ""},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = {"dirvex", "--summary"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(testing::PrintToString(args));
        expect_run(run_in(fx, args), c.out, c.err, 0);
    }
    // The verbose counts by type still come at the end of the run, after the last summary.
    run_result_t r = run_in(fx, {"dirvex", "--summary", "-V", "1", "s/A"});
    EXPECT_NE(r.out.find("  +-- f\n0 directories, 1 file\n\ndirectory     :     1\n"), std::string::npos) << r.out;
}

// Long options come before the operands like the letters; unknown ones are usage errors.
TEST(listing_options, read_like_the_letters) {
    fixture_t fx;
    make_group_tree(fx);
    run_result_t r = run_in(fx, {"dirvex", "s/A", "--summary"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "cannot found --summary\n");
    r = run_in(fx, {"dirvex", "--summary=yes", "s/A"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("dirvex: option '--summary' doesn't allow an argument\nusage : dirvex", 0), 0u) << r.err;
    expect_run(run_in(fx, {"dirvex", "--sum", "--dirs", "s/A"}), "s/A/\n  +-- f\n0 directories, 1 file\n", "", 0);
}

}  // namespace
