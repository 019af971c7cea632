// The reading of a directory: what a worker does with a job (open it from where
// it stands, read its entries into chunks, take their status, or share the
// status calls of a large one with helpers, rank them, make its children), and
// the entry loop the main thread uses when it reads a directory itself. A worker
// touches its job, its chunks until published and its own working directory; as a
// helper it also takes the status of entries in the chunks of another job's
// posted task (only the entries of its slices, before that chunk is published).
#pragma once

#include "dirread.h"
#include "walk_queue.h"

namespace walk {

struct worker_cwd_t;

/// Where job paths start: a descriptor of the process's working directory, set before any worker starts.
void read_set_base(int fd);

enum { LEFT_ENTRIES = 1, LEFT_REST = 2 };   // what fill_chunk left to the main thread, in *left

/// Reads the entries of dir (whose record is rec) into c while it has room for one more,
/// the filtered ones left out; false at the end of the directory. See walk_read.cpp.
/// dir->searchable is set once a status relative to it succeeds.
bool fill_chunk(dirread_t *dir, const nodeinfo_t *rec, chunk_t *c, uint32_t *offsets, int *count, int *left,
                const job_t *job, worker_cwd_t *cwd);

/// Under --du, has dir (just started) give out the directory of status sb as the
/// summing pass read it, when the pass kept it: no read and no status call again.
void read_replay(dirread_t *dir, const struct stat &sb);

/// Takes slices of a posted task: of job's own directory (own), or of one the printer
/// needs before job's; cwd null for the main thread. False when there is none.
bool help_task(const job_t *job, bool own, worker_cwd_t *cwd);

/// A worker thread: takes jobs and tasks from the queue until it is to stop.
void *worker_main(void *);

}  // namespace walk
