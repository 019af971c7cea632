// End-to-end: --du. Every directory's figure is what du prints for that
// directory run alone, on random trees with hard links, sparse files, FIFOs,
// links and unreadable directories; the depth limit, JSON and the thread
// count change nothing of it; --exclude and --one-file-system are not counted.
#include "harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct figure_t {
    long long size;
    bool partial;
    bool operator==(const figure_t &o) const { return size == o.size && partial == o.partial; }
};
std::ostream &operator<<(std::ostream &os, const figure_t &f) { return os << f.size << (f.partial ? "+" : ""); }

// The directory lines of a long listing made with -d, by path: the figure ends 13 columns
// (the date) before the end of the line.
std::map<std::string, figure_t> listed_dirs(const std::string &out) {
    std::map<std::string, figure_t> dirs;
    std::vector<std::string> stack;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        if (line.size() < 24 || line.find("directories,") != std::string::npos) continue;
        size_t branch = line.find("+-- ");
        size_t depth = branch == std::string::npos ? 0 : branch / 4 + 1;
        size_t start = branch == std::string::npos ? 0 : branch + 4;
        std::string name = line.substr(start, line.find('/', start) - start);
        stack.resize(depth);
        stack.push_back(name);
        std::string path;
        for (const auto &s : stack) path += (path.empty() ? "" : "/") + s;
        std::string field = line.substr(line.size() - 24, 11);
        bool partial = field.back() == '+';
        dirs[path] = {std::stoll(field.substr(0, partial ? 10 : 11)), partial};
    }
    return dirs;
}

// How the tools run: as root, or as nobody through setpriv for the unreadable cases.
struct runner_t {
    std::vector<std::string> prefix;
    run_options_t opts;
    std::string bin = dirvex_bin();

    run_result_t run(const fixture_t &fx, std::vector<std::string> args, bool dirvex = true) const {
        if (dirvex) args[0] = prefix.empty() ? "dirvex" : bin;
        args.insert(args.begin(), prefix.begin(), prefix.end());
        run_options_t o = opts;
        if (!dirvex && prefix.empty()) o.exe = "/usr/bin/du";
        return run_in(fx, args, o);
    }

    // What du prints for one directory alone.
    long long du(const fixture_t &fx, const std::string &dir, bool disk) const {
        std::vector<std::string> args = {"du", "-s", "--block-size=1", dir};
        if (!disk) args.insert(args.begin() + 1, "--apparent-size");
        return std::stoll(run(fx, args, false).out);
    }
};

// Drops to an unprivileged user (the fixture opened to it, a copy of the binary it may run);
// false when setpriv is missing.
bool unprivileged(fixture_t &fx, runner_t *r) {
    if (geteuid() != 0) return true;
    std::string setpriv = find_setpriv();
    if (setpriv.empty()) return false;
    chmod(fx.root.c_str(), 0755);
    make_dir(fx.path("bin"));
    write_file(fx.path("bin/dirvex"), read_file(dirvex_bin()));
    chmod(fx.path("bin/dirvex").c_str(), 0755);
    r->bin = fx.path("bin/dirvex");
    r->opts.exe = setpriv;
    r->prefix = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    return true;
}

// A random tree below t: directories (some empty), files of random sizes, sparse files,
// hard links to earlier files in the same or another directory, FIFOs, links to files and
// to directories, and names ending in .o for --exclude. With locked, some directories
// cannot be read. Returns the directories that cannot.
std::vector<std::string> make_random_tree(const fixture_t &fx, unsigned seed, bool locked) {
    std::mt19937 rng(seed);
    auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
    std::vector<std::string> dirs = {"t"}, files, unreadable;
    make_dir(fx.path("t"));
    for (int i = 0; i < 14; i++) {
        std::string d = dirs[pick(dirs.size())] + "/d" + std::to_string(i);
        make_dir(fx.path(d));
        dirs.push_back(d);
    }
    for (int i = 0; i < 60; i++) {
        std::string dir = dirs[pick(dirs.size())];
        std::string p = fx.path(dir + "/e" + std::to_string(i) + (pick(5) == 0 ? ".o" : ""));
        switch (pick(7)) {
        case 0: make_fifo(p); break;
        case 1: make_symlink(pick(2) ? "e0" : "../" + dirs[0], p); break;
        case 2:
            if (!files.empty() && link(files[pick(files.size())].c_str(), p.c_str()) == 0) break;
            [[fallthrough]];
        case 3: make_file(p, static_cast<long>(pick(3) * 4096 + pick(3000))); files.push_back(p); break;
        case 4: {   // sparse: a few bytes written far into a hole
            make_file(p, 0);
            write_file(p, "data");
            EXPECT_EQ(truncate(p.c_str(), static_cast<off_t>(1 + pick(4)) << 20), 0);
            files.push_back(p);
            break;
        }
        default: make_file(p, static_cast<long>(pick(20000))); files.push_back(p);
        }
    }
    if (locked)
        for (size_t i = 0; i < 2; i++) {
            std::string d = dirs[1 + pick(dirs.size() - 1)];
            if (std::find(unreadable.begin(), unreadable.end(), d) != unreadable.end()) continue;
            chmod(fx.path(d).c_str(), 0);
            unreadable.push_back(d);
        }
    return unreadable;
}

// Whether dir is an unreadable directory or lies above one.
bool above_any(const std::string &dir, const std::vector<std::string> &unreadable) {
    for (const auto &u : unreadable)
        if (u == dir || u.rfind(dir + "/", 0) == 0) return true;
    return false;
}

// Every directory the listing shows has du's figure, and the mark where something is unreadable.
void expect_du_figures(const fixture_t &fx, const runner_t &r, const std::vector<std::string> &unreadable,
                       bool disk, const std::string &threads) {
    run_result_t res = r.run(fx, {"dirvex", disk ? "--du=disk" : "--du", "-d", "-w", "200", threads, "t"});
    EXPECT_EQ(res.status, 0);
    std::map<std::string, figure_t> dirs = listed_dirs(res.out);
    EXPECT_GE(dirs.size(), 2u);
    for (const auto &[path, fig] : dirs)
        EXPECT_EQ(fig, (figure_t{r.du(fx, path, disk), above_any(path, unreadable)}))
            << path << (disk ? " (disk) " : " ") << threads;
}

TEST(du, every_directory_has_the_figure_du_gives_it_alone) {
    for (unsigned seed = 1; seed <= 4; seed++) {
        fixture_t fx;
        runner_t r;
        make_random_tree(fx, seed, false);
        for (bool disk : {false, true})
            for (const char *threads : {"--threads=1", "--threads=16"}) expect_du_figures(fx, r, {}, disk, threads);
    }
}

TEST(du, unreadable_directories_count_what_could_be_read_and_mark_every_one_above) {
    for (unsigned seed = 11; seed <= 13; seed++) {
        fixture_t fx;
        runner_t r;
        if (!unprivileged(fx, &r)) GTEST_SKIP() << "running as root and setpriv is missing";
        std::vector<std::string> unreadable = make_random_tree(fx, seed, true);
        for (bool disk : {false, true})
            for (const char *threads : {"--threads=1", "--threads=16"})
                expect_du_figures(fx, r, unreadable, disk, threads);
    }
}

// The depth limit shows less, counts the same; JSON gives the text's figures and marks.
TEST(du, depth_and_json_change_no_figure) {
    fixture_t fx;
    runner_t r;
    if (!unprivileged(fx, &r)) GTEST_SKIP() << "running as root and setpriv is missing";
    make_random_tree(fx, 21, true);
    std::map<std::string, figure_t> full = listed_dirs(r.run(fx, {"dirvex", "--du", "-d", "-w", "200", "t"}).out);
    std::map<std::string, figure_t> top = listed_dirs(r.run(fx, {"dirvex", "--du", "-d", "-D", "1", "-w", "200", "t"}).out);
    EXPECT_GE(top.size(), 2u);
    for (const auto &[path, fig] : top) EXPECT_EQ(fig, full.at(path)) << path;

    std::string text = r.run(fx, {"dirvex", "--du", "-d", "-w", "200", "t"}).out;
    std::string json = r.run(fx, {"dirvex", "--du", "-d", "--json", "t"}).out;
    std::vector<figure_t> from_text, from_json;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        std::string field = line.substr(line.size() - 24, 11);
        bool partial = field.back() == '+';
        from_text.push_back({std::stoll(field.substr(0, partial ? 10 : 11)), partial});
    }
    for (size_t at = 0; (at = json.find("\"size\":", at)) != std::string::npos;) {
        at += 7;
        from_json.push_back({std::stoll(json.substr(at)), json.compare(json.find_first_not_of("0123456789", at), 15,
                                                                     ",\"partial\":true") == 0});
    }
    EXPECT_EQ(from_json, from_text);
}

TEST(du, excluded_entries_are_not_counted) {
    fixture_t fx;
    runner_t r;
    make_random_tree(fx, 31, false);
    std::map<std::string, figure_t> dirs =
        listed_dirs(r.run(fx, {"dirvex", "--du", "-d", "-w", "200", "--exclude=*.o", "t"}).out);
    for (const auto &[path, fig] : dirs) {
        run_result_t du = r.run(fx, {"du", "-s", "--apparent-size", "--block-size=1", "--exclude=*.o", path}, false);
        EXPECT_EQ(fig.size, std::stoll(du.out)) << path;
    }
    // The same rule as an ignore file of the tree (outside a work tree its .gitignore files apply).
    write_file(fx.path("t/.gitignore"), "*.o\n");
    dirs = listed_dirs(r.run(fx, {"dirvex", "--du", "-d", "-w", "200", "--gitignore", "t"}).out);
    EXPECT_GE(dirs.size(), 2u);
    for (const auto &[path, fig] : dirs) {
        run_result_t du = r.run(fx, {"du", "-s", "--apparent-size", "--block-size=1", "--exclude=*.o", path}, false);
        EXPECT_EQ(fig.size, std::stoll(du.out)) << path << " --gitignore";
    }
}

// The shown figures of the long listing keep their columns, the mark in place of a blank;
// -z orders by the totals; the summary adds the operand's total.
TEST(du, columns_order_and_summary) {
    fixture_t fx;
    make_dir(fx.path("t"));
    make_dir(fx.path("t/big"));
    make_dir(fx.path("t/small"));
    make_file(fx.path("t/big/f"), 100000);
    make_file(fx.path("t/small/f"), 10);
    make_file(fx.path("t/mid"), 50000);
    for (const char *p : {"t/big/f", "t/small/f", "t/mid", "t/big", "t/small", "t"}) set_mtime(fx.path(p), 1100000000);
    std::string dir = size_field(fx.path("t/big"));
    long long d = std::stoll(dir);
    auto field = [](long long v) {
        std::string s = std::to_string(v);
        return std::string(11 - s.size(), ' ') + s;
    };
    const std::string date = " Nov  9  2004\n";
    expect_run(run_in(fx, {"dirvex", "--du", "-z", "-w", "40", "--summary", "t"}),
               "t/" + std::string(14, ' ') + field(3 * d + 100010 + 50000) + date +
                   "  +-- big/" + std::string(6, ' ') + field(d + 100000) + date +
                   "  |   +-- f" + std::string(5, ' ') + field(100000) + date +
                   "  +-- mid" + std::string(7, ' ') + field(50000) + date +
                   "  +-- small/" + std::string(4, ' ') + field(d + 10) + date +
                   "      +-- f" + std::string(5, ' ') + field(10) + date +
                   "2 directories, 3 files, " + std::to_string(3 * d + 150010) + " bytes in all\n",
               "", 0);
}

// The web page's size column, the summary line and the JSON report carry the totals and the marks.
TEST(du, page_summary_and_report_show_totals_and_marks) {
    fixture_t fx;
    runner_t r;
    if (!unprivileged(fx, &r)) GTEST_SKIP() << "running as root and setpriv is missing";
    make_dir(fx.path("t"));
    make_dir(fx.path("t/locked"));
    make_file(fx.path("t/locked/f"), 5);
    make_file(fx.path("t/f"), 300);
    chmod(fx.path("t/locked").c_str(), 0);
    const std::string locked = std::to_string(std::stoll(size_field(fx.path("t/locked"))));
    const std::string total = std::to_string(std::stoll(size_field(fx.path("t"))) + std::stoll(locked) + 300);
    std::string page = r.run(fx, {"dirvex", "--du", "--html-page", "t"}).out;
    EXPECT_NE(page.find("<span class=\"s\">" + total + "+</span>"), std::string::npos) << page;
    EXPECT_NE(page.find("<span class=\"s\">" + locked + "+</span>"), std::string::npos) << page;
    EXPECT_NE(page.find("<span class=\"s\">300</span>"), std::string::npos) << page;
    std::string text = r.run(fx, {"dirvex", "--du", "--summary", "t"}).out;
    EXPECT_NE(text.find("\n1 directory, 1 file, " + total + "+ bytes in all\n"), std::string::npos) << text;
    // t/locked lies inside t: the run's total counts it once, as du -c does
    std::string json = r.run(fx, {"dirvex", "--du", "--summary", "--json", "t", "t/locked"}).out;
    EXPECT_NE(json.find("{\"type\":\"report\",\"directories\":1,\"files\":1,\"size\":" + total +
                        ",\"partial\":true}"),
              std::string::npos)
        << json;
}

// A directory on another file system is shown with its own figure and nothing below it counts.
TEST(du, another_file_system_counts_only_its_own_directory) {
    fixture_t fx;
    make_dir(fx.path("t"));
    make_dir(fx.path("t/mnt"));
    make_file(fx.path("t/f"), 7);
    run_options_t o;
    o.exe = "/usr/bin/unshare";
    if (access(o.exe.c_str(), X_OK) != 0) GTEST_SKIP() << "no unshare";
    run_result_t r = run_in(fx,
                            {"unshare", "-m", "--propagation", "private", "sh", "-c",
                             "mount -t tmpfs tmpfs t/mnt 2>/dev/null || exit 77; head -c 5000 /dev/zero > t/mnt/in; "
                             "\"$0\" --du -d -w 200 --one-file-system t && du -x -s --apparent-size --block-size=1 t "
                             "&& stat -c %s t/mnt",
                             dirvex_bin()},
                            o);
    if (r.status == 77) GTEST_SKIP() << "cannot mount a tmpfs in a private mount namespace here";
    ASSERT_EQ(r.status, 0) << r.err;
    std::map<std::string, figure_t> dirs = listed_dirs(r.out.substr(0, r.out.find('\n', r.out.find("mnt/")) + 1));
    std::istringstream rest(r.out.substr(r.out.find('\n', r.out.find("mnt/")) + 1));
    long long du_x = 0, mnt = 0;
    std::string name;
    rest >> du_x >> name >> mnt;
    EXPECT_EQ(dirs.at("t/mnt"), (figure_t{mnt, false}));
    EXPECT_EQ(dirs.at("t"), (figure_t{du_x + mnt, false}));   // du -x leaves the mount point out itself
}

// Runs dirvex with args (args[0] ignored) after a shell has set the descriptor limit to fds,
// with no descriptor open but the standard three (a test runner may leave some to its children).
run_result_t run_limited(const fixture_t &fx, int fds, std::vector<std::string> args) {
    run_options_t o;
    o.exe = "/bin/bash";
    args[0] = dirvex_bin();
    args.insert(args.begin(), {"bash", "-c",
                               "for p in /proc/$$/fd/*; do fd=${p##*/}; [ \"$fd\" -gt 2 ] && eval \"exec $fd>&-\"; done "
                               "2>/dev/null; ulimit -n " + std::to_string(fds) + " && exec \"$0\" \"$@\""});
    return run_in(fx, args, o);
}

// Short of descriptors, the pass counts the same: every limit from the least the
// program starts with to a generous one, every thread count, gives the listing of a
// generous limit, nothing on standard error, status 0 (none marked partial).
TEST(du, a_small_descriptor_limit_changes_no_figure) {
    fixture_t fx;
    make_dir(fx.path("wide"));
    for (int i = 0; i < 300; i++) {
        std::string d = fx.path("wide/d" + std::to_string(i));
        make_dir(d);
        for (const char *s : {"/a", "/b", "/c"}) make_dir(d + s);
        make_file(d + "/b/f", i);
    }
    const run_result_t whole = run_in(fx, {"dirvex", "--du", "-d", "--threads=1", "wide"});
    ASSERT_EQ(whole.status, 0);
    for (const auto &[path, fig] : listed_dirs(whole.out)) ASSERT_FALSE(fig.partial) << path;
    for (int fds : {4, 5, 6, 8, 12, 16, 24, 32, 64})
        for (const char *threads : {"--threads=1", "--threads=2", "--threads=16", "--threads=64"}) {
            SCOPED_TRACE("ulimit -n " + std::to_string(fds) + " " + threads);
            expect_run(run_limited(fx, fds, {"dirvex", "--du", "-d", threads, "wide"}), whole.out, "", 0);
        }
}

// Paths longer than the system takes in one go are counted all the way down, whatever
// the descriptor limit: 45 levels of 100-byte names hold du's total.
TEST(du, paths_beyond_the_path_limit_are_counted) {
    fixture_t fx;
    runner_t r;
    run_options_t sh;
    sh.exe = "/bin/bash";   // each level made from the one above: the whole path is too long to name
    ASSERT_EQ(run_in(fx, {"bash", "-c",
                          "mkdir t && cd t && n=$(printf '%0100d' 0) && for i in $(seq 1 45); do "
                          "mkdir $n && cd $n && head -c $((1000 + i)) /dev/zero > f || exit 1; done"},
                     sh).status,
              0);
    long long du = r.du(fx, "t", false);
    for (int fds : {5, 12, 64})
        for (const char *threads : {"--threads=1", "--threads=16"}) {
            SCOPED_TRACE("ulimit -n " + std::to_string(fds) + " " + threads);
            run_result_t res = run_limited(fx, fds, {"dirvex", "--du", "-d", "-D", "1", "-w", "200", threads, "t"});
            EXPECT_EQ(res.err, "");
            EXPECT_EQ(listed_dirs(res.out).at("t"), (figure_t{du, false}));
        }
}

// What the pass cannot read is named once on standard error, in the listing's own words,
// whether its line is shown or not; the totals above keep their mark.
TEST(du, an_unreadable_directory_is_reported_once_shown_or_not) {
    fixture_t fx;
    runner_t r;
    if (!unprivileged(fx, &r)) GTEST_SKIP() << "running as root and setpriv is missing";
    make_dir(fx.path("t"));
    make_dir(fx.path("t/a"));
    make_dir(fx.path("t/a/locked"));
    make_dir(fx.path("t/a/z"));
    make_dir(fx.path("t/b"));
    make_dir(fx.path("t/b/shut"));
    make_file(fx.path("t/a/locked/f"), 100);
    chmod(fx.path("t/a/locked").c_str(), 0);
    chmod(fx.path("t/b/shut").c_str(), 0);
    const std::string err = "error opendir t/a/locked\nerror opendir t/b/shut\n";
    for (const char *depth : {"-D1", "-D2", "-D9"})
        for (const char *format : {"-d", "--json"})
            for (const char *threads : {"--threads=1", "--threads=16"}) {
                SCOPED_TRACE(std::string(depth) + " " + format + " " + threads);
                run_result_t res = r.run(fx, {"dirvex", "--du", depth, format, "-w", "200", threads, "t"});
                EXPECT_EQ(res.err, err);
                EXPECT_EQ(res.status, 0);
                if (*format == '-' && format[1] == 'd') {
                    std::map<std::string, figure_t> dirs = listed_dirs(res.out);
                    EXPECT_EQ(dirs.at("t"), (figure_t{r.du(fx, "t", false), true}));
                    EXPECT_TRUE(dirs.at("t/a").partial && !dirs.count("t/a/z") == (depth[2] == '1'));
                }
            }
}

// Runs script in a private mount namespace with "$0" the built dirvex; skipped (77)
// where mounting is not permitted.
run_result_t run_mounted(const fixture_t &fx, const std::string &script) {
    run_options_t o;
    o.exe = "/usr/bin/unshare";
    return run_in(fx, {"unshare", "-m", "--propagation", "private", "sh", "-c", script, dirvex_bin()}, o);
}

// The listing takes each entry's status from the pass, but a mount point's entry
// names the covered directory: it shows the mounted root's inode and date, as
// stat gives them, on one thread and on several.
TEST(du, a_mount_point_shows_the_mounted_root) {
    fixture_t fx;
    if (access("/usr/bin/unshare", X_OK) != 0) GTEST_SKIP() << "no unshare";
    for (const char *d : {"t", "t/mnt"}) make_dir(fx.path(d));
    make_file(fx.path("t/f"), 10);
    for (const char *threads : {"--threads=1", "--threads=16"}) {
        SCOPED_TRACE(threads);
        run_result_t r = run_mounted(fx, "touch -d '2001-01-01 UTC' t/mnt && mount -t tmpfs tmpfs t/mnt 2>/dev/null || "
                                         "exit 77; touch -d '2010-05-05 12:00 UTC' t/mnt && \"$0\" --du --inodes -w 60 " +
                                         std::string(threads) + " t; s=$?; stat -c %i t/mnt; umount t/mnt; exit $s");
        if (r.status == 77) GTEST_SKIP() << "cannot mount a tmpfs in a private mount namespace here";
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        std::istringstream lines(r.out);
        std::string line, mnt;
        while (std::getline(lines, line))
            if (line.find("mnt/") != std::string::npos) mnt = line;
        std::string ino = line;   // the last line: stat's inode of the mounted root
        ASSERT_FALSE(mnt.empty()) << r.out;
        EXPECT_NE(mnt.find(" " + ino + " "), std::string::npos) << mnt << " / inode " << ino;
        EXPECT_NE(mnt.find("May  5  2010"), std::string::npos) << mnt;
    }
}

// A bind mount of an ancestor inside the tree is not entered again, and says so; every
// place du prints has du's figure (the loop adds nothing), the loop shows its own.
TEST(du, a_directory_that_is_its_own_ancestor_is_not_entered_again) {
    fixture_t fx;
    if (access("/usr/bin/unshare", X_OK) != 0) GTEST_SKIP() << "no unshare";
    for (const char *d : {"t", "t/c", "t/c/loop", "t/d"}) make_dir(fx.path(d));
    make_file(fx.path("t/a"), 1000);
    make_file(fx.path("t/c/b"), 2000);
    struct {
        const char *cwd, *top, *loop, *is;   // below t/c the loop is entered, and t/c/loop/c is t/c again
    } cases[] = {{".", "t", "t/c/loop", "t"}, {"t", "c", "c/loop/c", "t/c"}};
    for (const auto &c : cases)
        for (const char *threads : {"--threads=1", "--threads=16"}) {
            SCOPED_TRACE(std::string(c.top) + " " + threads);
            const std::string top = c.top;
            run_result_t res = run_mounted(fx, "mount --bind t t/c/loop 2>/dev/null || exit 77; cd " + std::string(c.cwd) +
                                                   " && \"$0\" --du -d -w 200 " + threads + " " + top +
                                                   " && echo == && du --apparent-size --block-size=1 " + top);
            if (res.status == 77) GTEST_SKIP() << "cannot bind-mount in a private mount namespace here";
            ASSERT_EQ(res.status, 0) << res.err;
            size_t cut = res.out.find("==\n");
            ASSERT_NE(cut, std::string::npos);
            std::map<std::string, figure_t> shown = listed_dirs(res.out.substr(0, cut));
            std::istringstream du(res.out.substr(cut + 3));
            int places = 0;
            long long size;
            for (std::string path; du >> size >> path; places++) EXPECT_EQ(shown.at(path), (figure_t{size, false})) << path;
            EXPECT_GE(places, 2);
            EXPECT_EQ(shown.at(c.loop), (figure_t{std::stoll(size_field(fx.path(c.is))), false}));
            EXPECT_EQ(res.err, "circular directory, not entered again: " + std::string(c.loop) + "\n");
        }
}

// Totals beyond the largest number saturate: never negative, -z still puts them first.
TEST(du, totals_beyond_the_largest_number_saturate) {
    fixture_t fx;
    if (access("/usr/bin/unshare", X_OK) != 0) GTEST_SKIP() << "no unshare";
    make_dir(fx.path("m"));
    run_result_t res = run_mounted(
        fx, "mount -t tmpfs tmpfs m 2>/dev/null || exit 77; mkdir m/a m/b; touch -d @1100000000 m/a m/b; "
            "truncate -s 9223372036854775807 m/a/x m/a/y || exit 77; truncate -s 10 m/b/s; "
            "touch -d @1100000000 m/a/x m/a/y m/b/s m/a m/b m; \"$0\" --du -z -w 60 --summary m m && "
            "\"$0\" --du --json --summary m m | grep report");
    if (res.status == 77) GTEST_SKIP() << "cannot mount a tmpfs with files of 8 EiB here";
    const std::string max = "9223372036854775807";
    std::istringstream lines(res.out);
    std::vector<std::string> got;
    for (std::string line; std::getline(lines, line);) got.push_back(line);
    ASSERT_EQ(got.size(), 16u) << res.out;
    for (int at : {0, 7}) {
        EXPECT_EQ(got[at].substr(0, 3), "m/ ");
        EXPECT_EQ(got[at + 1].substr(0, 8), "  +-- a/");   // the larger first
        EXPECT_EQ(got[at + 4].substr(0, 8), "  +-- b/");
        for (int i : {0, 1}) EXPECT_NE(got[at + i].find(" " + max + " Nov"), std::string::npos) << got[at + i];
        EXPECT_EQ(got[at + 6], "2 directories, 3 files, " + max + " bytes in all");
    }
    EXPECT_EQ(got[14], "4 directories, 6 files, " + max + " bytes in all operands");   // m twice counts once
    EXPECT_EQ(got[15], "  {\"type\":\"report\",\"directories\":4,\"files\":6,\"size\":" + max + "}");
    for (const auto &line : got)
        for (size_t at = line.find('-'); at != std::string::npos; at = line.find('-', at + 1))
            EXPECT_FALSE(at + 1 < line.size() && isdigit(static_cast<unsigned char>(line[at + 1]))) << line;
    EXPECT_EQ(res.err, "");
    EXPECT_EQ(res.status, 0);
}

// Memory refused anywhere, on the main thread or a worker's: the one message and status 2
// after a true beginning of the listing (no total the pass could not finish), or the full listing.
TEST(du, refused_memory_in_the_pass_ends_the_run_before_the_listing) {
    fixture_t fx;
    make_random_tree(fx, 41, false);
    for (const char *threads : {"--threads=1", "--threads=16"}) {
        const run_result_t whole = run_in(fx, {"dirvex", "--du", "-D", "1", threads, "t", "t"});
        ASSERT_EQ(whole.status, 0);
        ASSERT_EQ(whole.err, "");
        for (const char *which : {"FAULT_MALLOC_NTH=", "FAULT_WORKER_MALLOC_NTH="}) {
            int aborted = 0;
            for (int n = 1; n <= 120; n++) {
                SCOPED_TRACE(std::string(which) + std::to_string(n) + " " + threads);
                run_result_t r = run_faulty(fx, {"dirvex", "--du", "-D", "1", threads, "t", "t"},
                                            {which + std::to_string(n)});
                if (r.status == 0) {
                    EXPECT_EQ(r.out, whole.out);
                    EXPECT_EQ(r.err, "");
                    continue;
                }
                aborted++;
                ASSERT_EQ(r.status, 2);
                ASSERT_EQ(r.err, "Abort Memory exhaust.\n");
                ASSERT_EQ(r.out, whole.out.substr(0, r.out.size())) << "not a true beginning";
            }
            if (std::string(which) == "FAULT_MALLOC_NTH=" || std::string(threads) != "--threads=1") {
                EXPECT_GE(aborted, 3) << which << threads;
            }
        }
    }
}

// ==== Entries, shares, the threshold, the newest time, the run's total ====

// One entry of a JSON document, by its path from the operand.
struct json_entry_t {
    bool dir;
    long long figure;       // "size" or "entries"
    double share;           // -1 where there is none
    long long mtime, newest;   // newest -1 where there is none
};

// Reads a member number after "key": of one JSON line, fallback where it is missing.
double member(const std::string &line, const std::string &key, double fallback) {
    size_t at = line.find("\"" + key + "\":");
    return at == std::string::npos ? fallback : std::stod(line.substr(at + key.size() + 3));
}

// The entries of a JSON listing (one object a line, two blanks a level), by path.
std::map<std::string, json_entry_t> json_entries(const std::string &json) {
    std::map<std::string, json_entry_t> all;
    std::vector<std::string> stack;
    std::istringstream in(json);
    for (std::string line; std::getline(in, line);) {
        size_t name = line.find("\"name\":\"");
        if (name == std::string::npos || line.find("\"type\":\"report\"") != std::string::npos) continue;
        size_t depth = line.find('{') / 2 - 1;
        stack.resize(depth);
        stack.push_back(line.substr(name + 8, line.find('"', name + 8) - name - 8));
        std::string path;
        for (const auto &part : stack) path += (path.empty() ? "" : "/") + part;
        double figure = member(line, "size", member(line, "entries", -1));
        all[path] = {line.find("\"type\":\"directory\"") != std::string::npos, static_cast<long long>(figure),
                     member(line, "share", -1), static_cast<long long>(member(line, "mtime", -1)),
                     static_cast<long long>(member(line, "newest", -1))};
    }
    return all;
}

// Code points of UTF-8 text.
std::u32string decode_utf8(const std::string &text) {
    std::u32string out;
    for (size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        int more = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
        char32_t cp = more ? c & (0x3F >> more) : c;
        for (int k = 1; k <= more && i + k < text.size(); k++) cp = cp << 6 | (text[i + k] & 0x3F);
        out.push_back(cp);
        i += 1 + more;
    }
    return out;
}

// Gives every entry below t a random modification time of the last few years, directories last.
void scatter_mtimes(const fixture_t &fx, unsigned seed) {
    std::mt19937 rng(seed);
    run_result_t found = run_in(fx, {"find", "t", "-depth"}, {.exe = "/usr/bin/find"});
    std::istringstream in(found.out);
    for (std::string p; std::getline(in, p);) set_mtime(fx.path(p), 1600000000 + static_cast<time_t>(rng() % 100000000));
}

TEST(du, inodes_and_newest_times_are_what_du_gives_every_directory_alone) {
    for (unsigned seed = 51; seed <= 53; seed++) {
        fixture_t fx;
        runner_t r;
        make_random_tree(fx, seed, false);
        scatter_mtimes(fx, seed);
        for (const char *threads : {"--threads=1", "--threads=16"}) {
            run_result_t res = r.run(fx, {"dirvex", "--du=inodes", "--newest", "--json", threads, "t"});
            ASSERT_EQ(res.status, 0) << res.err;
            std::map<std::string, json_entry_t> all = json_entries(res.out);
            ASSERT_GE(all.size(), 20u);
            for (const auto &[path, e] : all) {
                if (!e.dir) {
                    EXPECT_EQ(e.figure, 1) << path;
                    EXPECT_EQ(e.newest, e.mtime) << path;
                    continue;
                }
                run_result_t du = r.run(fx, {"du", "-s", "--inodes", "--time", "--time-style=+%s", path}, false);
                std::istringstream fields(du.out);
                long long count, newest;
                fields >> count >> newest;
                EXPECT_EQ(e.figure, count) << path << " " << threads;
                EXPECT_EQ(e.newest, newest) << path << " " << threads;
            }
        }
    }
}

TEST(du, inodes_compose_with_the_summary_the_depth_limit_and_the_order) {
    fixture_t fx;
    for (const char *d : {"t", "t/a", "t/a/b"}) make_dir(fx.path(d));
    make_file(fx.path("t/a/b/f"));
    make_file(fx.path("t/a/g"));
    make_file(fx.path("t/h"));
    EXPECT_EQ(link(fx.path("t/h").c_str(), fx.path("t/a/b/h2").c_str()), 0);
    for (const char *p : {"t/a/b/f", "t/a/g", "t/h", "t/a/b", "t/a", "t"}) set_mtime(fx.path(p), 1100000000);
    const std::string date = " Nov  9  2004\n";
    expect_run(run_in(fx, {"dirvex", "--du=inodes", "-z", "-D", "1", "-w", "30", "--summary", "t"}),
               "t/              6" + date + "  +-- a/          5" + date + "  +-- h          1" + date +
                   "1 directory, 1 file, 6 entries in all\n",
               "", 0);
    std::string json = run_in(fx, {"dirvex", "--du=inodes", "--json", "--summary", "t/a", "t"}).out;
    // h is h2 of t/a/b, and t/a lies inside t: the run counts 6 entries, as du -c --inodes does
    EXPECT_NE(json.find("{\"type\":\"report\",\"directories\":3,\"files\":7,\"entries\":6}"), std::string::npos) << json;
    std::string page = run_in(fx, {"dirvex", "--du=inodes", "--html-page", "t"}).out;
    EXPECT_NE(page.find("<span class=\"s\">6</span>"), std::string::npos);
}

TEST(du, shares_add_up_and_bars_are_their_width_in_both_charsets) {
    for (unsigned seed = 61; seed <= 63; seed++) {
        fixture_t fx;
        make_random_tree(fx, seed, false);
        for (const char *mode : {"--du", "--du=disk", "--du=inodes"}) {
            std::map<std::string, json_entry_t> all = json_entries(run_in(fx, {"dirvex", mode, "--percent", "--json", "t"}).out);
            struct sum_t {
                double shares = 0;
                int entries = 0, without = 0;   // entries with no share: all of a directory that holds nothing
            };
            std::map<std::string, sum_t> sums;
            for (const auto &[path, e] : all) {
                if (path == "t") {
                    EXPECT_EQ(e.share, -1);
                    continue;
                }
                sum_t &sum = sums[path.substr(0, path.rfind('/'))];
                e.share < 0 ? sum.without++ : (sum.shares += e.share, sum.entries++);
            }
            for (const auto &[dir, sum] : sums) {
                if (sum.without) {
                    EXPECT_EQ(sum.entries, 0) << dir << mode;
                    EXPECT_EQ(all.at(dir).figure, json_entries(run_in(fx, {"dirvex", mode, "--json", "-D", "1", dir}).out).at(dir).figure);
                    continue;
                }
                EXPECT_NEAR(sum.shares, 100.0, 0.05 * sum.entries + 1e-9) << dir << mode;
            }
            for (const char *charset : {"--charset=ascii", "--charset=utf-8"}) {
                run_result_t res = run_in(fx, {"dirvex", mode, "--percent", charset, "-w", "90", "t"}, {.env = {"LC_ALL=C.UTF-8"}});
                std::istringstream in(res.out);
                for (std::string line; std::getline(in, line);) {
                    std::u32string wide = decode_utf8(line);   // every glyph drawn takes one column
                    ASSERT_EQ(wide.size(), 90u) << line;
                    size_t pct = line.find('%');
                    if (pct == std::string::npos) continue;   // the operand: a blank column
                    double share = std::stod(line.substr(pct - 5, 5));
                    int eighths = 0;
                    for (size_t i = wide.size() - 13 - 10; i < wide.size() - 13; i++) {
                        char32_t c = wide[i];
                        eighths += c == '#' || c == 0x2588 ? 8 : c > 0x2588 && c < 0x2590 ? 0x2590 - c : 0;
                        EXPECT_TRUE(c == ' ' || (c == '#') == (std::string(charset) == "--charset=ascii")) << line;
                    }
                    bool ascii = std::string(charset) == "--charset=ascii";
                    EXPECT_NEAR(eighths / 8.0, share / 10, ascii ? 0.57 : 0.07) << line;
                    if (ascii) {
                        EXPECT_EQ(eighths % 8, 0) << line;
                    }
                }
            }
        }
    }
}

// The entries of a listing that a threshold leaves: those below the operand whose
// figure is at least min, and nothing below a directory that is not (with --du;
// without it only the files are measured, and every directory is shown).
std::map<std::string, json_entry_t> above_threshold(const std::map<std::string, json_entry_t> &all, long long min,
                                                    bool du) {
    std::map<std::string, json_entry_t> kept;
    for (const auto &[path, e] : all) {
        bool shown = true;
        for (size_t at = path.find('/'); shown && at != std::string::npos;) {   // each level below the operand
            size_t next = path.find('/', at + 1);
            const json_entry_t &part = all.at(path.substr(0, next));
            shown = part.figure >= min || (!du && part.dir);
            at = next;
        }
        if (shown) kept[path] = e;
    }
    return kept;
}

TEST(du, a_threshold_hides_the_small_entries_and_changes_no_figure) {
    for (unsigned seed = 71; seed <= 72; seed++) {
        fixture_t fx;
        make_random_tree(fx, seed, false);
        for (const char *mode : {"--du", "--du=inodes", "-l"}) {
            bool du = std::string(mode) != "-l";
            std::map<std::string, json_entry_t> all = json_entries(run_in(fx, {"dirvex", mode, "--json", "t"}).out);
            for (const char *size : {"0", "3", "4K", "9.5K", "1M"}) {
                SCOPED_TRACE(std::string(mode) + " --min-size=" + size);
                long long min = std::string(size) == "0" ? 0 : std::string(size) == "3" ? 3
                              : std::string(size) == "4K" ? 4096 : std::string(size) == "9.5K" ? 9728 : 1048576;
                std::string option = std::string("--min-size=") + size;
                std::map<std::string, json_entry_t> shown =
                    json_entries(run_in(fx, {"dirvex", mode, option, "--json", "--summary", "t"}).out);
                std::map<std::string, json_entry_t> model = above_threshold(all, min, du);
                ASSERT_EQ(shown.size(), model.size());
                for (const auto &[path, e] : model) {
                    ASSERT_TRUE(shown.count(path)) << path;
                    EXPECT_EQ(shown.at(path).figure, e.figure) << path;
                }
                // the summary counts the hidden entries too, and the total stays
                std::string plain = run_in(fx, {"dirvex", mode, "--summary", "-D", "1", "t"}).out;
                std::string hidden = run_in(fx, {"dirvex", mode, option, "--summary", "-D", "1", "t"}).out;
                EXPECT_EQ(plain.substr(0, plain.find('\n')), hidden.substr(0, hidden.find('\n')));
            }
        }
    }
}

// The figure of a "more" line, and the total of what a listing without the limit
// shows after the first n entries of that directory.
TEST(du, the_more_line_gives_what_the_entries_it_counts_hold) {
    fixture_t fx;
    for (const char *d : {"t", "t/a", "t/b"}) make_dir(fx.path(d));
    const long sizes[] = {700, 5000, 20, 123456, 9};
    for (int i = 0; i < 5; i++) make_file(fx.path("t/f" + std::to_string(i)), sizes[i]);
    make_file(fx.path("t/a/x"), 3000);
    make_file(fx.path("t/a/y"), 4000);
    make_file(fx.path("t/b/z"), 1);
    for (const char *p : {"t/f0", "t/f1", "t/f2", "t/f3", "t/f4", "t/a/x", "t/a/y", "t/b/z", "t/a", "t/b", "t"})
        set_mtime(fx.path(p), 1100000000);
    const long long dir = std::stoll(size_field(fx.path("t/a")));
    auto field = [](const std::string &v) { return std::string(11 - v.size(), ' ') + v; };
    auto more = [&](const std::string &indent, int n, const std::string &v, int width) {
        std::string text = indent + "+-- ... " + std::to_string(n) + (n == 1 ? " more entry" : " more entries");
        return text + std::string(width - 24 - text.size(), ' ') + field(v) + "\n";
    };
    struct {
        std::vector<std::string> options;
        std::string top, inner;   // what the entries after the first two hold, in t and in t/a
    } cases[] = {
        {{"-l"}, std::to_string(20 + 123456 + 9 + 700 + 5000), ""},
        {{"-l", "--human-readable"}, "127K", ""},
        {{"--du"}, std::to_string(20 + 123456 + 9 + 700 + 5000), ""},
        {{"--du", "--filelimit=1"}, std::to_string(dir + 1 + 20 + 123456 + 9 + 700 + 5000), "4000"},
        {{"--du=inodes", "--filelimit=1"}, "7", "1"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = {"dirvex", "-w", "60", "--filelimit=2"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back("t");
        run_result_t res = run_in(fx, args);
        SCOPED_TRACE(res.out);
        EXPECT_NE(res.out.find(more("  ", c.inner.empty() ? 5 : 6, c.top, 60)), std::string::npos);
        if (!c.inner.empty()) {
            EXPECT_NE(res.out.find(more("  |   ", 1, c.inner, 60)), std::string::npos);
        }
    }
    // Markdown writes the figure after the words, as its entries write their columns
    std::string md = run_in(fx, {"dirvex", "--markdown", "-l", "--filelimit=2", "t"}).out;
    EXPECT_NE(md.find("\n  - ... 5 more entries" + field(std::to_string(20 + 123456 + 9 + 700 + 5000)) + "\n"),
              std::string::npos) << md;
    // without sizes the line is as it always was
    expect_run(run_in(fx, {"dirvex", "--filelimit=1", "-D", "1", "t"}), "t/\n  +-- a/\n  +-- ... 6 more entries\n", "", 0);
}

TEST(du, the_total_of_several_operands_counts_what_they_share_once_as_du_c) {
    fixture_t fx;
    runner_t r;
    make_random_tree(fx, 81, false);
    make_file(fx.path("t/lone"), 777);
    const std::vector<std::vector<std::string>> operand_sets = {
        {"t/d0", "t/d1", "t/d2", "t/d3"}, {"t", "t/d3"}, {"t/d3", "t"}, {"t", "t"}, {"t/lone", "t"},
        {"t", "t/lone"}, {"t/d1", "t/d2", "t/lone"},
    };
    for (bool disk : {false, true})
        for (const auto &ops : operand_sets) {
            std::vector<std::string> args = {"dirvex", disk ? "--du=disk" : "--du", "--summary", "-D", "1"};
            args.insert(args.end(), ops.begin(), ops.end());
            run_result_t res = run_in(fx, args);
            std::vector<std::string> du = {"du", "-c", "-s", "-B1"};
            if (!disk) du.push_back("--apparent-size");
            du.insert(du.end(), ops.begin(), ops.end());
            std::string counted = r.run(fx, du, false).out;
            std::string total = counted.substr(counted.rfind('\n', counted.size() - 2) + 1);
            total = total.substr(0, total.find('\t'));
            std::string last = res.out.substr(res.out.rfind('\n', res.out.size() - 2) + 1);
            EXPECT_EQ(last.substr(last.rfind(", ") + 2), total + " bytes in all operands\n") << res.out << counted;
        }
    // a single operand has no such line
    std::string one = run_in(fx, {"dirvex", "--du", "--summary", "-D", "1", "t"}).out;
    EXPECT_EQ(one.find("operands"), std::string::npos);
}

}  // namespace
