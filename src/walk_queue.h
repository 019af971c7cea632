// The job queue: pending jobs in one heap in the printer's depth-first order,
// the read-ahead window and the job budget that bound what is read ahead, and
// the status calls of large directories posted for helpers (a job itself is in
// walk_job.h, the memory the walk reuses and hands back in walk_memory.h).
// queue_lock guards the heap, the posted tasks, the counts of waiting workers and
// the key that each worker posts of the job it reads (its own slot, for the
// window's order); the rest is atomic or belongs to one thread at a time, as
// each field says.
#pragma once

#include "walk_job.h"
#include "walk_memory.h"

#include <atomic>

namespace walk {

constexpr int SLICE = 32;                 // entries a helper takes at a time

// The status calls of one chunk of a large directory, shared among helpers.
struct stat_task_t {
    const job_t *job;                     // the directory's job
    int fd;                               // the directory, open in its reader
    chunk_t *chunk;                       // its entries, names only so far
    const uint32_t *offsets;              // place of each entry in the chunk
    int count;                            // entries
    std::atomic<int> next;                // first entry no worker has taken
    std::atomic<int> finished;            // entries whose status is taken
    std::atomic<int> helpers;             // workers other than the reader at work on it
    std::atomic<bool> out_of_memory;      // a link target could not be stored: an entry is left to the main thread
    unsigned long order;                  // under queue_lock: posted before any larger one
};

// Once the printer has waited a millisecond or more for a chunk (the workers wait
// on the disk), the window holds twice as much for the rest of the run: with warm
// caches more read-ahead only costs memory, with cold ones it keeps more reads going.
constexpr long SLOW_WAIT_NS = 1000 * 1000;
constexpr int WINDOW_DIRS = 1024;                 // directories read ahead and not yet consumed
// Past the window, up to half as much again for the jobs of the first few lines
// of reading in print order (a worker going down a chain of directories is one).
constexpr int BAND_LANES = 4;
// Jobs made and not yet handed back (pending ones most of all: a directory of
// 50,000 subdirectories makes 50,000 of them); past this, subdirectories get no
// job and the printer reads them itself.
constexpr long JOB_BYTES = 4L * 1024 * 1024;
constexpr int REFILL = 256;                       // children left untaken when more are made

// Counts read without the lock (written as their comments in walk_queue.cpp say).
extern std::atomic<long> window_limit;     // WINDOW_BYTES, or twice that after a slow wait (main thread)
extern std::atomic<int> window_dirs;       // jobs claimed by workers and not yet consumed
extern std::atomic<int> blocked;           // workers waiting for the window to drain
extern std::atomic<int> open_tasks;        // tasks posted for helpers
extern std::atomic<bool> quitting;         // workers stop at once
extern std::atomic<bool> retiring;         // workers stop after the job in hand

/// A new pending job for a subdirectory: key = parent key + rank, path = parent path + name.
job_t *new_job(const job_t *parent, uint32_t rank, const char *name, size_t nlen, const struct stat *sb);
/// The path of a job's directory into buf (PATH_BUFFER bytes), from the names of
/// the enclosing jobs, which outlive it while it is read; false when it does not fit.
bool job_path(const job_t *job, char *buf);
/// Whether job a comes before job b in the printer's depth-first order (by their keys).
bool job_before(const job_t *a, const job_t *b);
/// The status of a job's directory.
const struct stat *job_status(const job_t *job);
/// Queues a job for the workers; false when the heap cannot grow.
bool queue_push(job_t *job);
/// A job the printer is done with: true when it is still in the heap, marked dead
/// there for the worker that pops it; false when it is the printer's to free.
bool queue_forget(job_t *job);
constexpr int MAX_WORKERS = 256;          // threads that may take jobs
/// A new worker thread takes a slot of its own (before any other call).
void queue_enter();
/// The next job for a worker (claimed), or null with *help set to a task to help
/// with (the caller then calls task_done), or null with *help null: stop.
job_t *queue_take(stat_task_t **help);
/// Makes a newly published chunk (or the end) visible to a sleeping main thread.
void bump(job_t *job);
/// Workers stop: at once, or after the job in hand. The caller joins them.
void queue_stop(bool at_once);
/// After the workers are joined: the heap is emptied, the dead jobs in it freed.
void queue_after_stop();
/// Wakes the workers that the full window stopped.
void window_wake();

/// The subdirectories met while reading a job become its children: sorted as the
/// printer will sort them, then made into jobs as the budget allows. With claim,
/// the first one may come back claimed: the reader goes on with it.
job_t *make_children(job_t *job, subdirs_t *subs, bool claim);
/// Makes the jobs of more of a job's waiting subdirectories, as the budget allows.
job_t *add_children(job_t *job, bool claim);

/// Posts a task for helpers when it is worth it and there is room; false when not posted.
bool task_post(stat_task_t *t);
/// Takes a posted task off the list (helpers already at work finish it).
void task_retire(stat_task_t *t);
/// A posted task with calls left: of job's own directory (own), or of one the printer
/// needs before job's; its helpers count the caller until task_done. Null when none.
stat_task_t *task_claim(const job_t *job, bool own);
inline void task_done(stat_task_t *t) { t->helpers--; }

}  // namespace walk
