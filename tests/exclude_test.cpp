// Unit tests of the exclusion decisions: names anywhere, paths below the operand however the
// operand is written, and the file-system test against the operand.
#include "exclude.h"

#include <gtest/gtest.h>

#include "chain.h"

#include <string>

namespace {

// Every case starts and ends with no pattern and no file-system limit: the
// patterns below live on this test's stack, and other tests share the process.
class exclude : public ::testing::Test {
protected:
    void SetUp() override { exclude_reset(); }
    void TearDown() override { exclude_reset(); }
};

TEST_F(exclude, names_anywhere_paths_below_the_operand) {
    chain_t c;
    nodeinfo_t *slash = c.add(nullptr, "/");
    nodeinfo_t *etc = c.add(slash, "etc");
    nodeinfo_t *trailing = c.add(nullptr, "src/");
    nodeinfo_t *gen = c.add(trailing, "gen");
    nodeinfo_t *deep = c.add(c.add(c.add(nullptr, "."), "a"), "gen");
    EXPECT_FALSE(exclude_entry(etc, "passwd"));

    char empty[] = "", name[] = "*.o", path[] = "etc/pass*", below[] = "*/gen/*", anchored[] = "gen/x";
    for (char *p : {empty, name, path, below, anchored}) add_exclude(p);
    struct case_t {
        nodeinfo_t *dir;
        const char *name;
        bool excluded;
    } cases[] = {
        {slash, "main.o", true},      // a name pattern at the top
        {deep, "main.o", true},       // and at any depth
        {etc, "passwd", true},        // "/" + "etc" + "passwd" is etc/passwd below the operand
        {slash, "passwd", false},     // passwd alone is not etc/passwd
        {gen, "x", true},             // src/ + gen + x is gen/x: the operand's own text plays no part
        {deep, "x", true},            // a/gen/x matches */gen/*
        {gen, "y", false},            // gen/y: */gen/* needs a level above gen
        {etc, "etc", false},          // etc/etc matches nothing
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(std::string(k.dir->name) + " / " + k.name);
        EXPECT_EQ(exclude_entry(k.dir, k.name), k.excluded);
    }
}

// A directory is read when it lies on its operand's device, whatever lies between.
TEST_F(exclude, one_file_system_compares_with_the_operand) {
    chain_t c;
    nodeinfo_t *root = c.add(nullptr, "r", 1);
    nodeinfo_t *mount = c.add(root, "mnt", 2);
    nodeinfo_t *inside = c.add(mount, "sub", 2);
    nodeinfo_t *back = c.add(mount, "bind", 1);
    nodeinfo_t *same = c.add(root, "same", 1);
    for (nodeinfo_t *d : {root, mount, inside, back, same}) EXPECT_TRUE(dir_is_read(d)) << d->name;
    set_one_file_system();
    EXPECT_TRUE(dir_is_read(root));
    EXPECT_FALSE(dir_is_read(mount));
    EXPECT_FALSE(dir_is_read(inside));
    EXPECT_TRUE(dir_is_read(back));
    EXPECT_TRUE(dir_is_read(same));
    // A root on any device is always read.
    EXPECT_TRUE(dir_is_read(c.add(nullptr, "/proc", 9)));
}

}  // namespace
