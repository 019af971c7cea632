// The walker's thread counts. See walk_threads.h. Set by the driver while it
// reads the options, read by the main thread afterwards.
#include "walk_threads.h"

#include <cstdlib>
#include <sched.h>
#include <unistd.h>

namespace {

constexpr int MAX_THREADS = 256;
int threads_wanted;                 // 0 until set: the default

// DIRVEX_THREADS when it is a plain decimal number from 1 on, as --threads takes; else 0.
int env_threads() {
    const char *env = getenv("DIRVEX_THREADS");
    if (!env || *env < '0' || *env > '9') return 0;
    char *end;
    long v = strtol(env, &end, 10);
    if (*end != '\0' || v < 1) return 0;
    return v > MAX_THREADS ? MAX_THREADS : static_cast<int>(v);
}

}  // namespace

void walker_set_threads(int threads) { threads_wanted = threads < 1 ? 1 : threads > MAX_THREADS ? MAX_THREADS : threads; }

int walker_threads() { return threads_wanted > 0 ? threads_wanted : walker_default_threads(); }

int walker_threads_chosen() { return threads_wanted > 0 ? threads_wanted : env_threads(); }

int walker_default_threads() {
    if (int n = env_threads()) return n;
    return walker_threads_for(walker_allowed_cpus());
}

long walker_allowed_cpus() {
    cpu_set_t set;
    return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : sysconf(_SC_NPROCESSORS_ONLN);
}

int walker_threads_for(long cpus) {
    // Measured on 15 cores: 15 or 16 threads were fastest with warm caches (the
    // printer, not the reading, is then the floor) and 16 to 24 with cold ones,
    // where workers wait on the disk; past that, more threads only add switching.
    // On one processor the threads only take turns (four were 8-19% slower than
    // one there). On two, four were the fastest of one to four (0.64-0.77 times
    // one thread's wall time on /usr, deep chains and a flat directory; no gain
    // on a million entries in small directories): reads that wait leave a
    // processor free, hence at least 4 from two processors on.
    if (cpus <= 1) return 1;
    long n = cpus + 1 < 4 ? 4 : cpus + 1 > 16 ? 16 : cpus + 1;
    return static_cast<int>(n);
}

int walker_workers_for(int threads, int budget) {
    int want = threads - 1;
    int room = budget < 0 ? 0 : budget / READER_FDS;
    return want < room ? want : room;
}
