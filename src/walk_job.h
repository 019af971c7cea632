// A job: one directory for the workers to read, the record both sides of the
// walk share. Its fields belong to whoever its state and flags say (below); the
// queue (walk_queue.h) makes, orders and hands jobs out.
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

}  // namespace walk
