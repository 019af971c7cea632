// The main thread's side of the read-ahead jobs: the job a worker made for a
// directory, the chunks it publishes, and what goes back to the workers once
// consumed. Main thread only.
#pragma once

#include "walk_queue.h"

namespace walk {

/// The workers started (shared: more of them than processors; alone: one worker)
/// or stopped; when stopped, what was consumed is handed back and later chunks
/// and jobs are freed.
void take_workers(bool running, bool shared, bool alone = false);
/// The job that a worker may have made for dir, a subdirectory of the listing p's; null when none.
job_t *find_job(job_t *p, nodeinfo_t *dir);
/// Waits until the job has a chunk after prev (null: the first) or has ended.
chunk_t *next_chunk(job_t *job, chunk_t *prev);
/// A consumed chunk of a worker: back to the workers, in batches.
void free_chunk(chunk_t *c);
/// Hands the batch of consumed chunks back now.
void hand_back_spent();
/// A job of a worker is consumed: out of the read-ahead window.
void job_consumed();
/// The descriptor a worker left open (dir_left), -1 when none; out of the budget
/// from now on, held or closed by the main thread.
int take_left(job_t *job);
/// Closes the descriptor a worker left open, if any.
void close_left(job_t *job);
/// Frees a job whose entries are all printed, with the children nobody asked for.
void release_job(job_t *job);

}  // namespace walk
