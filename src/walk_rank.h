// Ranking: the reader of a directory finds the place of each entry in the order
// the printer will sort the directory (by name, time, size or version, directories
// first under --dirs-first, as order.h describes them), from keys it copies as each chunk is complete; the printer
// then places its records by rank instead of sorting them. Pure: a ranking
// belongs to the thread that fills it, and reads only the chunks it is given; a
// large merge lends parts of itself to threads of its own, joined before it returns.
#pragma once

#include "order.h"
#include "walk_chunk.h"

namespace walk {

struct sort_key_t;
struct name_block_t;

struct ranking_t {
    sort_key_t *keys;               // entries whose status was taken, a sorted run per chunk
    int count, cap;
    int *runs;                      // start of each run in keys
    int nruns, runs_cap;
    int entries;                    // entries seen, with or without status
    name_block_t *names;            // copies of the names, newest block first
    ranking_t *parts, *last_part;   // rankings appended, in order, each keeping its keys
    int base;                       // a part's: the read index of its first entry in the whole
    bool failed;                    // memory ran short: no ranks
};

/// The order the ranks follow, set before any reader starts; ORDER_OTHER and ORDER_NONE rank nothing.
/// A large directory's merge may share its work among up to cpus threads.
void rank_setup(order_t order, long cpus = 1);
/// Copies the keys of a complete chunk's entries and sorts them, a run of their own.
void collect_keys(const chunk_t *c, ranking_t *r);
/// Appends the keys of from, whose chunks are published right after those of into,
/// to into, without copying them: from's read indices and runs come after into's,
/// and from is left empty.
void ranking_append(ranking_t *into, ranking_t *from);
/// The ranks of every entry seen (by read index, -1 for one without status) when
/// wanted and memory allows, or null; *count gets their number. The keys are freed.
int *finish_ranking(ranking_t *r, bool wanted, int *count);

}  // namespace walk
