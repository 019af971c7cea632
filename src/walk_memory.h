// Memory the walk reuses and hands back. Freed, a chunk or a job would go back
// to the C library's arena of the thread that allocated it: the main thread hands
// what it is done with back on lists that a worker empties, and blocks are kept
// for any thread in size classes, within a budget. Owners: each cache has a lock
// of its own; the hand-back lists are lock-free (the main thread pushes, a worker
// takes the whole list); the counts are atomic; a block belongs to whoever took it.
#pragma once

#include "walk_job.h"

#include <atomic>

namespace walk {

constexpr long WINDOW_BYTES = 1024L * 1024;   // chunks read ahead and not yet consumed

extern std::atomic<long> window_bytes;   // bytes of chunks allocated by workers and not yet freed
extern std::atomic<long> job_bytes;      // bytes of jobs allocated and not yet handed back

/// The block of a job with a key and a name of these lengths.
size_t job_block_bytes(size_t keylen, size_t nlen);
/// A kept job block of that many bytes, or null when none is kept.
void *take_job_block(size_t bytes);
/// Frees a job and what it holds (children list, ranks, waiting records, a directory left open).
void free_job(job_t *job);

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

}  // namespace walk
