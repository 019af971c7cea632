// Unit tests of --prune on records of a real small tree: which lines wait, the
// order in which waiting lines come out, and the branch end that the look-ahead
// settles from the later siblings.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>

#include "capture.h"
#include "prune.h"
#include "xmalloc.h"
#include "settings.h"

namespace {

// r/ holding a/ (empty), y/ (holding f) and z/ (empty), as the records of a listed r,
// chained a, y, z; every setting the test changes is restored.
class prune_test : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (std::filesystem::temp_directory_path() / "dirvex-prune-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
        for (const char *d : {"/a", "/y", "/z", "/a/b"}) ASSERT_EQ(mkdir((dir + d).c_str(), 0755), 0);
        FILE *f = fopen((dir + "/y/f").c_str(), "w");
        ASSERT_NE(f, nullptr);
        fclose(f);
        root = alloc_nodeinfo(nullptr, dir.c_str());
        a = alloc_nodeinfo(root, "a");
        y = alloc_nodeinfo(root, "y");
        z = alloc_nodeinfo(root, "z");
        ASSERT_TRUE(root && a && y && z);
        a->link = y;
        y->link = z;
        b = alloc_nodeinfo(a, "b");
        saved = {opt_prune, opt_dironly, opt_maxdepth};
        opt_prune = 1;
    }
    void TearDown() override {
        opt_prune = saved[0];
        opt_dironly = saved[1];
        opt_maxdepth = saved[2];
        free_nodeinfo(b);
        free_nodeinfo(a);
        free_nodeinfo(root);
        if (system(("rm -rf '" + dir + "'").c_str()) != 0) ADD_FAILURE() << "rm " << dir;
    }
    std::string dir;
    nodeinfo_t *root = nullptr, *a = nullptr, *b = nullptr, *y = nullptr, *z = nullptr;
    std::vector<int> saved;
};

TEST_F(prune_test, only_directories_below_an_operand_wait) {
    EXPECT_FALSE(prune_defer(root));
    EXPECT_TRUE(prune_defer(a));
    opt_dironly = 1;   // only directories are shown: nothing to prune
    EXPECT_FALSE(prune_defer(y));
    opt_dironly = 0;
    opt_prune = 0;
    EXPECT_FALSE(prune_defer(z));
}

// a waits with its child b; the first line below b brings both out, outermost first. y
// shows a file, so a's branch goes on; nothing is shown in z, so y's branch ends.
TEST_F(prune_test, waiting_lines_come_out_with_the_branch_ends_settled) {
    ASSERT_TRUE(prune_defer(a));
    ASSERT_TRUE(prune_defer(b));
    EXPECT_EQ(stdout_of([&] { prune_flush(b); }), "  +-- a/\n  |   +-- b/\n");
    EXPECT_EQ(stdout_of([&] { prune_flush(b); }), "");   // written once
    EXPECT_FALSE(a->flag & LAST_BRANCH);
    ASSERT_TRUE(prune_defer(y));
    EXPECT_EQ(stdout_of([&] { prune_flush(y); }), "  +-- y/\n");
    EXPECT_TRUE(y->flag & LAST_BRANCH);
}

// Beyond the depth limit y is not read, so nothing would be shown in it: a ends its branch.
TEST_F(prune_test, the_look_ahead_keeps_to_the_depth_limit) {
    opt_maxdepth = 1;
    ASSERT_TRUE(prune_defer(a));
    EXPECT_EQ(stdout_of([&] { prune_flush(a); }), "  +-- a/\n");
    EXPECT_TRUE(a->flag & LAST_BRANCH);
}

// a's line asks of y (a file below it), y's line of z (nothing): answers that stand
// when the tree changes before the walk gets there. y, kept, is written when its
// listing ends even with f gone; z, left out, writes nothing, nor anything below it.
TEST_F(prune_test, the_look_ahead_answer_stands) {
    ASSERT_TRUE(prune_defer(a));
    EXPECT_EQ(stdout_of([&] { prune_flush(a); }), "  +-- a/\n");
    ASSERT_EQ(unlink((dir + "/y/f").c_str()), 0);
    ASSERT_TRUE(prune_defer(y));
    EXPECT_EQ(stdout_of([&] { prune_listed(y); }), "  +-- y/\n");
    EXPECT_EQ(stdout_of([&] { prune_listed(y); }), "");   // written once
    ASSERT_TRUE(prune_defer(z));
    nodeinfo_t *w = alloc_nodeinfo(z, ".");
    ASSERT_TRUE(w);
    ASSERT_TRUE(prune_defer(w));
    bool shown = true;
    EXPECT_EQ(stdout_of([&] { shown = prune_flush(w); }), "");
    EXPECT_FALSE(shown);
    EXPECT_EQ(stdout_of([&] { prune_listed(z); }), "");
    free_nodeinfo(w);
}

}  // namespace
