// Ranking of a directory's entries by its reader. See walk_rank.h.
#include "walk_rank.h"

#include "grow.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <pthread.h>

namespace walk {

static int rank_mode;                   // order_key of the run, set before any worker starts
static bool rank_reverse;
static bool rank_grouped;               // --dirs-first: directories rank ahead of every other type
static int rank_threads = 1;            // threads a large merge may use

constexpr int SPLIT_KEYS = 8192;        // keys a thread of a merge takes at least
constexpr int MAX_PARTS = 8;            // threads of one merge at most
constexpr int SAMPLES = 4 * MAX_PARTS;  // keys of each run that choose where the parts split
constexpr size_t MERGE_STACK = 64 * 1024;

void rank_setup(order_t order, long cpus) {
    rank_mode = order.key == ORDER_NONE ? ORDER_OTHER : order.key;   // read order: nothing to rank
    rank_reverse = order.reverse;
    rank_grouped = order.dirs_first;
    rank_threads = cpus < 1 ? 1 : cpus > MAX_PARTS ? MAX_PARTS : static_cast<int>(cpus);
}

constexpr size_t PREFIX = 16;       // bytes of a name held in its key

struct sort_key_t {
    uint64_t prefix[2];             // ORDER_NAME: the name's first 16 bytes, big-endian, NUL-padded
    union {
        const char *name;           // ORDER_NAME, ORDER_VERSION: the name, in the key arena
        long long value;            // ORDER_MTIME, ORDER_SIZE: the compared number
    };
    int index;                      // place of the entry in read order
    bool short_name;                // ORDER_NAME: the prefix holds the whole name (never for ORDER_VERSION)
    bool group_first;               // --dirs-first: the entry is a directory
};

// Whether a comes before b in the printer's order (order.h), a's read index being
// its index plus base_a: the read order breaks ties as the printer's stable sort
// does, so the order is total (any sort, or a merge of sorted runs, gives it).
// Names compare by their first 16 bytes at once, which is how their bytes compare.
static inline bool key_before_at(const sort_key_t &a, int base_a, const sort_key_t &b, int base_b) {
    if (rank_grouped && a.group_first != b.group_first) return a.group_first;
    if (rank_mode == ORDER_NAME && a.prefix[0] != b.prefix[0])   // the usual case, as a flag the merge selects by
        return (a.prefix[0] < b.prefix[0]) != rank_reverse;
    int c;
    if (rank_mode == ORDER_VERSION)
        c = order_versions(a.name, b.name);
    else if (rank_mode == ORDER_NAME)   // the first 8 bytes are equal
        c = a.prefix[1] != b.prefix[1] ? (a.prefix[1] < b.prefix[1] ? -1 : 1)
            : a.short_name               ? 0
                                         : order_names(a.name + PREFIX, b.name + PREFIX);
    else
        c = order_numbers(a.value, b.value);
    c = order_directed(rank_reverse, c);
    return c != 0 ? c < 0 : order_tie_first(a.index + base_a, b.index + base_b);
}

static inline bool key_before(const sort_key_t &a, const sort_key_t &b) { return key_before_at(a, 0, b, 0); }

// The 8 bytes of a name from at on, big-endian, NUL-padded past its end.
static uint64_t name_prefix(const char *name, size_t len, size_t at) {
    unsigned char b[8] = {};
    if (len > at) memcpy(b, name + at, len - at < 8 ? len - at : 8);
    uint64_t v = 0;
    for (unsigned char x : b) v = v << 8 | x;
    return v;
}

struct name_block_t {
    name_block_t *next;
    size_t used;
    char text[60 * 1024];
};

static const char *keep_name(ranking_t *r, const char *name, size_t len) {
    if (!r->names || r->names->used + len + 1 > sizeof r->names->text) {
        if (len + 1 > sizeof r->names->text) return nullptr;
        auto *b = static_cast<name_block_t *>(malloc(sizeof(name_block_t)));
        if (!b) return nullptr;
        b->next = r->names;
        b->used = 0;
        r->names = b;
    }
    char *t = r->names->text + r->names->used;
    memcpy(t, name, len + 1);
    r->names->used += len + 1;
    return t;
}

void collect_keys(const chunk_t *c, ranking_t *r) {
    if (rank_mode == ORDER_OTHER || r->failed) return;
    if (!grow_array(r->runs, r->runs_cap, r->nruns + 1)) {
        r->failed = true;
        return;
    }
    int start = r->count;
    for (size_t pos = 0; pos < c->used && !r->failed;) {
        auto *e = reinterpret_cast<const packed_entry_t *>(c->data + pos);
        pos += entry_size(e);
        int index = r->entries++;
        if (!e->ok) continue;
        if (!grow_array(r->keys, r->cap, r->count + 1)) {
            r->failed = true;
            break;
        }
        sort_key_t &k = r->keys[r->count++];
        k.index = index;
        k.group_first = order_group_first_mode(entry_mode(e));
        if (rank_mode == ORDER_NAME || rank_mode == ORDER_VERSION) {
            const char *name = entry_text(e);
            k.prefix[0] = name_prefix(name, e->namelen, 0);
            k.prefix[1] = name_prefix(name, e->namelen, 8);
            k.short_name = rank_mode == ORDER_NAME && e->namelen < PREFIX;   // a version compares the whole name
            k.name = k.short_name ? nullptr : keep_name(r, name, e->namelen);
            if (!k.short_name && !k.name) r->failed = true;   // no ranks: the run is never sorted
        } else {
            k.value = order_number(static_cast<order_key>(rank_mode), *entry_status(e));   // a run by time or size takes every status
        }
    }
    if (r->failed) return;
    std::sort(r->keys + start, r->keys + r->count, [](const sort_key_t &a, const sort_key_t &b) { return key_before(a, b); });   // inlined, not called
    r->runs[r->nruns++] = start;
}

// A sorted run's keys, whose read indices start at base.
struct run_t {
    const sort_key_t *next, *stop;  // the keys left, next < stop
    int base;
};

// Merges the runs, writing first + i to the rank of the i-th key it comes to;
// false when memory is refused. A tree of losers picks each next key with one
// comparison per level, half the comparisons of a heap.
static bool merge_part(run_t *run, int k, int *ranks, int first) {
    int *loser = static_cast<int *>(malloc(3 * static_cast<size_t>(k) * sizeof(int)));
    if (!loser) return false;
    int *winner = loser + k;   // [1 .. 2k): scratch while the tree is built; loser[0] is the winner
    auto before = [&](int x, int y) {   // whether run x's next key comes first; a spent run comes last
        if (run[x].next == run[x].stop) return false;
        if (run[y].next == run[y].stop) return true;
        return key_before_at(*run[x].next, run[x].base, *run[y].next, run[y].base);
    };
    // Run i is the leaf k + i of a tree whose node n has the children 2n and
    // 2n + 1; each inner node keeps the loser of the two winners below it.
    for (int i = 0; i < k; i++) winner[k + i] = i;
    for (int node = k - 1; node >= 1; node--) {
        int x = winner[2 * node], y = winner[2 * node + 1];
        bool x_first = !before(y, x);
        winner[node] = x_first ? x : y;
        loser[node] = x_first ? y : x;
    }
    loser[0] = k > 1 ? winner[1] : 0;
    for (int i = first;; i++) {
        int w = loser[0];
        if (run[w].next == run[w].stop) break;   // every run is spent
        ranks[run[w].next->index + run[w].base] = i;
        run[w].next++;
        if (run[w].stop - run[w].next > 4) __builtin_prefetch(run[w].next + 4);   // a run's keys lie far apart
        for (int node = (k + w) / 2; node >= 1; node /= 2) {   // selects, not branches: the outcome is a coin toss
            int l = loser[node];
            bool swap = before(l, w);
            loser[node] = swap ? w : l;
            w = swap ? l : w;
        }
        loser[0] = w;
    }
    free(loser);
    return true;
}

struct part_t {
    run_t *run;     // the part of each run that it merges
    int k;
    int *ranks;
    int first;      // the place of its first key
    pthread_t thread;
    bool started, ok;
};

static void *merge_part_thread(void *arg) {
    auto *p = static_cast<part_t *>(arg);
    p->ok = merge_part(p->run, p->k, p->ranks, p->first);
    return nullptr;
}

// The keys that split the merge into n parts of about equal size, in order: the
// quantiles of keys taken evenly from every run (each run is a sample of the whole,
// a chunk's worth of a directory read in an order unrelated to the sort).
static bool choose_splits(const run_t *runs, int k, int n, run_t *split) {
    run_t *sample = static_cast<run_t *>(malloc(static_cast<size_t>(k) * SAMPLES * sizeof(run_t)));
    if (!sample) return false;
    int m = 0;
    for (int r = 0; r < k; r++) {
        long len = runs[r].stop - runs[r].next;
        for (int t = 0; t < SAMPLES && t < len; t++) sample[m++] = run_t{runs[r].next + len * t / SAMPLES, nullptr, runs[r].base};
    }
    std::sort(sample, sample + m, [](const run_t &a, const run_t &b) { return key_before_at(*a.next, a.base, *b.next, b.base); });
    for (int j = 1; j < n; j++) split[j] = sample[static_cast<long>(m) * j / n];
    free(sample);
    return true;
}

// Writes the place of each key in the merge of the sorted runs to ranks; false
// when memory is refused. A large merge is the last step before the printer can
// list the directory, so it is cut where chosen keys fall in each run, and threads
// of its own merge all parts but the first meanwhile (they write the ranks of
// different keys).
static bool merge_runs(const run_t *runs, int k, long total, int *ranks) {
    long want = total / SPLIT_KEYS;
    int n = want < 1 ? 1 : want > rank_threads ? rank_threads : static_cast<int>(want);
    size_t cells = static_cast<size_t>(n) * k;
    run_t *split = static_cast<run_t *>(malloc(n * sizeof(run_t) + cells * sizeof(run_t) + n * sizeof(part_t)));
    if (!split) return false;
    run_t *cut = split + n;   // part j's piece of run r: cut[j * k + r]
    auto *part = reinterpret_cast<part_t *>(cut + cells);
    if (n > 1 && !choose_splits(runs, k, n, split)) {
        free(split);
        return false;
    }
    for (int r = 0; r < k; r++) {
        const sort_key_t *from = runs[r].next;
        for (int j = 0; j < n; j++) {
            const sort_key_t *to = runs[r].stop;
            if (j + 1 < n) {   // the keys of the run before part j + 1's first
                const run_t &s = split[j + 1];
                to = std::partition_point(from, runs[r].stop, [&](const sort_key_t &x) {
                    return key_before_at(x, runs[r].base, *s.next, s.base);
                });
            }
            cut[j * k + r] = {from, to, runs[r].base};
            from = to;
        }
    }
    int first = 0;
    for (int j = 0; j < n; j++) {
        part[j] = {cut + static_cast<size_t>(j) * k, k, ranks, first, {}, false, false};
        for (int r = 0; r < k; r++) first += static_cast<int>(part[j].run[r].stop - part[j].run[r].next);
    }
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, MERGE_STACK);
    for (int j = 1; j < n; j++) part[j].started = pthread_create(&part[j].thread, &attr, merge_part_thread, &part[j]) == 0;
    pthread_attr_destroy(&attr);
    bool ok = merge_part(part[0].run, k, ranks, 0);
    for (int j = 1; j < n; j++) {
        if (part[j].started) pthread_join(part[j].thread, nullptr);
        else if (ok) merge_part_thread(&part[j]);   // no thread: this one does it
        ok = ok && part[j].ok;
    }
    free(split);
    return ok;
}

// Moves from, its parts after it, to the end of into's parts.
void ranking_append(ranking_t *into, ranking_t *from) {
    if (rank_mode == ORDER_OTHER) return;   // nothing was collected
    ranking_t *node = into->failed || from->failed ? nullptr : static_cast<ranking_t *>(malloc(sizeof(ranking_t)));
    if (node) {
        *node = *from;
        node->parts = node->last_part = nullptr;
        node->base = into->entries;
        *(into->last_part ? &into->last_part->parts : &into->parts) = node;
        into->last_part = node;
        for (ranking_t *p = from->parts; p; p = p->parts) p->base += into->entries;
        if (from->parts) {
            node->parts = from->parts;
            into->last_part = from->last_part;
        }
        into->entries += from->entries;
        *from = ranking_t{};
        return;
    }
    into->failed = true;
    into->entries += from->entries;
    int none;
    finish_ranking(from, false, &none);
}

// The sorted runs of a ranking and of its parts, or null without memory.
static run_t *runs_of(const ranking_t *r, int *k, long *total) {
    int n = 0;
    for (const ranking_t *p = r; p; p = p->parts) n += p->nruns;
    run_t *runs = static_cast<run_t *>(malloc((n > 0 ? n : 1) * sizeof(run_t)));
    if (!runs) return nullptr;
    *k = 0;
    *total = 0;
    for (const ranking_t *p = r; p; p = p->parts) {
        for (int i = 0; i < p->nruns; i++) {
            int start = p->runs[i], end = i + 1 < p->nruns ? p->runs[i + 1] : p->count;
            if (start < end) runs[(*k)++] = {p->keys + start, p->keys + end, p == r ? 0 : p->base};
        }
        *total += p->count;
    }
    return runs;
}

static bool rank_all(const ranking_t *r, int *ranks) {
    int k;
    long total;
    run_t *runs = runs_of(r, &k, &total);
    if (!runs) return false;
    bool ok = true;
    if (k == 1) {   // one chunk, as most directories: the run is the order
        for (const sort_key_t *key = runs[0].next; key < runs[0].stop; key++) ranks[key->index + runs[0].base] = static_cast<int>(key - runs[0].next);
    } else if (k > 1) {
        ok = merge_runs(runs, k, total, ranks);
    }
    free(runs);
    return ok;
}

static void free_keys(ranking_t *r) {
    free(r->keys);
    free(r->runs);
    for (name_block_t *b = r->names, *n; b; b = n) {
        n = b->next;
        free(b);
    }
}

int *finish_ranking(ranking_t *r, bool wanted, int *count) {
    int *ranks = nullptr;
    bool failed = r->failed;
    for (const ranking_t *p = r->parts; p; p = p->parts) failed = failed || p->failed;
    if (wanted && rank_mode != ORDER_OTHER && !failed && r->entries > 0)
        ranks = static_cast<int *>(malloc(r->entries * sizeof(int)));
    if (ranks) {
        for (int i = 0; i < r->entries; i++) ranks[i] = -1;
        if (rank_all(r, ranks)) {
            *count = r->entries;
        } else {
            free(ranks);
            ranks = nullptr;
        }
    }
    for (ranking_t *p = r->parts, *n; p; p = n) {
        n = p->parts;
        free_keys(p);
        free(p);
    }
    free_keys(r);
    *r = ranking_t{};
    return ranks;
}

}  // namespace walk
