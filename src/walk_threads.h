// How many threads read directories: the count asked for (--threads,
// DIRVEX_THREADS), the default that suits the processors, and the workers that
// the descriptor budget leaves room for.
#pragma once

#include <cstddef>

/// Descriptors a thread holds while it reads a directory beside the printer: the
/// directory, and one spare for a file that the filters it calls open there (a
/// .gitignore read on that thread).
constexpr int READER_FDS = 2;

/// Threads that read directories, the main thread included; 1 reads on the main thread only.
void walker_set_threads(int threads);
/// The thread count when none was set: DIRVEX_THREADS, else what suits the
/// processors this process may run on (its affinity mask).
int walker_default_threads();
/// The threads a walk uses, the main thread included: as set, else the default.
int walker_threads();
/// The count that --threads or DIRVEX_THREADS chose, 0 when neither did.
int walker_threads_chosen();
/// The thread count that suits a process allowed to run on cpus processors.
int walker_threads_for(long cpus);
/// The processors this process may run on (a cpuset or taskset may allow fewer than are online).
long walker_allowed_cpus();
/// Workers beside the printer for a walk of threads threads when the descriptor
/// budget holds budget: each holds READER_FDS while it reads.
int walker_workers_for(int threads, int budget);
/// Stack size of a thread that reads directories: their frames are small, and each
/// thread's stack takes address space from the printer's memory.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr size_t WALK_WORKER_STACK = 256 * 1024;   // the sanitizers' frames are several times larger
#else
constexpr size_t WALK_WORKER_STACK = 128 * 1024;
#endif
