// Unit tests of the summing pass of --du: the totals of a small tree with hard
// links inside and across directories, on one thread and on several, in both
// modes, and the answers for a directory the pass never saw.
#include "du.h"
#include "dirread.h"
#include "du_known.h"
#include "exclude.h"
#include "fd_budget.h"
#include "filter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <sched.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

class du : public ::testing::Test {
protected:
    std::string root;
    nodeinfo_t rec{};
    char name[64] = {};

    void SetUp() override {
        std::string tmpl = (std::filesystem::temp_directory_path() / "dirvex-du-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        root = tmpl;
        exclude_reset();
        fd_budget_setup();   // else the budget is empty and the pass runs on this thread alone
    }
    void TearDown() override {
        du_end_operand();
        opt_du = DU_OFF;
        std::string cmd = "rm -rf '" + root + "'";
        if (system(cmd.c_str()) != 0) ADD_FAILURE() << cmd;
    }
    std::string at(const std::string &rel) const { return root + "/" + rel; }
    void file(const std::string &rel, off_t size) {
        int fd = open(at(rel).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        if (size > 0) {
            ASSERT_EQ(pwrite(fd, "x", 1, size - 1), 1);   // a hole, then one byte
        }
        close(fd);
    }
    struct stat status(const std::string &rel) const {
        struct stat sb;
        EXPECT_EQ(lstat(at(rel).c_str(), &sb), 0) << rel;
        return sb;
    }
    long long own(const std::string &rel) const { return du_own_figure(status(rel)); }
    // Sums the tree on threads threads.
    void pass(int threads) {
        snprintf(name, sizeof name, "%s", root.c_str());
        rec.name = name;
        rec.sb = status("");
        filter_begin_operand(&rec);
        du_begin_operand(&rec, threads);
    }
    // r/a/{x,y} are one file of 3 links whose third is r/b/z; r/a/s is sparse; r/b/e is empty.
    void make_tree() {
        for (const char *d : {"a", "b", "b/e"}) ASSERT_EQ(mkdir(at(d).c_str(), 0755), 0);
        file("a/x", 5000);
        ASSERT_EQ(link(at("a/x").c_str(), at("a/y").c_str()), 0);
        ASSERT_EQ(link(at("a/x").c_str(), at("b/z").c_str()), 0);
        file("a/s", 3 << 20);
        file("b/w", 70);
    }
};

TEST_F(du, hard_links_count_once_in_each_directory_above_them) {
    make_tree();
    for (int mode : {DU_APPARENT, DU_DISK})
        for (int threads : {1, 4, 16}) {
            SCOPED_TRACE("mode " + std::to_string(mode) + ", threads " + std::to_string(threads));
            opt_du = mode;
            pass(threads);
            long long x = own("a/x");
            EXPECT_EQ(du_figure(status("a")), own("a") + x + own("a/s"));
            EXPECT_EQ(du_figure(status("b")), own("b") + x + own("b/w") + own("b/e"));
            EXPECT_EQ(du_figure(status("b/e")), own("b/e"));
            EXPECT_EQ(du_figure(status("")), own("") + du_figure(status("a")) + du_figure(status("b")) - x);
            EXPECT_EQ(du_figure(status("a/s")), own("a/s"));   // a file: its own figure
            for (const char *d : {"", "a", "b", "b/e", "a/x"}) EXPECT_FALSE(du_partial(status(d))) << d;
            du_end_operand();
        }
    opt_du = DU_APPARENT;
    EXPECT_EQ(own("a/s"), 3 << 20);
    opt_du = DU_DISK;
    EXPECT_LT(own("a/s"), 1 << 20);   // the hole takes no space
}

TEST_F(du, excluded_entries_are_not_counted) {
    make_tree();
    char pattern[] = "s";
    add_exclude(pattern);
    opt_du = DU_APPARENT;
    pass(4);
    EXPECT_EQ(du_figure(status("a")), own("a") + own("a/x"));
}

TEST_F(du, a_directory_the_pass_never_saw_shows_its_own_figure_as_partial) {
    make_tree();
    opt_du = DU_APPARENT;
    pass(2);
    ASSERT_EQ(mkdir(at("later").c_str(), 0755), 0);
    file("later/f", 100);
    EXPECT_EQ(du_figure(status("later")), own("later"));
    EXPECT_TRUE(du_partial(status("later")));
    du_end_operand();   // no table: nothing is known any more
    EXPECT_EQ(du_figure(status("a")), own("a"));
    EXPECT_TRUE(du_partial(status("a")));
    opt_du = DU_OFF;
    EXPECT_FALSE(du_partial(status("a")));   // without --du nothing is partial
    EXPECT_EQ(shown_size(status("a/s")), 3 << 20);
}

// One entry as a reader gives it out, and the status it comes with (zero without one).
struct read_entry_t {
    std::string name;
    unsigned char type;
    ino_t ino;
    bool has_status;
    struct stat sb;   // zero without one
};

// Directory path read with getdents64, or given out as the pass read it (replayed).
std::vector<read_entry_t> read_dir(const std::string &path, bool replayed) {
    std::vector<read_entry_t> got;
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    EXPECT_GE(fd, 0) << path;
    struct stat dir;
    EXPECT_EQ(fstat(fd, &dir), 0);
    auto *d = new dirread_t;
    dirread_start(d, fd);
    if (replayed) dirread_replay(d, du_known_of(dir));
    dirread_entry_t e;
    while (dirread_next(d, &e)) {
        struct stat sb{};
        bool has = e.known && e.known->has_status;
        if (has) du_known_fill(e.known, dir.st_dev, &sb);
        got.push_back({e.name, e.type, e.ino, has, sb});
    }
    delete d;
    close(fd);
    return got;
}

// The listing reads each directory as the pass read it: the same entries in the
// same order, each with the fields of its status that lstat gave the pass. A tree
// that changes after the pass is listed as the pass saw it: a file that grows
// shows the size its directory's total counted, one made afterwards is not there.
TEST_F(du, the_listing_reads_each_directory_as_the_pass_read_it) {
    make_tree();
    ASSERT_EQ(symlink("a/x", at("b/l").c_str()), 0);
    for (int threads : {1, 4}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        opt_du = DU_APPARENT;
        pass(threads);
        for (const char *d : {"", "a", "b", "b/e"}) {
            std::vector<read_entry_t> replayed = read_dir(at(d), true), read = read_dir(at(d), false);
            ASSERT_EQ(replayed.size(), read.size()) << d;
            EXPECT_EQ(du_known_of(status(d)) == nullptr, read.empty()) << d;
            for (size_t i = 0; i < read.size(); i++) {
                const std::string f = std::string(d) + (*d ? "/" : "") + read[i].name;
                const struct stat sb = status(f), &kept = replayed[i].sb;
                EXPECT_EQ(replayed[i].name, read[i].name);
                EXPECT_EQ(replayed[i].type, read[i].type) << f;
                EXPECT_EQ(replayed[i].ino, read[i].ino) << f;
                ASSERT_TRUE(replayed[i].has_status) << f;
                EXPECT_FALSE(read[i].has_status) << f;
                EXPECT_EQ(kept.st_dev, sb.st_dev) << f;
                EXPECT_EQ(kept.st_ino, sb.st_ino) << f;
                EXPECT_EQ(kept.st_mode, sb.st_mode) << f;
                EXPECT_EQ(kept.st_nlink, sb.st_nlink) << f;
                EXPECT_EQ(kept.st_uid, sb.st_uid) << f;
                EXPECT_EQ(kept.st_gid, sb.st_gid) << f;
                EXPECT_EQ(kept.st_size, sb.st_size) << f;
                EXPECT_EQ(kept.st_blocks, sb.st_blocks) << f;
                EXPECT_EQ(kept.st_mtim.tv_sec, sb.st_mtim.tv_sec) << f;
                EXPECT_EQ(kept.st_mtim.tv_nsec, sb.st_mtim.tv_nsec) << f;
            }
        }
        long long total = du_figure(status("b"));
        file("b/w", 9000);   // grows after the pass
        file("b/new", 10);   // made after it
        std::vector<read_entry_t> replayed = read_dir(at("b"), true);
        EXPECT_EQ(read_dir(at("b"), false).size(), replayed.size() + 1);
        for (const read_entry_t &e : replayed) {
            EXPECT_NE(e.name, "new");
            if (e.name == "w") {
                EXPECT_EQ(e.sb.st_size, 70);
            }
        }
        EXPECT_EQ(du_figure(status("b")), total);
        du_end_operand();
        EXPECT_EQ(du_known_of(status("b")), nullptr);   // the table is gone
        ASSERT_EQ(unlink(at("b/new").c_str()), 0);
        file("b/w", 70);
    }
}

// Figures beyond the largest number stay there: the sum saturates, the allocated size too.
TEST(du_figures, saturate_and_never_go_negative) {
    constexpr long long MAX = __LONG_LONG_MAX__;
    struct {
        long long a, b, sum;
    } sums[] = {{1, 2, 3}, {MAX, 0, MAX}, {MAX, 1, MAX}, {MAX, MAX, MAX}, {MAX - 5, 5, MAX}, {MAX - 5, 6, MAX}};
    for (const auto &c : sums) EXPECT_EQ(du_add(c.a, c.b), c.sum) << c.a << " + " << c.b;
    struct stat sb{};
    sb.st_size = MAX;
    sb.st_blocks = MAX / 100;
    opt_du = DU_DISK;
    EXPECT_EQ(du_own_figure(sb), MAX);
    sb.st_blocks = 3;
    EXPECT_EQ(du_own_figure(sb), 1536);
    opt_du = DU_APPARENT;
    EXPECT_EQ(du_own_figure(sb), MAX);
    opt_du = DU_OFF;
}

TEST(du_mode, words) {
    struct {
        const char *word;
        bool known;
        int mode;
    } cases[] = {{nullptr, true, DU_APPARENT}, {"apparent", true, DU_APPARENT}, {"disk", true, DU_DISK},
                 {"", false, DU_OFF}, {"Disk", false, DU_OFF}, {"blocks", false, DU_OFF}};
    for (const auto &c : cases) {
        opt_du = DU_OFF;
        EXPECT_EQ(du_set_mode(c.word), c.known) << (c.word ? c.word : "(none)");
        EXPECT_EQ(opt_du, c.mode) << (c.word ? c.word : "(none)");
    }
    opt_du = DU_OFF;
}

}  // namespace

// The pass's threads: a count the user chose as it stands; else the walk's default,
// at least 8 once more than one processor is allowed, and one on one processor.
TEST(du_threads, chosen_count_else_a_floor_above_one_processor) {
    cpu_set_t saved;
    ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
    std::vector<int> allowed;
    for (int c = 0; c < CPU_SETSIZE && allowed.size() < 2; c++)
        if (CPU_ISSET(c, &saved)) allowed.push_back(c);
    unsetenv("DIRVEX_THREADS");
    for (size_t n = 1; n <= allowed.size(); n++) {
        cpu_set_t some;
        CPU_ZERO(&some);
        for (size_t i = 0; i < n; i++) CPU_SET(allowed[i], &some);
        ASSERT_EQ(sched_setaffinity(0, sizeof some, &some), 0);
        EXPECT_EQ(du_pass_threads(), n == 1 ? 1 : 8) << n << " processors";
        setenv("DIRVEX_THREADS", "3", 1);
        EXPECT_EQ(du_pass_threads(), 3) << n << " processors, DIRVEX_THREADS=3";
        unsetenv("DIRVEX_THREADS");
    }
    ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
}
