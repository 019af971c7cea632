// Unit tests of the orderings: the ranks a directory's reader finds (sorted runs
// per chunk, merged; names by a 16-byte prefix first) put every entry exactly where
// the printer's own sort puts its record, in every order, directories first or
// not, on random directories full of ties, shared 8- and 16-byte prefixes, short
// names and bytes over 0x7F; and ties fall the same way in the printer's sort, the
// readers' ranks and the lists of subdirectories that become jobs.
#include "order.h"
#include "walk_rank.h"
#include "xmalloc.h"
#include "settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <random>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

struct entry_t {
    std::string name;
    long long mtime, size;
    bool ok;   // its status could be taken: only those get a record and a rank
    bool dir = false;
};

mode_t mode_of(const entry_t &d) { return d.dir ? S_IFDIR | 0755 : S_IFREG | 0644; }

// Random distinct names: short ones, ones that share their first 8 or 16 bytes, bytes over 0x7F.
std::vector<entry_t> random_dir(std::mt19937 &rng, int count) {
    static const char *const stems[] = {"", "a", "B", "abcdefgh", "abcdefg", "abcdefghij", "\xc3\xa9t\xc3\xa9",
                                        "\xff\x80", "z", "12345678", "x.c", "v1.02", "a~", "0", ".h", "x.tar.gz",
                                        "abcdefghijklmnop", "abcdefghijklmno", "abcdefghijklmnopq", "handler_0000000\xe9"};
    std::set<std::string> seen;
    std::vector<entry_t> dir;
    while (static_cast<int>(dir.size()) < count) {
        std::string name = stems[rng() % std::size(stems)];
        for (int k = static_cast<int>(rng() % (count > 20000 ? 7 : 4)); k > 0; k--) name += static_cast<char>("aZ_\x7f\x80\xe9\xfe" "0~9."[rng() % 11]);
        if (name.empty() || !seen.insert(name).second) continue;
        dir.push_back({name, 1700000000 + static_cast<long long>(rng() % 3), static_cast<long long>(rng() % 4) * 512,
                       rng() % 16 != 0, rng() % 3 == 0});
    }
    return dir;
}

// The ranks a reader finds for dir, read in chunks of chunk_entries, in ranges
// of range_entries that rankings of their own collect, appended in order as the
// ranges of a large directory are.
std::vector<int> reader_ranks(const std::vector<entry_t> &dir, size_t chunk_entries, size_t range_entries = SIZE_MAX) {
    walk::ranking_t r{}, range{};
    std::vector<walk::chunk_t *> chunks;
    for (size_t start = 0; start < dir.size(); start += chunk_entries) {
        if (start > range_entries && start % range_entries == 0) walk::ranking_append(&r, &range);   // a range ended
        void *mem = malloc(sizeof(walk::chunk_t) + walk::CHUNK_LAST);
        auto *c = new (mem) walk::chunk_t{};
        c->size = walk::CHUNK_LAST;
        for (size_t i = start; i < dir.size() && i < start + chunk_entries; i++) {
            auto *e = reinterpret_cast<walk::packed_entry_t *>(c->data + c->used);
            *e = {};   // DT_UNKNOWN: a status of its own
            e->namelen = static_cast<uint16_t>(dir[i].name.size());
            memcpy(walk::entry_text(e), dir[i].name.c_str(), dir[i].name.size() + 1);
            e->linklen = -1;
            e->ok = dir[i].ok;
            struct stat *sb = walk::entry_status(e);
            memset(sb, 0, sizeof *sb);
            sb->st_mtim.tv_sec = dir[i].mtime;
            sb->st_size = dir[i].size;
            sb->st_mode = mode_of(dir[i]);
            c->used += walk::entry_size(e);
        }
        walk::collect_keys(c, start < range_entries ? &r : &range);
        chunks.push_back(c);
    }
    if (dir.size() > range_entries) walk::ranking_append(&r, &range);
    int count = 0;
    int *ranks = walk::finish_ranking(&r, true, &count);
    std::vector<int> out(ranks, ranks + count);
    free(ranks);
    for (walk::chunk_t *c : chunks) free(c);
    return out;
}

// The read index of each entry in the order the printer's sort gives its records,
// which it holds newest read first.
std::vector<int> printer_order(const std::vector<entry_t> &dir, sort_function_t func) {
    nodestack_t stack{};
    std::vector<nodeinfo_t *> made;
    for (const auto &d : dir) {
        if (!d.ok) continue;
        auto *n = reinterpret_cast<nodeinfo_t *>(xcalloc(1, sizeof(nodeinfo_t)));
        n->name = xstrdup(d.name.c_str());
        n->sb.st_mtim.tv_sec = d.mtime;
        n->sb.st_size = d.size;
        n->sb.st_mode = mode_of(d);
        n->link = stack.link;
        stack.link = n;
        stack.count++;
        made.push_back(n);
    }
    if (stack.count > 0) sort_node(&stack, func);
    std::unordered_map<const nodeinfo_t *, int> read_index;
    for (size_t i = 0, k = 0; i < dir.size(); i++)
        if (dir[i].ok) read_index[made[k++]] = static_cast<int>(i);
    std::vector<int> order;
    for (nodeinfo_t *n = stack.link; n; n = n->link) order.push_back(read_index.at(n));
    free_nodeinfo(stack.link);
    return order;
}

TEST(order, readers_rank_every_entry_where_the_printer_sorts_it) {
    std::mt19937 rng(20261230);
    const struct {
        const char *what;
        sort_function_t within;
    } orders[] = {{"name", sort_by_name}, {"time", sort_by_mtime}, {"size", sort_by_size}, {"version", sort_by_version}};
    for (int round = 0; round < 40; round++) {
        // Now and then a directory whose merge threads share, read in ranges.
        const bool large = round % 10 == 9;
        const long threads = round == 39 ? 8 : large ? 2 << (round / 10 % 2) : 1;
        const int size = round == 39 ? 70000 : large ? 20000 : 1 + static_cast<int>(rng() % 300);
        const std::vector<entry_t> dir = random_dir(rng, size);
        for (const auto &o : orders) {
            for (int variant = 0; variant < 4; variant++) {
                const bool reverse = variant & 1, grouped = variant & 2;
                SCOPED_TRACE(std::string(o.what) + (reverse ? " reversed" : "") + (grouped ? " dirs first" : "") +
                             ", round " + std::to_string(round));
                opt_revsort = reverse;
                const sort_function_t func = grouped ? order_dirs_first(o.within) : o.within;
                walk::rank_setup(order_of(func), threads);
                const size_t chunk = 1 + rng() % 64;
                std::vector<int> ranks = reader_ranks(dir, chunk, chunk * (1 + rng() % 400));
                std::vector<int> order = printer_order(dir, func);
                ASSERT_EQ(ranks.size(), dir.size());
                for (size_t place = 0; place < order.size(); place++)
                    EXPECT_EQ(ranks[order[place]], static_cast<int>(place)) << "entry " << order[place];
                for (size_t i = 0; i < dir.size(); i++)
                    if (!dir[i].ok) {
                        EXPECT_EQ(ranks[i], -1) << "entry without status " << i;
                    }
            }
        }
    }
    opt_revsort = 0;
}

// The read index of each entry in the order that a reader gives the records it
// meets in read order (its subdirectories, which become jobs).
std::vector<int> read_list_order(const std::vector<entry_t> &dir, sort_function_t func) {
    std::vector<nodeinfo_t> recs(dir.size());
    std::vector<nodeinfo_t *> list;
    for (size_t i = 0; i < dir.size(); i++) {
        recs[i].name = const_cast<char *>(dir[i].name.c_str());
        recs[i].sb.st_mtim.tv_sec = dir[i].mtime;
        recs[i].sb.st_size = dir[i].size;
        recs[i].sb.st_mode = mode_of(dir[i]);
        list.push_back(&recs[i]);
    }
    order_records_read(list.data(), static_cast<int>(list.size()), func);
    std::vector<int> order;
    for (const nodeinfo_t *n : list) order.push_back(static_cast<int>(n - recs.data()));
    return order;
}

// Ties: of two entries with equal keys the one read later comes first, in the
// printer's sort, in the readers' ranks and in a reader's list of subdirectories
// alike (a list in another order sent the printer's search for each child's job
// through every other child).
TEST(order, ties_fall_the_same_way_on_every_path) {
    // Read in this order: a and c directories, c the newest; every size equal.
    const std::vector<entry_t> dir = {{"a", 1, 0, true, true}, {"b", 1, 0, true, false},
                                      {"c", 2, 0, true, true}, {"d", 1, 0, true, false}};
    const struct {
        const char *what;
        sort_function_t within;
        bool reverse, grouped;
        std::vector<int> expected;   // read indices
    } cases[] = {
        {"-t", sort_by_mtime, false, false, {2, 3, 1, 0}},
        {"-t -r", sort_by_mtime, true, false, {3, 1, 0, 2}},
        {"-z", sort_by_size, false, false, {3, 2, 1, 0}},
        {"-z -r", sort_by_size, true, false, {3, 2, 1, 0}},
        {"--dirs-first -t", sort_by_mtime, false, true, {2, 0, 3, 1}},
        {"--dirs-first -t -r", sort_by_mtime, true, true, {0, 2, 3, 1}},
        {"--dirs-first -z", sort_by_size, false, true, {2, 0, 3, 1}},
        {"--sort=none", sort_by_none, false, false, {0, 1, 2, 3}},
        {"--sort=none -r", sort_by_none, true, false, {3, 2, 1, 0}},
        {"--dirs-first --sort=none", sort_by_none, false, true, {0, 2, 1, 3}},
        {"--dirs-first --sort=none -r", sort_by_none, true, true, {2, 0, 3, 1}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        opt_revsort = c.reverse;
        const sort_function_t func = c.grouped ? order_dirs_first(c.within) : c.within;
        EXPECT_EQ(printer_order(dir, func), c.expected);
        EXPECT_EQ(read_list_order(dir, func), c.expected);
        walk::rank_setup(order_of(func));
        const std::vector<int> ranks = reader_ranks(dir, 3);
        if (c.within == sort_by_none) {
            EXPECT_TRUE(ranks.empty()) << "read order is not ranked";
            continue;
        }
        std::vector<int> ranked(ranks.size());
        for (size_t i = 0; i < ranks.size(); i++) ranked[ranks[i]] = static_cast<int>(i);
        EXPECT_EQ(ranked, c.expected);
    }
    opt_revsort = 0;
}

// A comparator outside the table: the readers leave its order to the printer.
TEST(order, an_order_of_its_own_is_not_ranked) {
    EXPECT_EQ(order_of(sort_by_size).key, ORDER_SIZE);
    EXPECT_EQ(order_of([](const void *, const void *) { return 0; }).key, ORDER_OTHER);
    walk::rank_setup({ORDER_OTHER, false});
    std::mt19937 rng(7);
    EXPECT_TRUE(reader_ranks(random_dir(rng, 20), 8).empty());
}

// --sort=none: nothing to rank, and the printer lists the entries as they were read,
// or the other way round under -r.
TEST(order, read_order_is_kept_and_not_ranked) {
    EXPECT_EQ(order_of(sort_by_none).key, ORDER_NONE);
    walk::rank_setup(order_of(sort_by_none));
    std::mt19937 rng(11);
    const std::vector<entry_t> dir = random_dir(rng, 50);
    EXPECT_TRUE(reader_ranks(dir, 8).empty());
    order_read_kept = true;
    for (int reverse : {0, 1}) {
        opt_revsort = reverse;
        std::vector<int> expected;
        for (size_t i = 0; i < dir.size(); i++)
            if (dir[i].ok) expected.push_back(static_cast<int>(i));
        if (reverse) std::reverse(expected.begin(), expected.end());
        EXPECT_EQ(printer_order(dir, sort_by_none), expected) << "reverse " << reverse;
    }
    order_read_kept = false;
    opt_revsort = 0;
}

// Names in the order ls -v lists them (GNU coreutils 9.1, C locale).
TEST(order, versions_compare_as_ls_orders_them) {
    const char *const names[] = {
        ".~1", ".a", ".a1", ".tar.gz", ".z", "~", "~1", "0", "00", "1", "9", "10", "a~", "a", "a.b",
        "a001", "a01", "a1", "a1.tar.gz", "a1b", "a2", "a2.tar.gz", "a10", "a10.tar.gz", "abc", "a b",
        "a-b", "a_b", "foo-1.02", "foo-1.2", "foo-1.2.3", "foo-1.10", "lib.so", "lib.so.1", "lib.so.2",
        "lib.so.10", "v1.0~rc1", "v1.0", "v1.0rc1", "v1.0-rc1", "x~.tar.gz", "x.tar.gz~", "z", "\xc3\xa9", "\xff",
    };
    for (size_t i = 0; i < std::size(names); i++) {
        EXPECT_EQ(order_versions(names[i], names[i]), 0) << names[i];
        for (size_t k = i + 1; k < std::size(names); k++) {
            EXPECT_EQ(order_versions(names[i], names[k]), -1) << names[i] << " before " << names[k];
            EXPECT_EQ(order_versions(names[k], names[i]), 1) << names[k] << " after " << names[i];
        }
    }
}

}  // namespace
