// Unit tests of sibling ordering and marking: the three comparators,
// find_last_dir, and sort_node's rebuilt chain and LAST_BRANCH /
// NAME_MATCHED marks in the plain, directories-only and pattern modes; and
// the texts of a record's chain with what their building takes from the pools.
#include <gtest/gtest.h>

#include <random>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "capture.h"
#include "chain.h"
#include "node.h"
#include "pattern_list.h"
#include "settings.h"
#include "output.h"
#include "xmalloc.h"

namespace {

struct entry_t {
    const char *name;
    mode_t mode;
    time_t mtime = 0;
    off_t size = 0;
};

nodeinfo_t *make_node(const entry_t &e)
{
    nodeinfo_t *n = reinterpret_cast<nodeinfo_t *>(xcalloc(1, sizeof(nodeinfo_t)));
    n->name = xstrdup(e.name);
    n->sb.st_mode = e.mode;
    n->sb.st_mtim.tv_sec = e.mtime;
    n->sb.st_size = e.size;
    return n;
}

// A directory's list as do_list_tree hands it over, chained in the given order.
struct list_t {
    nodestack_t stack{};
    std::vector<nodeinfo_t *> records;  // in the order given, for identity checks

    explicit list_t(const std::vector<entry_t> &entries)
    {
        for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
            nodeinfo_t *n = make_node(*it);
            n->link = stack.link;
            stack.link = n;
            stack.count++;
        }
        for (nodeinfo_t *n = stack.link; n; n = n->link)
            records.push_back(n);
    }
    ~list_t() { free_nodeinfo(stack.link); }

    // Names along the chain; fails the test when the chain is not the same
    // records, exactly count of them, ending in a null link.
    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        std::vector<nodeinfo_t *> seen;
        for (nodeinfo_t *n = stack.link; n && seen.size() <= records.size(); n = n->link) {
            seen.push_back(n);
            out.push_back(n->name);
        }
        EXPECT_EQ(static_cast<int>(seen.size()), stack.count) << "chain length";
        EXPECT_EQ(static_cast<int>(records.size()), stack.count) << "count changed";
        if (!seen.empty()) {
            EXPECT_EQ(seen.back()->link, nullptr) << "last link";
        }
        for (nodeinfo_t *r : records)
            EXPECT_EQ(std::count(seen.begin(), seen.end(), r), 1) << "record " << r->name;
        return out;
    }

    // Flags along the chain, in chain order.
    std::vector<int> flags() const
    {
        std::vector<int> out;
        for (nodeinfo_t *n = stack.link; n; n = n->link)
            out.push_back(n->flag);
        return out;
    }
};

constexpr int LB = LAST_BRANCH;
constexpr int NM = NAME_MATCHED;

// Run settings are process-wide: every test starts from the defaults and
// leaves the settings as it found them. The pattern list is hidden while a
// test runs, so that patterns one test adds never reach another.
class node_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_revsort = opt_revsort;
        saved_dironly = opt_dironly;
        saved_sort = sort_function;
        saved_fnmatch = opt_fnmatch;
        saved_count = opt_count_fnmatch;
        opt_revsort = 0;
        opt_dironly = 0;
        sort_function = sort_by_name;
        opt_fnmatch = nullptr;
        opt_count_fnmatch = 0;
    }
    void TearDown() override
    {
        xfree(opt_fnmatch);
        opt_fnmatch = saved_fnmatch;
        opt_count_fnmatch = saved_count;
        opt_revsort = saved_revsort;
        opt_dironly = saved_dironly;
        sort_function = saved_sort;
    }

private:
    int saved_revsort = 0, saved_dironly = 0, saved_count = 0;
    sort_function_t saved_sort = nullptr;
    char **saved_fnmatch = nullptr;
};

int sign(int v) { return (v > 0) - (v < 0); }

int compare(sort_function_t f, const entry_t &a, const entry_t &b)
{
    nodeinfo_t *na = make_node(a), *nb = make_node(b);
    int r = sign(f(&na, &nb));
    free_nodeinfo(na);
    free_nodeinfo(nb);
    return r;
}

entry_t file_named(const char *name) { return {name, S_IFREG | 0644, 0, 0}; }
entry_t file_at(time_t t) { return {"f", S_IFREG | 0644, t, 0}; }
entry_t file_sized(off_t s) { return {"f", S_IFREG | 0644, 0, s}; }

const mode_t M_REG = S_IFREG | 0644;
const mode_t M_DIR = S_IFDIR | 0755;
const mode_t M_LNK = S_IFLNK | 0777;

}  // namespace

// ---- Comparators ----

TEST_F(node_test, name_comparator_is_strcmp_order)
{
    struct {
        const char *a, *b;
        int sign;  // without -r
    } cases[] = {
        {"a", "b", -1},
        {"b", "a", 1},
        {"B", "a", -1},            // upper case before lower case
        {"Zeta", "alpha", -1},
        {"abc", "abcd", -1},       // a prefix goes first
        {"z", "\xc3\xa9t\xc3\xa9", -1},  // bytes compare as unsigned
        {"same", "same", 0},
    };
    for (auto &c : cases) {
        opt_revsort = 0;
        EXPECT_EQ(compare(sort_by_name, file_named(c.a), file_named(c.b)), c.sign)
            << c.a << " vs " << c.b;
        opt_revsort = 1;
        EXPECT_EQ(compare(sort_by_name, file_named(c.a), file_named(c.b)), -c.sign)
            << c.a << " vs " << c.b << " with -r";
    }
}

// Keys far apart must not be subtracted into a narrower result.
TEST_F(node_test, mtime_comparator_newest_first)
{
    const time_t huge = INT64_MAX, tiny = INT64_MIN;
    struct {
        time_t a, b;
        int sign;  // without -r: newest first
    } cases[] = {
        {200, 100, -1},
        {100, 200, 1},
        {0, huge, 1},
        {huge, 0, -1},
        {tiny, huge, 1},
        {huge, tiny, -1},
        {-1, 1, 1},
        {(time_t)1 << 32, 0, -1},   // difference truncated to int would be 0
        {0, ((time_t)1 << 32) + 1, 1},
        {12345, 12345, 0},
        {huge, huge, 0},
    };
    for (auto &c : cases) {
        opt_revsort = 0;
        EXPECT_EQ(compare(sort_by_mtime, file_at(c.a), file_at(c.b)), c.sign)
            << c.a << " vs " << c.b;
        opt_revsort = 1;
        EXPECT_EQ(compare(sort_by_mtime, file_at(c.a), file_at(c.b)), -c.sign)
            << c.a << " vs " << c.b << " with -r";
    }
}

TEST_F(node_test, mtime_comparator_ignores_fractions)
{
    nodeinfo_t *a = make_node(file_at(1000)), *b = make_node(file_at(1000));
    a->sb.st_mtim.tv_nsec = 999999999;
    b->sb.st_mtim.tv_nsec = 0;
    EXPECT_EQ(sort_by_mtime(&a, &b), 0);
    EXPECT_EQ(sort_by_mtime(&b, &a), 0);
    free_nodeinfo(a);
    free_nodeinfo(b);
}

TEST_F(node_test, size_comparator_largest_first)
{
    const off_t huge = INT64_MAX;
    struct {
        off_t a, b;
        int sign;  // without -r: largest first
    } cases[] = {
        {10, 5, -1},
        {5, 10, 1},
        {0, huge, 1},
        {huge, 0, -1},
        {(off_t)1 << 32, 0, -1},    // difference truncated to int would be 0
        {1, ((off_t)1 << 40) + 2, 1},
        {(off_t)1 << 31, 1, -1},    // difference would turn negative as an int
        {4096, 4096, 0},
        {0, 0, 0},
    };
    for (auto &c : cases) {
        opt_revsort = 0;
        EXPECT_EQ(compare(sort_by_size, file_sized(c.a), file_sized(c.b)), c.sign)
            << c.a << " vs " << c.b;
        opt_revsort = 1;
        EXPECT_EQ(compare(sort_by_size, file_sized(c.a), file_sized(c.b)), -c.sign)
            << c.a << " vs " << c.b << " with -r";
    }
}

// ---- find_last_dir ----

TEST_F(node_test, find_last_dir)
{
    const mode_t M_FIFO = S_IFIFO | 0644;
    struct {
        std::vector<mode_t> modes;
        int expected;
    } cases[] = {
        {{}, -1},
        {{M_REG}, -1},
        {{M_DIR}, 0},
        {{M_DIR, M_REG, M_LNK}, 0},
        {{M_REG, M_DIR, M_REG, M_DIR, M_LNK}, 3},
        {{M_LNK, M_LNK, M_FIFO}, -1},   // a link never counts, whatever it points to
        {{M_REG, M_REG, M_DIR}, 2},
    };
    for (auto &c : cases) {
        std::vector<nodeinfo_t *> array;
        for (mode_t m : c.modes)
            array.push_back(make_node({"x", m, 0, 0}));
        EXPECT_EQ(find_last_dir(array.data(), static_cast<int>(array.size())), c.expected)
            << "with " << c.modes.size() << " records";
        for (nodeinfo_t *n : array)
            free_nodeinfo(n);
    }
}

// ---- sort_node: order and chain ----

TEST_F(node_test, sort_by_name_rebuilds_chain)
{
    list_t list({{"b", M_REG}, {"B", M_REG}, {"abc", M_DIR}, {"_", M_REG},
                 {"Zeta", M_LNK}, {"a", M_REG}, {"ab", M_REG}});
    sort_node(&list.stack, sort_by_name);
    EXPECT_EQ(list.names(),
              (std::vector<std::string>{"B", "Zeta", "_", "a", "ab", "abc", "b"}));
}

TEST_F(node_test, sort_by_name_reversed)
{
    opt_revsort = 1;
    list_t list({{"b", M_REG}, {"B", M_REG}, {"a", M_REG}, {"ab", M_REG}});
    sort_node(&list.stack, sort_by_name);
    EXPECT_EQ(list.names(), (std::vector<std::string>{"b", "ab", "a", "B"}));
}

// The comparator handed over is the one used, whatever sort_function holds.
TEST_F(node_test, sort_node_uses_given_comparator)
{
    sort_function = sort_by_size;
    list_t list({{"c", M_REG, 0, 1}, {"a", M_REG, 0, 3}, {"b", M_REG, 0, 2}});
    sort_node(&list.stack, sort_by_name);
    EXPECT_EQ(list.names(), (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(node_test, sort_by_mtime_newest_first_and_reversed)
{
    const std::vector<entry_t> entries = {
        {"old", M_REG, 100, 0}, {"new", M_REG, (time_t)1 << 40, 0},
        {"mid", M_DIR, 5000, 0}, {"neg", M_REG, -5, 0}, {"max", M_LNK, INT64_MAX, 0},
        {"zero", M_REG, 0, 0}};
    {
        list_t list(entries);
        sort_node(&list.stack, sort_by_mtime);
        EXPECT_EQ(list.names(), (std::vector<std::string>{"max", "new", "mid", "old",
                                                          "zero", "neg"}));
    }
    opt_revsort = 1;
    {
        list_t list(entries);
        sort_node(&list.stack, sort_by_mtime);
        EXPECT_EQ(list.names(), (std::vector<std::string>{"neg", "zero", "old", "mid",
                                                          "new", "max"}));
    }
}

TEST_F(node_test, sort_by_size_largest_first_and_reversed)
{
    const std::vector<entry_t> entries = {
        {"five", M_REG, 0, 5}, {"max", M_REG, 0, INT64_MAX}, {"empty", M_REG, 0, 0},
        {"big", M_DIR, 0, (off_t)1 << 33}, {"mid", M_REG, 0, (off_t)1 << 31}};
    {
        list_t list(entries);
        sort_node(&list.stack, sort_by_size);
        EXPECT_EQ(list.names(),
                  (std::vector<std::string>{"max", "big", "mid", "five", "empty"}));
    }
    opt_revsort = 1;
    {
        list_t list(entries);
        sort_node(&list.stack, sort_by_size);
        EXPECT_EQ(list.names(),
                  (std::vector<std::string>{"empty", "five", "mid", "big", "max"}));
    }
}

// Equal keys may come in any order, but every record stays in the chain once.
TEST_F(node_test, equal_keys_keep_every_record)
{
    list_t list({{"a", M_REG, 7, 9}, {"b", M_REG, 7, 9}, {"c", M_REG, 7, 9}});
    sort_node(&list.stack, sort_by_mtime);
    EXPECT_EQ(list.names().size(), 3u);
    sort_node(&list.stack, sort_by_size);
    EXPECT_EQ(list.names().size(), 3u);
}

// Runs listed at one time keep the order they have always had: each ordering gives, on
// random lists full of equal keys, the permutation the C library's qsort gives.
TEST_F(node_test, orderings_match_qsort_on_equal_keys)
{
    std::mt19937 rng(7);
    for (sort_function_t f : {sort_by_name, sort_by_mtime, sort_by_size}) {
        for (int rev : {0, 1}) {
            opt_revsort = rev;
            for (int round = 0; round < 20; round++) {
                std::vector<std::string> names;
                std::vector<entry_t> entries;
                int count = 1 + static_cast<int>(rng() % 300);
                for (int i = 0; i < count; i++) names.push_back(std::to_string(rng() % 100000));
                for (int i = 0; i < count; i++)
                    entries.push_back({names[i].c_str(), M_REG, static_cast<time_t>(rng() % 4),
                                       static_cast<off_t>(rng() % 3)});
                list_t list(entries);
                std::vector<nodeinfo_t *> expected = list.records;
                qsort(expected.data(), expected.size(), sizeof(nodeinfo_t *), f);
                sort_node(&list.stack, f);
                std::vector<nodeinfo_t *> got;
                for (nodeinfo_t *n = list.stack.link; n; n = n->link) got.push_back(n);
                EXPECT_EQ(got, expected) << "round " << round << " reversed " << rev;
            }
        }
    }
}

// ---- sort_node: marks ----

TEST_F(node_test, plain_mode_marks_only_the_last)
{
    {
        list_t list({{"only", M_REG}});
        sort_node(&list.stack, sort_by_name);
        EXPECT_EQ(list.flags(), (std::vector<int>{LB}));
    }
    {
        list_t list({{"d", M_DIR}, {"a", M_REG}, {"c", M_DIR}, {"b", M_LNK}});
        sort_node(&list.stack, sort_by_name);
        EXPECT_EQ(list.names(), (std::vector<std::string>{"a", "b", "c", "d"}));
        EXPECT_EQ(list.flags(), (std::vector<int>{0, 0, 0, LB}));
    }
}

TEST_F(node_test, dironly_marks_from_last_directory)
{
    opt_dironly = 1;
    {
        // After ordering the last directory is at index 2 of 5.
        list_t list({{"e", M_REG}, {"c", M_DIR}, {"a", M_DIR}, {"d", M_LNK}, {"b", M_REG}});
        sort_node(&list.stack, sort_by_name);
        EXPECT_EQ(list.names(), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
        EXPECT_EQ(list.flags(), (std::vector<int>{0, 0, LB, LB, LB}));
    }
    {
        list_t list({{"x", M_REG}, {"y", M_LNK}, {"z", M_REG}});
        sort_node(&list.stack, sort_by_name);
        EXPECT_EQ(list.flags(), (std::vector<int>{0, 0, 0}));
    }
}

// Patterns stay valid for the run, as add_fnmatch requires.
static char pat_c[] = "*.c";
static char pat_e[] = "e*";
static char pat_all[] = "*";
static char pat_empty[] = "";

TEST_F(node_test, patterns_mark_from_last_match_after_last_directory)
{
    add_fnmatch(pat_c);
    list_t list({{"e.txt", M_REG}, {"a.c", M_REG}, {"d.c", M_REG}, {"b", M_DIR}, {"c.txt", M_REG}});
    sort_node(&list.stack, sort_by_name);
    EXPECT_EQ(list.names(),
              (std::vector<std::string>{"a.c", "b", "c.txt", "d.c", "e.txt"}));
    EXPECT_EQ(list.flags(), (std::vector<int>{NM, 0, 0, NM | LB, LB}));
}

TEST_F(node_test, patterns_mark_from_last_directory_after_last_match)
{
    add_fnmatch(pat_c);
    list_t list({{"x", M_REG}, {"lib", M_DIR}, {"a.c", M_REG}});
    sort_node(&list.stack, sort_by_name);
    EXPECT_EQ(list.names(), (std::vector<std::string>{"a.c", "lib", "x"}));
    EXPECT_EQ(list.flags(), (std::vector<int>{NM, LB, LB}));
}

TEST_F(node_test, patterns_without_match_or_directory_mark_nothing)
{
    add_fnmatch(pat_c);
    list_t list({{"y", M_REG}, {"x.cc", M_REG}, {"z.c.txt", M_LNK}});
    sort_node(&list.stack, sort_by_name);
    EXPECT_EQ(list.flags(), (std::vector<int>{0, 0, 0}));
}

// A name that several patterns match carries the mark once.
TEST_F(node_test, several_matching_patterns_mark_once)
{
    add_fnmatch(pat_c);
    add_fnmatch(pat_empty);  // ignored
    add_fnmatch(pat_e);
    add_fnmatch(pat_c);      // a pattern given twice
    ASSERT_EQ(opt_count_fnmatch, 3);
    list_t list({{"f", M_REG}, {"e.c", M_REG}, {"a", M_REG}});
    sort_node(&list.stack, sort_by_name);
    EXPECT_EQ(list.names(), (std::vector<std::string>{"a", "e.c", "f"}));
    EXPECT_EQ(list.flags(), (std::vector<int>{0, NM | LB, LB}));
}

TEST_F(node_test, matching_directory_is_marked)
{
    add_fnmatch(pat_c);
    list_t list({{"zz", M_REG}, {"src.c", M_DIR}, {"a.txt", M_REG}, {"link.c", M_LNK}});
    sort_node(&list.stack, sort_by_name);
    EXPECT_EQ(list.names(), (std::vector<std::string>{"a.txt", "link.c", "src.c", "zz"}));
    EXPECT_EQ(list.flags(), (std::vector<int>{0, NM, NM | LB, LB}));
}

// The directories-only mode tries no pattern, even when patterns are given.
TEST_F(node_test, dironly_ignores_patterns)
{
    add_fnmatch(pat_all);
    opt_dironly = 1;
    list_t list({{"a", M_DIR}, {"b", M_REG}, {"c", M_REG}});
    sort_node(&list.stack, sort_by_name);
    EXPECT_EQ(list.flags(), (std::vector<int>{LB, LB, LB}));
}

// Marks follow the new order, not the order in which the list came.
TEST_F(node_test, patterns_with_time_order)
{
    add_fnmatch(pat_c);
    list_t list({{"a.c", M_REG, 300, 0}, {"b", M_DIR, 200, 0}, {"c.c", M_REG, 100, 0},
                 {"d", M_REG, 50, 0}});
    opt_revsort = 1;
    sort_node(&list.stack, sort_by_mtime);
    EXPECT_EQ(list.names(), (std::vector<std::string>{"d", "c.c", "b", "a.c"}));
    EXPECT_EQ(list.flags(), (std::vector<int>{0, NM, 0, NM | LB}));
}

// ---- Chain texts and their pool accounting ----

// The blocks one level at a time, from the root's copy (or from an empty start for
// links): the text of the level above + separator + name + terminator. Returns the text.
std::string replay_chain_text(nodeinfo_t *r, int mode)
{
    std::vector<nodeinfo_t *> up;
    for (nodeinfo_t *n = r; n; n = n->parent) up.insert(up.begin(), n);
    std::string text = mode == 'H' ? "" : up[0]->name;
    char *p = xmalloc(mode == 0 ? static_cast<int>(text.size()) + 1 : 1);
    if (mode == 'h') {
        char *next = xmalloc(static_cast<int>(text.size()) + 2);
        xfree(p);
        p = next;
    }
    for (size_t i = 1; i < up.size(); i++) {
        std::string name = up[i]->name;
        char *next = xmalloc(static_cast<int>(text.size() + name.size()) + 2);
        xfree(p);
        p = next;
        text += (text.empty() || text == "/" ? "" : "/") + name;
    }
    xfree(p);
    return text;
}

// Random chains below roots of every form and of lengths on each side of the class
// edges, with names of 1 to 255 bytes, so that paths cross every class and the path
// buffer's limit and end above the pools. For each record from the root down, and
// its leaf again, in the three modes in a random order, one child of this process
// makes the texts; another child of the same state replays them level by level.
// Texts and pool reports must be the same.
TEST(chain_text, texts_and_pool_counts_match_a_level_by_level_replay)
{
    const char *roots[] = {"/", ".", "src/", "a"};
    const int edges[] = {14, 15, 16, 17, 46, 47, 48, 110, 111, 112, 1006, 1007};
    std::mt19937 rng(7);
    for (int round = 0; round < 60; round++) {
        chain_t c;
        std::string root = round % 3 ? roots[round % 4] : std::string(edges[rng() % 12], 'r');
        nodeinfo_t *leaf = c.add(nullptr, root);
        std::vector<nodeinfo_t *> records = {leaf};
        for (int depth = 1 + static_cast<int>(rng() % 30); depth > 0; depth--) {
            size_t len = rng() % 3 == 0 ? 1 + rng() % 255 : 1 + rng() % 12;
            leaf = c.add(leaf, std::string(len, static_cast<char>('a' + rng() % 26)));
            records.push_back(leaf);
        }
        records.push_back(leaf);
        std::vector<std::vector<int>> modes;
        for (size_t i = 0; i < records.size(); i++) {
            modes.push_back({0, 'h', 'H'});
            std::shuffle(modes.back().begin(), modes.back().end(), rng);
        }
        SCOPED_TRACE("round " + std::to_string(round));
        auto made = [&] {
            for (size_t i = 0; i < records.size(); i++) {
                for (int mode : modes[i]) {
                    char *t = make_chain_text(records[i], mode);
                    out_str(t);
                    out("\n");
                    xfree(t);
                }
            }
            xmalloc_information();
        };
        auto replayed = [&] {
            for (size_t i = 0; i < records.size(); i++) {
                for (int mode : modes[i]) {
                    out_str(replay_chain_text(records[i], mode).c_str());
                    out("\n");
                }
            }
            xmalloc_information();
        };
        std::string expected = stdout_of_child(replayed);
        ASSERT_NE(expected.find("request size"), std::string::npos) << expected;
        EXPECT_EQ(stdout_of_child(made), expected);
    }
}
