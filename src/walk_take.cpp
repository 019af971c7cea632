// The main thread's side of the jobs: finding the job a worker made for a
// directory, waiting for its chunks, and handing spent chunks and jobs back to
// the workers (or freeing them when none runs). See walk_take.h.
//
// Ownership: everything here runs on the main thread; what it shares with the
// workers goes through walk_queue's lists and counters. The batch of spent
// chunks is this thread's until it is handed back.
#include "walk_take.h"

#include "fd_budget.h"
#include "walk_read.h"

#include <cstring>
#include <sched.h>
#include <time.h>
#include <unistd.h>

namespace walk {

namespace {

constexpr int SPINS = 2000;   // about 50-100 us of polling before the main thread sleeps
// With more workers than processors, polling takes a processor from the worker
// it waits for: the main thread polls only briefly before it sleeps.
constexpr int SPINS_SHARED = 200;
int spin_limit = SPINS;       // SPINS or SPINS_SHARED, set as the workers start
// With one worker the main thread mostly waits for it to read a whole directory:
// polling then spins a processor away, and sleeping on seq costs the worker a
// wake-up call for each chunk. So after a brief poll it naps between looks, and
// sleeps on seq only once the wait is long (the worker waits on the disk).
constexpr long NAP_NS = 100 * 1000;
constexpr long NAPS_FOR_NS = 1000 * 1000;
bool napping;                 // one worker: set as the workers start
bool workers_running;         // consumed chunks and jobs go back to workers

}  // namespace

void take_workers(bool running, bool shared, bool alone) {
    workers_running = running;
    napping = running && alone;
    spin_limit = shared || napping ? SPINS_SHARED : SPINS;
    if (!running) hand_back_spent();
}

job_t *find_job(job_t *p, nodeinfo_t *dir) {
    if (!p) return nullptr;
    // Jobs for the next subdirectories, as the budget allows, before the printer gets there.
    if (p->untaken < REFILL && p->rest_next < p->rest.count && workers_running && !retiring.load())
        add_children(p, false);
    if (p->untaken == 0) return nullptr;   // none made, or all taken: no search
    size_t nlen = static_cast<size_t>(node_name_len(dir));
    for (int k = 0; k < p->nchildren; k++) {
        int i = (p->cursor + k) % p->nchildren;
        job_t *c = p->children[i];
        if (!c || c->namelen != nlen || c->rec.sb.st_ino != dir->sb.st_ino || c->rec.sb.st_dev != dir->sb.st_dev ||
            memcmp(c->rec.name, dir->name, nlen) != 0)
            continue;
        p->cursor = i + 1;
        p->untaken--;
        p->children[i] = nullptr;   // from now on the printer owns it
        return c;
    }
    return nullptr;
}

static long now_ns() {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000000000L + t.tv_nsec;
}

// A long sleep widens the window (SLOW_WAIT_NS).
chunk_t *next_chunk(job_t *job, chunk_t *prev) {
    std::atomic<chunk_t *> &slot = prev ? prev->next : job->first;
    if (!job->wanted.load(std::memory_order_relaxed)) job->wanted.store(true, std::memory_order_release);
    long nap_from = 0;   // when this call began to nap, 0 before
    for (int spins = 0;; spins++) {
        unsigned s = job->seq.load();
        if (chunk_t *c = slot.load(std::memory_order_acquire)) return c;
        if (job->done.load(std::memory_order_acquire)) return slot.load(std::memory_order_acquire);
        // Waiting for status calls shared among workers: the main thread takes its share.
        if (spins % 64 == 0 && open_tasks.load(std::memory_order_relaxed) > 0 && help_task(job, true, nullptr)) continue;
        if (spins < spin_limit) {   // a worker in the middle of a chunk is often about to publish it
            cpu_relax();
            continue;
        }
        hand_back_spent();   // the workers may reuse them while this thread sleeps
        long from = nap_from ? nap_from : now_ns();
        if (napping && (!nap_from || from + NAPS_FOR_NS > now_ns())) {
            nap_from = from;
            struct timespec nap = {0, NAP_NS};
            nanosleep(&nap, nullptr);
            continue;
        }
        job->waiting.store(true);
        job->seq.wait(s);
        job->waiting.store(false);
        long slept = now_ns() - from;
        if (slept >= SLOW_WAIT_NS && window_limit.load(std::memory_order_relaxed) == WINDOW_BYTES) {
            window_limit.store(2 * WINDOW_BYTES, std::memory_order_relaxed);
            window_wake();   // workers the narrower window stopped
        }
    }
}

// Wakes the workers that the full window stopped, once it has drained by half,
// with the chunks they may reuse.
static void window_drained() {
    if (blocked.load() == 0 || window_bytes.load() >= window_limit.load(std::memory_order_relaxed) / 2 ||
        window_dirs.load() >= WINDOW_DIRS / 2)
        return;
    hand_back_spent();
    window_wake();
}

// Main thread: consumed chunks go back to the workers in batches, one exchange on
// the shared list for each; a batch holds little, so what waits in it stays small.
constexpr int SPENT_BATCH = 32;
constexpr size_t SPENT_BATCH_BYTES = 256 * 1024;
static struct {
    chunk_t *first, *last;          // linked through next_spent, newest first
    int count;
    size_t bytes;                   // their sizes
} spent;

void hand_back_spent() {
    if (spent.first) hand_back_chunks(spent.first, spent.last);
    spent = {};
}

void free_chunk(chunk_t *c) {
    window_bytes -= static_cast<long>(c->size);
    if (workers_running) {
        c->next_spent = spent.first;
        if (!spent.first) spent.last = c;
        spent.first = c;
        spent.bytes += c->size;
        if (++spent.count >= SPENT_BATCH || spent.bytes >= SPENT_BATCH_BYTES) hand_back_spent();
    } else {
        free_chunk_memory(c);
    }
    window_drained();
}

void job_consumed() {
    window_dirs--;
    window_drained();
}

int take_left(job_t *job) {
    int fd = job->dir_left;
    job->dir_left = -1;
    if (fd >= 0) fd_give(1);
    return fd;
}

void close_left(job_t *job) {
    int fd = take_left(job);
    if (fd >= 0) close(fd);
}

// A job that the printer will not ask for: stopped or consumed unread.
static void drain_job(job_t *job) {
    int expected = PENDING;
    if (job->state.compare_exchange_strong(expected, MAIN)) {
        job->released.store(true);
    } else if (expected == READING) {
        for (chunk_t *c = next_chunk(job, nullptr), *n; c; c = n) {
            n = next_chunk(job, c);
            free_chunk(c);
        }
        job_consumed();
    }
    release_job(job);
}

void release_job(job_t *job) {
    for (int i = 0; i < job->nchildren; i++)
        if (job->children[i]) drain_job(job->children[i]);
    while (!job->released.load(std::memory_order_acquire)) sched_yield();
    close_left(job);   // a directory left open that nobody read on from
    if (queue_forget(job)) return;   // still in the heap: freed by the worker that pops it
    job_bytes -= static_cast<long>(job->bytes);   // out of the budget once handed back
    job->bytes = 0;
    if (workers_running) hand_back_job(job);
    else free_job(job);
}

}  // namespace walk
