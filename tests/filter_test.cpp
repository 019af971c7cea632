// Unit tests of the filter list: a directory is read only when every directory
// filter lets it, what it holds is counted (--du) when every filter that decides
// counting lets it, and an entry filter's answer comes back as a value.
#include "exclude.h"
#include "filter.h"

#include <gtest/gtest.h>

#include "chain.h"

#include <string>

namespace {

class filter : public ::testing::Test {
protected:
    void SetUp() override { exclude_reset(); }
    void TearDown() override {
        exclude_reset();
        opt_maxdepth = 0;
    }
};

TEST_F(filter, a_directory_is_read_when_every_directory_filter_lets_it) {
    chain_t c;
    nodeinfo_t *root = c.add(nullptr, "r", 1);
    nodeinfo_t *deep = c.add(c.add(root, "a", 1), "b", 1);   // depth 3
    nodeinfo_t *other = c.add(root, "mnt", 2);               // depth 2, another device
    struct {
        int maxdepth;
        bool one_fs;
        nodeinfo_t *dir;
        bool read;
        bool counted;   // by --du: the depth limit only decides what is shown
    } cases[] = {
        {0, false, deep, true, true},   {2, false, deep, false, true}, {3, false, deep, true, true},
        {0, true, other, false, false}, {2, true, other, false, false}, {2, false, other, true, true},
        {1, true, root, true, true},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(std::string(k.dir->name) + " -D " + std::to_string(k.maxdepth) + (k.one_fs ? " -x" : ""));
        exclude_reset();
        opt_maxdepth = k.maxdepth;
        if (k.one_fs) set_one_file_system();
        EXPECT_EQ(dir_listed(k.dir), k.read);
        EXPECT_EQ(dir_counted(k.dir), k.counted);
    }
}

TEST_F(filter, entry_filters_answer_before_any_status) {
    chain_t c;
    nodeinfo_t *root = c.add(nullptr, "src", 1);
    nodeinfo_t *gen = c.add(root, "gen", 1);
    char name_pattern[] = "*.o", path_pattern[] = "gen/*.c";
    add_exclude(name_pattern);
    add_exclude(path_pattern);
    filter_begin_operand(root);   // the rules are made before a walk
    EXPECT_EQ(filter_entry(root, -1, "main.o"), FILTER_DROP);
    EXPECT_EQ(filter_entry(root, -1, "main.c"), FILTER_KEEP);
    EXPECT_EQ(filter_entry(gen, -1, "x.c"), FILTER_DROP);
    EXPECT_TRUE(filter_drops(gen, -1, "y.o"));
    EXPECT_FALSE(filter_drops(gen, -1, "x.h"));
}

}  // namespace
