// The job queue: a job for each directory to read, pending jobs in one heap in
// the printer's depth-first order, the read-ahead window and the job budget that
// bound what is read ahead, the status calls of large directories posted for
// helpers, and the memory the main thread hands back. queue_lock guards the heap,
// the posted tasks, the counts of waiting workers and the key that each worker
// posts of the job it reads (its own slot, for the window's order); the rest is
// atomic or belongs to one thread at a time, as each field says.
//
// A job's life, and who moves it on (its state, then the flags that end it):
//
//   PENDING   made by add_children (its parent's reader, or the printer refilling)
//             or for a root operand; waits in the heap unless the push failed
//   READING   a worker claimed it: popped from the heap (queue_take), or kept by
//             the reader of its parent (add_children with claim)
//   MAIN      the printer claimed it before any worker (walk_open, drain_job),
//             or made it itself (own_job); no worker touches it
//   done      set by its reader: every chunk, the children, ranks, failure and
//             dir_left are final; the printer may read them
//   released  set by its reader (by the printer for MAIN): it will not touch the
//             job again
//   dead      set by the printer, under queue_lock, for a job spent while still
//             in the heap: the worker that pops it frees it
//   spent     every entry below it printed: the printer hands it back
//             (hand_back_job) and a worker frees it, or the printer itself once
//             no worker runs
#pragma once

#include "walk_chunk.h"

#include <atomic>

namespace walk {

enum job_state { PENDING, READING, MAIN };
// FAIL_LEFT: memory was refused to the worker; the entries it could not complete,
// and with rest_left the rest of the directory, are the main thread's to read
// from dir_left. The job then has neither ranks nor children.
enum job_failure { FAIL_NONE, FAIL_OPEN, FAIL_LEFT };

struct job_t {
    std::atomic<int> state;            // job_state: who reads the directory
    std::atomic<unsigned> seq;         // bumped when a chunk is published and at the end
    std::atomic<bool> waiting;         // the main thread sleeps on seq
    std::atomic<bool> done;            // every chunk, the children and failure are set
    std::atomic<bool> released;        // its reader will not touch the job again
    std::atomic<bool> wanted;          // the printer has come to it (waits for its chunks)
    std::atomic<chunk_t *> first;      // first published chunk
    int failure;                       // job_failure; read after done
    int dir_left;                      // FAIL_LEFT: the open directory's descriptor (else -1),
                                       // set before the chunk that needs it is published;
                                       // closed with the job; unread entries start at its offset
    bool rest_left;                    // FAIL_LEFT: entries after the last chunk are unread; after done
    job_t **children;                  // subdirectories in expected print order; after done
    int *ranks;                        // place of each entry in the printer's order, or null; after done
    int nranks;                        // entries ranked
    int nchildren;                     // entries in children
    int cursor;                        // main thread: where the next child lookup starts
    int untaken;                       // main thread: children the printer has not taken yet
    subdirs_t rest;                    // sorted subdirectories, the first rest_next of them made into
    int rest_next;                     // children (or skipped); the reader's, then the printer's
    std::atomic<bool> in_heap;         // the heap still points here, or its popper still looks
                                       // (written under queue_lock; false is final)
    bool dead;                         // under queue_lock: freed by whoever pops it
    job_t *up;                         // main thread: the job of the enclosing listing
    int depth;                         // get_depth of the directory's record
    bool up_known;                     // up_dev and up_ino: the enclosing directory's identity
    dev_t up_dev;
    ino_t up_ino;
    size_t bytes;                      // allocated for it, counted in the window
    nodeinfo_t rec;                    // a record like the printer's: name, status, parent
                                       // (the enclosing job's), for the filters and job_path
    size_t keylen;                     // bytes of key
    size_t pathlen;                    // bytes of its path as make_pathname builds it (job_path)
    size_t namelen;                    // bytes of the name, the end of the path
    unsigned char *key;                // order key, in the same block, then the name (rec.name)
};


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

constexpr long WINDOW_BYTES = 1024L * 1024;   // chunks read ahead and not yet consumed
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
extern std::atomic<long> window_bytes;     // bytes of chunks allocated by workers and not yet freed
extern std::atomic<long> window_limit;     // WINDOW_BYTES, or twice that after a slow wait (main thread)
extern std::atomic<int> window_dirs;       // jobs claimed by workers and not yet consumed
extern std::atomic<long> job_bytes;        // bytes of jobs allocated and not yet handed back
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
/// Frees a job and what it holds (children list, ranks, waiting records, a directory left open).
void free_job(job_t *job);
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

/// A worker's new chunk of size bytes, counted in the window; null when memory is refused.
chunk_t *new_chunk(size_t size);
/// A directory's last chunk, not yet published, cut to the entries it holds (the window counts the cut).
chunk_t *fit_last_chunk(chunk_t *c);
/// Frees a chunk and its own link blocks.
void free_chunk_memory(chunk_t *c);
/// The main thread hands consumed chunks (first to last, linked through next_spent),
/// or a spent job, back to the workers.
void hand_back_chunks(chunk_t *first, chunk_t *last);
void hand_back_job(job_t *job);
/// Frees what was handed back (jobs; chunks, but one of size bytes, returned empty),
/// keeping blocks for reuse; free_spent_chunks(0) frees every kept one.
void free_spent_jobs();
chunk_t *free_spent_chunks(size_t size);
/// Bytes of chunks kept for reuse (at most half the window).
long cached_chunk_bytes();

/// Posts a task for helpers when it is worth it and there is room; false when not posted.
bool task_post(stat_task_t *t);
/// Takes a posted task off the list (helpers already at work finish it).
void task_retire(stat_task_t *t);
/// A posted task with calls left: of job's own directory (own), or of one the printer
/// needs before job's; its helpers count the caller until task_done. Null when none.
stat_task_t *task_claim(const job_t *job, bool own);
inline void task_done(stat_task_t *t) { t->helpers--; }

}  // namespace walk
