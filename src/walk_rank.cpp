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
static bool rank_split;                 // large merges may take a second processor

constexpr int SPLIT_KEYS = 16384;       // keys from which a merge is split between two threads
constexpr size_t MERGE_STACK = 64 * 1024;

void rank_setup(order_t order, bool split) {
    rank_mode = order.key == ORDER_NONE ? ORDER_OTHER : order.key;   // read order: nothing to rank
    rank_reverse = order.reverse;
    rank_split = split;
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
};

// Whether a comes before b in the printer's order (order.h): the read order breaks
// ties as the printer's stable sort does, so the order is total (any sort, or a
// merge of sorted runs, gives it). Names compare by their first 16 bytes at once,
// which is how their bytes compare.
static inline bool key_before(const sort_key_t &a, const sort_key_t &b) {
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
    return c != 0 ? c < 0 : order_tie_first(a.index, b.index);
}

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

// One end of the merge of the sorted runs: from the first key on or, backward,
// from the last one back, writes the places of the first take keys it comes to;
// false when memory is refused. A tree of losers picks each next key with one
// comparison per level, half the comparisons of a heap.
static bool merge_from(const ranking_t *r, int *ranks, bool backward, int take) {
    int k = r->nruns;
    int *next = static_cast<int *>(malloc(5 * static_cast<size_t>(k) * sizeof(int)));
    if (!next) return false;
    int *stop = next + k, *loser = stop + k;   // loser[0] is the winner, loser[1 .. k) the losers above the runs
    int *winner = loser + k;                   // [1 .. 2k): scratch while the tree is built
    auto before = [&](int x, int y) {   // whether run x's next key comes first; a spent run comes last
        if (next[x] == stop[x]) return false;
        if (next[y] == stop[y]) return true;
        const sort_key_t &a = r->keys[next[x]], &b = r->keys[next[y]];
        return backward ? key_before(b, a) : key_before(a, b);
    };
    for (int i = 0; i < k; i++) {
        int start = r->runs[i], end = i + 1 < k ? r->runs[i + 1] : r->count;
        next[i] = backward ? end - 1 : start;
        stop[i] = backward ? start - 1 : end;
    }
    // Run i is the leaf k + i of a tree whose node n has the children 2n and
    // 2n + 1; each inner node keeps the loser of the two winners below it.
    for (int i = 0; i < k; i++) winner[k + i] = i;
    for (int node = k - 1; node >= 1; node--) {
        int x = winner[2 * node], y = winner[2 * node + 1];
        bool x_first = !before(y, x);
        winner[node] = x_first ? x : y;
        loser[node] = x_first ? y : x;
    }
    loser[0] = winner[1];
    for (int i = 0; i < take; i++) {
        int w = loser[0];
        if (next[w] == stop[w]) break;   // every run is spent
        ranks[r->keys[next[w]].index] = backward ? r->count - 1 - i : i;
        next[w] += backward ? -1 : 1;
        int ahead = next[w] + (backward ? -4 : 4);   // a run's keys are read far apart: fetch before they are due
        if (ahead >= 0 && ahead < r->count) __builtin_prefetch(&r->keys[ahead]);
        for (int node = (k + w) / 2; node >= 1; node /= 2) {   // selects, not branches: the outcome is a coin toss
            int l = loser[node];
            bool swap = before(l, w);
            loser[node] = swap ? w : l;
            w = swap ? l : w;
        }
        loser[0] = w;
    }
    free(next);
    return true;
}

struct back_half_t {
    const ranking_t *r;
    int *ranks;
    int take;
    bool ok;
};

static void *merge_back_half(void *arg) {
    auto *h = static_cast<back_half_t *>(arg);
    h->ok = merge_from(h->r, h->ranks, true, h->take);
    return nullptr;
}

// Writes the place of each key in the merge of the sorted runs to ranks; false
// when memory is refused. A large merge is the last step before the printer can
// list the directory, so a thread of its own merges the back half meanwhile
// (the two write the ranks of different keys).
static bool merge_runs(const ranking_t *r, int *ranks) {
    if (r->nruns <= 1) {   // one chunk, as most directories: the run is the order
        for (int i = 0; i < r->count; i++) ranks[r->keys[i].index] = i;
        return true;
    }
    if (!rank_split || r->count < SPLIT_KEYS) return merge_from(r, ranks, false, r->count);
    back_half_t back = {r, ranks, r->count - r->count / 2, false};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, MERGE_STACK);
    pthread_t helper;
    bool split = pthread_create(&helper, &attr, merge_back_half, &back) == 0;
    pthread_attr_destroy(&attr);
    if (!split) return merge_from(r, ranks, false, r->count);
    bool ok = merge_from(r, ranks, false, r->count / 2);
    pthread_join(helper, nullptr);
    return ok && back.ok;
}

void ranking_append(ranking_t *into, ranking_t *from) {
    if (rank_mode == ORDER_OTHER) return;   // nothing was collected
    if (!into->failed && !from->failed && grow_array(into->keys, into->cap, into->count + from->count) &&
        grow_array(into->runs, into->runs_cap, into->nruns + from->nruns)) {
        for (int i = 0; i < from->count; i++) {
            into->keys[into->count + i] = from->keys[i];
            into->keys[into->count + i].index += into->entries;
        }
        for (int k = 0; k < from->nruns; k++) into->runs[into->nruns + k] = from->runs[k] + into->count;
        into->count += from->count;
        into->nruns += from->nruns;
    } else {
        into->failed = true;
    }
    into->entries += from->entries;
    name_block_t **tail = &from->names;   // the names move with their keys
    while (*tail) tail = &(*tail)->next;
    *tail = into->names;
    into->names = from->names;
    from->names = nullptr;
    free(from->keys);
    free(from->runs);
    *from = ranking_t{};
}

int *finish_ranking(ranking_t *r, bool wanted, int *count) {
    int *ranks = nullptr;
    if (wanted && rank_mode != ORDER_OTHER && !r->failed && r->entries > 0)
        ranks = static_cast<int *>(malloc(r->entries * sizeof(int)));
    if (ranks) {
        for (int i = 0; i < r->entries; i++) ranks[i] = -1;
        if (merge_runs(r, ranks)) {
            *count = r->entries;
        } else {
            free(ranks);
            ranks = nullptr;
        }
    }
    free(r->keys);
    free(r->runs);
    for (name_block_t *b = r->names, *n; b; b = n) {
        n = b->next;
        free(b);
    }
    *r = ranking_t{};
    return ranks;
}

}  // namespace walk
