// Slabs made ready ahead. The pools of a listing of hundreds of thousands of
// entries take a new slab every millisecond or so, and faulting in its pages was
// about a third of the printer's time, which is the walk's critical path. A
// thread of its own allocates the next slabs and touches their pages, so that
// the printer only takes them. Small pages: faulting in huge pages ahead was
// twice as slow here, memory that had been idle a while coming back from the
// host a huge page at a time; and a page at a time, not one call per slab,
// which holds the address space's lock against the other threads' maps.
//
// Who owns what: the main thread enables, starts and takes, and alone writes
// want and its own counts. The filler thread owns the slots of ready[] from
// tail on and publishes a slab by moving tail; a slot from head to tail belongs
// to the main thread, which hands it back by moving head. The filler makes a
// slab only while it has made fewer than want, which the main thread keeps at
// most FILL_AHEAD past head, and may lower. Slabs left in ready[] at exit stay reachable.
#include "slab_fill.h"

#include <atomic>
#include <cstdlib>
#include <pthread.h>
#include <unistd.h>

namespace {

constexpr unsigned FILL_AHEAD = 16;      // slabs ready at most, while a large listing is expected
constexpr unsigned LEAD = 2;             // else, once the pools have grown large: what a listing leaves unused at most
constexpr size_t FILL_STACK = 64 * 1024;

bool enabled, started;                   // main thread
bool grown;                              // main thread: started without an expectation
long expect_left;                        // main thread: slabs still expected soon
size_t slab_size;                        // set before the filler starts
size_t page_size;
void *ready[FILL_AHEAD];                 // see the top
std::atomic<unsigned> head, tail;        // slabs taken, slabs made ready
std::atomic<unsigned> want;              // slabs the filler may have made

void *filler_main(void *) {
    for (unsigned t = 0;; t++) {
        unsigned w;
        while (t >= (w = want.load(std::memory_order_acquire))) want.wait(w);
        void *slab = nullptr;
        if (posix_memalign(&slab, slab_size, slab_size) != 0 || !slab) return nullptr;   // the printer allocates its own
        for (size_t off = 0; off < slab_size; off += page_size) static_cast<volatile char *>(slab)[off] = 0;
        ready[t % FILL_AHEAD] = slab;
        tail.store(t + 1, std::memory_order_release);
    }
}

// Main thread: lets the filler run lead slabs past those taken, and no further: a
// slab the pools allocated themselves, the filler being late, is one fewer to make.
void set_want() {
    unsigned lead = expect_left <= 0 ? (grown ? LEAD : 0) : expect_left < FILL_AHEAD ? static_cast<unsigned>(expect_left) : FILL_AHEAD;
    unsigned w = head.load(std::memory_order_relaxed) + lead, was = want.load(std::memory_order_relaxed);
    if (w == was) return;
    want.store(w, std::memory_order_release);
    if (w > was) want.notify_one();
}

}  // namespace

void slab_fill_enable() { enabled = true; }

void slab_fill_start(size_t size, long expect) {
    if (!enabled) return;
    if (expect > expect_left) expect_left = expect;
    if (expect == 0) grown = true;
    if (!started) {
        started = true;
        slab_size = size;
        long page = sysconf(_SC_PAGESIZE);
        page_size = page > 0 ? static_cast<size_t>(page) : 4096;
        pthread_attr_t attr;
        pthread_t thread;
        pthread_attr_init(&attr);
        pthread_attr_setstacksize(&attr, FILL_STACK);
        pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
        if (pthread_create(&thread, &attr, filler_main, nullptr) != 0) enabled = started = false;
        pthread_attr_destroy(&attr);
        if (!started) return;
    }
    set_want();
}

void *slab_fill_take() {
    if (!started) return nullptr;
    if (expect_left > 0) expect_left--;
    void *slab = nullptr;
    unsigned h = head.load(std::memory_order_relaxed);
    if (h != tail.load(std::memory_order_acquire)) {
        slab = ready[h % FILL_AHEAD];
        head.store(h + 1, std::memory_order_release);
    }
    set_want();
    return slab;
}

unsigned slab_fill_ready() { return tail.load(std::memory_order_acquire) - head.load(std::memory_order_relaxed); }
