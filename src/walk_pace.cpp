// How slowly the file system answers (walk_pace.h). The workers note the wall
// time of each directory open, and of the first status calls of a run; once
// SAMPLES opens, or SAMPLES status calls, are noted and three quarters of them
// took SLOW_NS or more, the file system is slow for the rest of the run. The two
// are judged apart: where the directory read brings the attributes (NFS, sshfs),
// status calls answer from a cache while every open waits its round trip, and
// counted together the fast ones held the verdict back for some 180 opens.
// A warm request on a local disk takes a few microseconds and a cold one some
// tens, mostly processor time in the file system's lookups; on a FUSE or network
// file system a status call waits a lookup and a status, each a round trip (0.2
// ms at 0.1 ms), unless the directory read brought its attributes. A share over many
// requests keeps a thread preempted now and then from counting. Status calls are
// timed only until STATUS_SAMPLES are noted, opens (one a directory) always: a
// slow mount below a local tree is still found.
// How many threads the verdict asks for depends on what a name costs. Where the
// kernel keeps nothing, an open waits the lookups of its name besides the open
// itself, several round trips, and so does every status call: 128 threads keep
// enough of them in flight. Where the directory read brings the names and their
// attributes, an open waits about as long as a directory read, one round trip,
// and 64 threads do better while a round trip is short (128 at 0.1 and 0.5 ms:
// 10 to 25% slower), 128 again once it is long (64 at 2 ms: 5% slower). The slow
// directory reads are timed for that comparison until the verdict.
// What the verdict changes: a run whose threads nobody chose grows to
// pace_slow_threads() as soon as the printer learns it (walker.cpp), the window
// widens to SLOW_WINDOW_BYTES, every directory's status calls are shared from its
// first chunk on (walk_read.cpp), in slices of pace_slice(), with up to
// MAX_TASKS_SLOW tasks posted (walk_queue.cpp), and helpers take them through the
// reader's descriptor: moving into the directory costs a request of its own there.
// Shared state: the counters and the verdict are atomics that any thread may touch.
#include "walk_pace.h"

#include "walk_queue.h"

#include <atomic>
#include <time.h>

namespace walk {

namespace {

constexpr long SLOW_NS = 100 * 1000;        // a request this long waited on more than the processor
constexpr int SAMPLES = 16;                 // requests of a kind noted before a verdict on it
constexpr int STATUS_SAMPLES = 64;          // status calls noted after which they are no longer timed
constexpr int SLOW_SLICE = 2;               // status calls a helper takes at a time there: each one waits
constexpr int SLOW_THREADS = 128;           // measured at 0.5 ms: the plain listing's time stops falling here
constexpr int SLOW_THREADS_CACHED = 64;     // where a name costs no request of its own
constexpr int NAME_COST = 2;                // an open this many times a read's length waited on its name too
constexpr long LONG_TRIP_NS = 1000 * 1000;  // a round trip this long wants 128 threads in any case

struct tally_t {
    std::atomic<int> noted;                 // requests noted
    std::atomic<int> noted_slow;            // of them, SLOW_NS or longer
    std::atomic<long> slow_ns;              // the time of those, summed
};
tally_t opens, statuses, reads;
std::atomic<bool> slow;                     // the verdict, false until given

void note(tally_t *t, long nanoseconds) {
    if (slow.load(std::memory_order_relaxed)) return;
    int n = t->noted.fetch_add(1, std::memory_order_relaxed) + 1;
    int s = t->noted_slow.load(std::memory_order_relaxed);
    if (nanoseconds >= SLOW_NS) {
        t->slow_ns.fetch_add(nanoseconds, std::memory_order_relaxed);
        s = t->noted_slow.fetch_add(1, std::memory_order_relaxed) + 1;
    }
    if (t != &reads && n >= SAMPLES && 4 * s >= 3 * n) slow.store(true, std::memory_order_relaxed);
}

// Whether most of t's requests waited (its own verdict).
bool waited(const tally_t &t) {
    int n = t.noted.load(std::memory_order_relaxed);
    return n >= SAMPLES && 4 * t.noted_slow.load(std::memory_order_relaxed) >= 3 * n;
}

// The mean time of t's slow requests, 0 when none.
long slow_mean_ns(const tally_t &t) {
    int n = t.noted_slow.load(std::memory_order_relaxed);
    return n > 0 ? t.slow_ns.load(std::memory_order_relaxed) / n : 0;
}

}  // namespace

long pace_now_ns() {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000000000L + t.tv_nsec;
}

void pace_note(long nanoseconds) { note(&statuses, nanoseconds); }

void pace_note_open(long nanoseconds) { note(&opens, nanoseconds); }

void pace_note_read(long nanoseconds) { note(&reads, nanoseconds); }

bool pace_sampling() {
    return statuses.noted.load(std::memory_order_relaxed) < STATUS_SAMPLES && !slow.load(std::memory_order_relaxed);
}

bool pace_slow() { return slow.load(std::memory_order_relaxed); }

int pace_slice() { return pace_slow() ? SLOW_SLICE : SLICE; }

int pace_slow_threads() {
    long read = slow_mean_ns(reads);   // no slow read: nothing to compare with, the opens decide alone
    long open = slow_mean_ns(opens);
    if (waited(statuses) || read == 0 || open >= NAME_COST * read || open >= LONG_TRIP_NS) return SLOW_THREADS;
    return SLOW_THREADS_CACHED;
}

int pace_most_threads() { return SLOW_THREADS; }

}  // namespace walk
