// Reading one large hashed directory in ranges, by threads of its own. On ext4 a
// hash-indexed directory gives its entries in hash order, and an entry's offset
// is its hash: a reader that seeks to an offset reads on from there. The rest of
// a directory after its reader's place is cut into ranges of offsets; the reader
// goes on with the first, a thread reads each other one into chunks of its own
// and ranks them, and the reader publishes the ranges in order, so that the
// entries and their order are those of one reader. A range belongs to its thread
// until range_wait returns it, then to the reader.
#pragma once

#include "dirread.h"
#include "walk_queue.h"
#include "walk_rank.h"

namespace walk {

struct range_t {
    off_t from, to;                 // offsets of its entries: from <= offset < to
    chunk_t *first, *last;          // its chunks in read order, linked through next_spent
    ranking_t ranking;              // their keys, read indices from 0
    off_t stop;                     // where its reader stopped: the offset of the next entry
    long given;                     // entries read, the excluded ones too
    int left;                       // LEFT_ENTRIES, LEFT_REST: work left to the main thread
    bool failed;                    // a read failed: the directory ends in this range
};

struct range_set_t;

/// How many processors the range threads may use, set before any worker starts.
void range_setup(long cpus);
/// Ranges for the rest of the directory that dir reads (job's), more than one when
/// it is hashed, large and wanted by the printer now; else 0.
int ranges_for(const dirread_t *dir, const job_t *job);
/// Starts the threads of ranges 1 to n-1 and limits dir to range 0; n is first cut
/// to the threads whose descriptors the budget has free now. Null (dir unchanged)
/// when fewer than two ranges are left, or a thread, a descriptor or memory cannot be had.
range_set_t *ranges_start(dirread_t *dir, job_t *job, int n);
/// Waits for range i (from 1) to be read.
range_t *range_wait(range_set_t *set, int i);
/// Joins the threads (they stop early when the walk is quitting) and frees the set,
/// with the chunks and keys of the ranges not published.
void ranges_end(range_set_t *set);

}  // namespace walk
