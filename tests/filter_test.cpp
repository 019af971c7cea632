// Unit tests of the filter table: a directory is read only when no stop row
// stops it, what it holds is counted (--du) unless a row that decides counting
// stops it, a skip row's answer comes back as a value, the hide rows decide which
// entries get a line (-d, -f), and the cut keeps the first shown entries of a
// list (--filelimit) and says how many more there were.
#include "comforts.h"
#include "exclude.h"
#include "filter.h"
#include "xmalloc.h"

#include <gtest/gtest.h>

#include "chain.h"
#include "settings.h"
#include "pattern_list.h"

#include <string>
#include <vector>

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

// The show settings a case needs, the defaults restored after it.
class show_rows : public ::testing::Test {
protected:
    void SetUp() override {
        saved = {opt_dironly, opt_fnmatch, opt_count_fnmatch, opt_filelimit};
        opt_dironly = 0;
        opt_fnmatch = nullptr;
        opt_count_fnmatch = 0;
        opt_filelimit = -1;
    }
    void TearDown() override {
        opt_dironly = saved.dironly;
        opt_fnmatch = saved.fnmatch;
        opt_count_fnmatch = saved.count;
        opt_filelimit = saved.filelimit;
    }
    // -d when dirs_only; the one pattern when not empty.
    void set(bool dirs_only, const char *pattern) {
        opt_dironly = dirs_only;
        pattern_text = pattern;
        pattern_list[0] = pattern_text.data();
        opt_fnmatch = *pattern ? pattern_list : nullptr;
        opt_count_fnmatch = *pattern ? 1 : 0;
    }

private:
    struct {
        int dironly;
        char **fnmatch;
        int count;
        long filelimit;
    } saved{};
    std::string pattern_text;
    char *pattern_list[1]{};
};

// An entry by kind: "d" directory, "f" file, "l" link, "p" FIFO; name follows.
struct entry_t {
    char kind;
    const char *name;
};

mode_t mode_of(char kind) {
    return kind == 'd' ? S_IFDIR | 0755 : kind == 'l' ? S_IFLNK | 0777 : kind == 'p' ? S_IFIFO | 0644 : S_IFREG | 0644;
}

// Records below a parent, in the pools as the walk makes them, linked in the given order.
nodestack_t make_list(nodeinfo_t *parent, const std::vector<entry_t> &entries) {
    nodestack_t stack{};
    nodeinfo_t **tail = &stack.link;
    for (const auto &e : entries) {
        auto *n = reinterpret_cast<nodeinfo_t *>(xcalloc(1, sizeof(nodeinfo_t)));
        n->name = xstrdup(e.name);
        n->namelen = static_cast<int>(strlen(e.name));
        n->parent = parent;
        n->sb.st_mode = mode_of(e.kind);
        *tail = n;
        tail = &n->link;
        stack.count++;
    }
    return stack;
}

std::vector<nodeinfo_t *> records(const nodestack_t &stack) {
    std::vector<nodeinfo_t *> v;
    for (nodeinfo_t *n = stack.link; n; n = n->link) v.push_back(n);
    return v;
}

// Which entries get a line under -d and the patterns, and where the branch ends:
// the index filter_mark_list gives, the last shown one.
TEST_F(show_rows, hide_rows_decide_the_lines_and_the_last_shown) {
    chain_t c;
    nodeinfo_t *root = c.add(nullptr, "r");
    const std::vector<entry_t> entries = {{'d', "a"}, {'f', "b.c"}, {'d', "c.c"}, {'l', "d.h"}, {'p', "e.o"}};
    struct {
        bool dirs_only;
        const char *pattern;
        const char *shown;   // one letter an entry: y shown, n hidden
        int last;
    } cases[] = {
        {false, "", "yyyyy", 4},   {true, "", "ynynn", 2},   {false, "*.c", "yyynn", 2},
        {false, "*.h", "ynyyn", 3}, {false, "*.o", "ynyny", 4}, {false, "x*", "ynynn", 2},
        {true, "*", "ynynn", 2},   // the patterns are not tried under -d
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(std::string(k.dirs_only ? "-d " : "") + "-f '" + k.pattern + "'");
        set(k.dirs_only, k.pattern);
        nodestack_t list = make_list(root, entries);
        std::vector<nodeinfo_t *> v = records(list);
        EXPECT_EQ(filter_mark_list(v.data(), static_cast<int>(v.size())), k.last);
        std::string shown;
        for (nodeinfo_t *n : v) shown += filter_shows(n) == FILTER_SHOWN ? 'y' : 'n';
        EXPECT_EQ(shown, k.shown);
        for (nodeinfo_t *n : v)   // no row of today has --summary count what it hides
            EXPECT_NE(filter_shows(n), FILTER_HIDDEN_COUNTED);
        free_nodeinfo(list.link);
    }
    set(true, "");
    nodestack_t files = make_list(root, {{'f', "x"}, {'l', "y"}});
    std::vector<nodeinfo_t *> v = records(files);
    EXPECT_EQ(filter_mark_list(v.data(), 2), -1);   // nothing shown: no branch end
    free_nodeinfo(files.link);
    nodeinfo_t *file_root = c.add(nullptr, "f");
    file_root->sb.st_mode = S_IFREG | 0644;
    set(false, "f");
    EXPECT_EQ(filter_shows(file_root), FILTER_HIDDEN);   // an operand is never marked by the patterns
}

// The cut keeps the entries up to the limit-th shown one, counts the hidden ones
// after it, frees the rest and clears the branch marks of what it keeps.
TEST_F(show_rows, cut_keeps_the_first_shown_entries) {
    chain_t c;
    nodeinfo_t *root = c.add(nullptr, "r");
    const std::vector<entry_t> entries = {{'f', "1.c"}, {'f', "2.h"}, {'d', "3"}, {'f', "4.c"}, {'f', "5.h"}};
    struct {
        long limit;
        bool dirs_only;
        const char *pattern;
        const char *kept;   // names of the records left, in order
        long more;
    } cases[] = {
        {-1, false, "", "1.c 2.h 3 4.c 5.h", 0}, {5, false, "", "1.c 2.h 3 4.c 5.h", 0},
        {3, false, "", "1.c 2.h 3", 2},          {0, false, "", "", 5},
        {1, true, "", "1.c 2.h 3 4.c 5.h", 0},          {0, true, "", "", 1},
        {2, false, "*.c", "1.c 2.h 3", 1},       {1, false, "*.h", "1.c 2.h", 2},
        {2, false, "*.h", "1.c 2.h 3", 1},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE("--filelimit=" + std::to_string(k.limit) + (k.dirs_only ? " -d" : "") + " -f '" + k.pattern + "'");
        set(k.dirs_only, k.pattern);
        opt_filelimit = k.limit;
        nodestack_t list = make_list(root, entries);
        std::vector<nodeinfo_t *> v = records(list);
        for (nodeinfo_t *n : v) n->flag |= LAST_BRANCH;
        filter_mark_list(v.data(), static_cast<int>(v.size()));
        EXPECT_EQ(filter_cut(&list), k.more);
        std::string kept;
        int cleared = 0, count = 0;
        for (nodeinfo_t *n = list.link; n; n = n->link, count++) {
            if (!kept.empty()) kept += ' ';
            kept += n->name;
            cleared += !(n->flag & LAST_BRANCH);
        }
        EXPECT_EQ(kept, k.kept);
        EXPECT_EQ(list.count, count);
        EXPECT_EQ(cleared, k.more > 0 ? count : 0);   // a cut list's branch ends at the line that says so
        free_nodeinfo(list.link);
    }
}

}  // namespace
