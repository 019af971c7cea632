// Unit tests of the --gitignore filter on real directories: rules read afresh
// for each operand, rule files that are no regular files, and an open refused
// for want of descriptors, on a worker thread and on the main one.
#include "fd_budget.h"
#include "gitignore.h"

#include <gtest/gtest.h>

#include "chain.h"

#include <atomic>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

class gitignore : public ::testing::Test {
protected:
    std::string root;
    chain_t c;

    void SetUp() override {
        char dir[] = "/tmp/gitignore_test.XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        root = dir;
        // No user excludes file, wherever git would look for one.
        setenv("HOME", root.c_str(), 1);
        setenv("XDG_CONFIG_HOME", root.c_str(), 1);
        setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
        gitignore_reset();
        gitignore_enable();
    }
    void TearDown() override {
        gitignore_reset();
        std::string cmd = "rm -rf '" + root + "'";
        ASSERT_EQ(system(cmd.c_str()), 0);
    }

    std::string at(const std::string &rel) const { return root + "/" + rel; }
    void dir(const std::string &rel) const { ASSERT_EQ(mkdir(at(rel).c_str(), 0755), 0) << rel; }
    void write(const std::string &rel, const std::string &text) const { std::ofstream(at(rel)) << text; }
    void fifo(const std::string &rel) const { ASSERT_EQ(mkfifo(at(rel).c_str(), 0644), 0) << rel; }
    // A work tree's top, as git init leaves one for what is read here: what makes
    // .git a repository (HEAD, objects/, refs/) and info/.
    void repo(const std::string &rel) const {
        dir(rel);
        dir(rel + "/.git");
        dir(rel + "/.git/info");
        dir(rel + "/.git/objects");
        dir(rel + "/.git/refs");
        write(rel + "/.git/HEAD", "ref: refs/heads/main\n");
    }

    // A record of rel below the fixture with its real status, under parent (null: an operand).
    nodeinfo_t *record(nodeinfo_t *parent, const std::string &rel, const std::string &name) {
        nodeinfo_t *n = c.add(parent, parent ? name : at(rel));
        EXPECT_EQ(lstat(at(rel).c_str(), &n->sb), 0) << rel;
        return n;
    }

    // The verdict on name in the directory of record d (rel below the fixture).
    filter_answer ask(const nodeinfo_t *d, const std::string &rel, const char *name) const {
        int fd = open(at(rel).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        filter_answer a = gitignore_entry(d, fd, name);
        close(fd);
        return a;
    }
};

// One operand listed twice, its rules and those above it changed in between: the
// second listing sees the files as they are then, not as the first one read them.
TEST_F(gitignore, rules_are_read_afresh_for_each_operand) {
    repo("t");
    dir("t/sub");
    dir("t/sub/low");
    write("t/.gitignore", "*.o\n");
    write("t/sub/low/.gitignore", "*.c\n");
    nodeinfo_t *top = record(nullptr, "t", "");
    nodeinfo_t *sub = record(nullptr, "t/sub", "");
    nodeinfo_t *low = record(sub, "t/sub/low", "low");
    struct case_t {
        const nodeinfo_t *operand, *dir;
        const char *rel, *name;
        filter_answer before, after;
    } cases[] = {
        {top, top, "t", "a.o", FILTER_DROP, FILTER_KEEP},               // the operand's own .gitignore
        {top, top, "t", "a.h", FILTER_KEEP, FILTER_DROP},
        {sub, sub, "t/sub", "a.o", FILTER_DROP, FILTER_KEEP},           // the top's, read on the climb
        {sub, low, "t/sub/low", "b.c", FILTER_DROP, FILTER_KEEP},       // one below the operand
        {sub, low, "t/sub/low", "b.h", FILTER_KEEP, FILTER_DROP},
    };
    for (bool changed : {false, true}) {
        if (changed) {
            write("t/.gitignore", "*.h\n");
            write("t/sub/low/.gitignore", "");
        }
        for (const auto &k : cases) {
            SCOPED_TRACE(std::string(k.rel) + " " + k.name + (changed ? " after the change" : ""));
            gitignore_begin_operand(k.operand);
            EXPECT_EQ(ask(k.dir, k.rel, k.name), changed ? k.after : k.before);
        }
    }
}

// A FIFO (or a directory) by a rule file's name holds no rules and is never waited
// on: the directory's own, one above the operand, and the repository's info/exclude.
TEST_F(gitignore, rule_files_that_are_not_regular_files_hold_no_rules) {
    repo("t");
    dir("t/sub");
    dir("t/sub/d");
    write("t/.gitignore", "*.o\n");
    fifo("t/sub/.gitignore");
    dir("t/sub/d/.gitignore");
    fifo("t/.git/info/exclude");
    nodeinfo_t *sub = record(nullptr, "t/sub", "");
    nodeinfo_t *d = record(sub, "t/sub/d", "d");
    gitignore_begin_operand(sub);
    EXPECT_EQ(ask(sub, "t/sub", "x.o"), FILTER_DROP);   // the top's rules still apply
    EXPECT_EQ(ask(sub, "t/sub", "x.c"), FILTER_KEEP);
    EXPECT_EQ(ask(d, "t/sub/d", "x.c"), FILTER_KEEP);

    gitignore_reset();
    gitignore_enable();
    ASSERT_EQ(unlink(at("t/.gitignore").c_str()), 0);
    fifo("t/.gitignore");   // now the one above the operand, read on the climb
    gitignore_begin_operand(sub);
    EXPECT_EQ(ask(sub, "t/sub", "x.o"), FILTER_KEEP);
}

// The lowest descriptor free now: a limit there refuses every open.
int lowest_free_fd() {
    int fd = dup(0);
    close(fd);
    return fd;
}

// With no descriptor to spare, a worker leaves the verdict to the main thread; the
// main thread says once which file it could not open and goes on without its rules.
TEST_F(gitignore, a_refused_open_is_never_taken_for_an_absent_file) {
    repo("t");
    write("t/.gitignore", "*.o\n");
    nodeinfo_t *top = record(nullptr, "t", "");
    gitignore_begin_operand(top);
    int fd = open(at("t").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    testing::internal::CaptureStderr();
    // The worker starts before the limit drops and ends after it is back: starting and
    // ending a thread are no part of the case. Steps: 1 started, 2 limit down, 3 asked,
    // 4 limit back.
    std::atomic<int> step{0};
    auto wait_for = [&step](int n) {
        while (step.load() < n) std::this_thread::yield();
    };
    filter_answer on_worker = FILTER_KEEP;
    std::thread worker([&] {
        step.store(1);
        wait_for(2);
        on_worker = gitignore_entry(top, fd, "a.o");
        step.store(3);
        wait_for(4);
    });
    wait_for(1);
    struct rlimit saved;
    EXPECT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);   // no early return: the worker waits for step 4
    struct rlimit none = saved;
    none.rlim_cur = static_cast<rlim_t>(lowest_free_fd());
    EXPECT_EQ(setrlimit(RLIMIT_NOFILE, &none), 0);
    step.store(2);
    wait_for(3);
    filter_answer on_main = gitignore_entry(top, fd, "a.o");
    filter_answer again = gitignore_entry(top, fd, "b.o");
    EXPECT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
    step.store(4);
    worker.join();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(on_worker, FILTER_LATER);
    EXPECT_EQ(on_main, FILTER_KEEP);
    EXPECT_EQ(again, FILTER_KEEP);
    EXPECT_EQ(err, "error open " + at("t") + "/.gitignore\n");
    // With descriptors back, the worker's answer is the rule's (a worker draws from the
    // budget, as in a run, to ask git where the user's excludes file is).
    fd_budget_setup();
    filter_answer later = FILTER_KEEP;
    gitignore_begin_operand(top);
    std::thread([&] { later = gitignore_entry(top, fd, "a.o"); }).join();
    EXPECT_EQ(later, FILTER_DROP);
    close(fd);
}

}  // namespace
