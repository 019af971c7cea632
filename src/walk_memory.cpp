// Memory the walk reuses and hands back. See walk_memory.h for who owns what.
#include "walk_memory.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <pthread.h>
#include <unistd.h>

namespace walk {

std::atomic<long> window_bytes;     // bytes of chunks allocated by workers and not yet freed
std::atomic<long> job_bytes;        // bytes of jobs allocated and not yet handed back

namespace {

// Blocks kept for reuse by size class, shared by every thread: a last-in list for
// each class, linked through Link, within a budget of bytes. Under lock.
template <typename T, int N, T *T::*Link> struct block_cache_t {
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    T *lists[N] = {};
    long bytes = 0;                 // kept now
    long limit;                     // kept at most
};

// Under the lock: a block of class k, of size bytes, or null when none is kept.
template <typename T, int N, T *T::*Link> T *cache_pop(block_cache_t<T, N, Link> *c, int k, size_t size) {
    T *b = k >= 0 ? c->lists[k] : nullptr;
    if (b) {
        c->lists[k] = b->*Link;
        c->bytes -= static_cast<long>(size);
    }
    return b;
}

// Under the lock: keeps b (of class k, size bytes) when the budget has room.
template <typename T, int N, T *T::*Link> bool cache_push(block_cache_t<T, N, Link> *c, int k, T *b, size_t size) {
    if (k < 0 || c->bytes + static_cast<long>(size) > c->limit) return false;
    b->*Link = c->lists[k];
    c->lists[k] = b;
    c->bytes += static_cast<long>(size);
    return true;
}

// A block of class k, of size bytes, taken under the lock; null when none is kept.
template <typename T, int N, T *T::*Link> T *cache_take(block_cache_t<T, N, Link> *c, int k, size_t size) {
    if (k < 0) return nullptr;
    pthread_mutex_lock(&c->lock);
    T *b = cache_pop(c, k, size);
    pthread_mutex_unlock(&c->lock);
    return b;
}

// Keeps b under the lock when the budget has room; false when it is not kept.
template <typename T, int N, T *T::*Link> bool cache_keep(block_cache_t<T, N, Link> *c, int k, T *b, size_t size) {
    pthread_mutex_lock(&c->lock);
    bool kept = cache_push(c, k, b, size);
    pthread_mutex_unlock(&c->lock);
    return kept;
}

// Under the lock: gives every kept block to release and empties the cache.
template <typename T, int N, T *T::*Link, typename Release> void cache_empty(block_cache_t<T, N, Link> *c, Release release) {
    for (T *&list : c->lists) {
        for (T *b = list, *n; b; b = n) {
            n = b->*Link;
            release(b);
        }
        list = nullptr;
    }
    c->bytes = 0;
}

// Jobs' blocks kept for reuse, one list per size (JOB_STEP apart), shared by every
// thread for the reason chunks are (below): down deep chains each worker's arena
// kept its own jobs otherwise.
constexpr size_t JOB_STEP = 64;
constexpr int JOB_CLASSES = 32;
struct job_block_t {                // a job's block once the job is gone
    job_block_t *next;              // in the cache's list
    job_block_t *batch;             // in the list free_spent_jobs makes
    size_t size;
};

}  // namespace

static block_cache_t<job_block_t, JOB_CLASSES, &job_block_t::next> job_cache{.limit = WINDOW_BYTES / 2};

// The block of a job with a key and a name of these lengths.
size_t job_block_bytes(size_t keylen, size_t nlen) {
    return (sizeof(job_t) + keylen + nlen + 1 + JOB_STEP - 1) & ~(JOB_STEP - 1);
}

// The list a job block of bytes is kept on, -1 when none.
static int job_class(size_t bytes) {
    size_t k = (bytes - job_block_bytes(0, 0)) / JOB_STEP;
    return k < JOB_CLASSES ? static_cast<int>(k) : -1;
}

void *take_job_block(size_t bytes) { return cache_take(&job_cache, job_class(bytes), bytes); }

// Keeps the blocks of a batch of jobs already gone while the cache has room, and
// frees the others.
static void keep_job_blocks(job_block_t *batch) {
    pthread_mutex_lock(&job_cache.lock);
    for (job_block_t *b = batch, *n; b; b = n) {
        n = b->batch;
        if (!cache_push(&job_cache, job_class(b->size), b, b->size)) free(b);
    }
    pthread_mutex_unlock(&job_cache.lock);
}

static void free_cached_jobs() {
    pthread_mutex_lock(&job_cache.lock);
    cache_empty(&job_cache, [](job_block_t *b) { free(b); });
    pthread_mutex_unlock(&job_cache.lock);
}

// What a job holds, and the job itself, gone but for its block.
static void clear_job(job_t *job) {
    if (job->dir_left >= 0) close(job->dir_left);
    subdirs_free(&job->rest);
    job_bytes -= static_cast<long>(job->bytes);
    free(job->children);
    free(job->ranks);
    job->~job_t();
}

void free_job(job_t *job) {
    clear_job(job);
    free(job);
}

// Memory the main thread is done with.
//
// Freeing what a worker allocated takes that worker's arena lock and walks cold
// memory: on the printer's path it cost a tenth of its time. The main thread
// hands consumed chunks and finished jobs back instead, on lists that a worker
// empties at once with an exchange; the worker reuses a chunk of the size it
// needs and keeps the rest for any thread (below). Once no worker runs, the main
// thread frees them itself.
static std::atomic<chunk_t *> spent_chunks;   // linked through next_spent
static std::atomic<job_t *> spent_jobs;       // linked through up

// Puts the items first to last, linked through link, in front of list.
template <typename T, typename Link> static void give_back(std::atomic<T *> &list, T *first, T *last, Link link) {
    T *head = list.load(std::memory_order_relaxed);
    do (last->*link) = head;
    while (!list.compare_exchange_weak(head, first, std::memory_order_release, std::memory_order_relaxed));
}

void free_chunk_memory(chunk_t *c) {
    free_own_links(c);
    c->~chunk_t();
    free(c);
}

// Frees the jobs handed back so far, their blocks kept for reuse as there is room.
void free_spent_jobs() {
    job_block_t *batch = nullptr;
    for (job_t *j = spent_jobs.exchange(nullptr, std::memory_order_acquire), *n; j; j = n) {
        n = j->up;
        size_t bytes = job_block_bytes(j->keylen, j->namelen);
        clear_job(j);
        auto *b = new (static_cast<void *>(j)) job_block_t{nullptr, batch, bytes};
        batch = b;
    }
    if (batch) keep_job_blocks(batch);
}

// Chunks kept for reuse, one list per size a reader asks for or cuts to, shared
// by every thread. Freed, a chunk would go back to the C library's arena of the
// thread that allocated it, where no other thread can use it: with many workers
// the arenas held several windows between them. Kept here, the chunks allocated
// in all stay near what the window lets be read ahead.

// The sizes a reader asks for: CHUNK_FIRST, each doubling below CHUNK_LAST, and
// CHUNK_LAST; below them, the sizes first chunks are cut to (CUT_STEP apart).
constexpr int doublings_below_last() {
    int n = 0;
    for (size_t s = CHUNK_FIRST; s < CHUNK_LAST; s *= 2) n++;
    return n;
}
constexpr size_t CUT_STEP = 256;
constexpr int CUT_CLASSES = CHUNK_FIRST / CUT_STEP - 1;
constexpr int CHUNK_CLASSES = CUT_CLASSES + doublings_below_last() + 1;
static block_cache_t<chunk_t, CHUNK_CLASSES, &chunk_t::next_spent> chunk_cache{.limit = WINDOW_BYTES / 2};

// The list a chunk of size bytes is kept on, -1 when it is no size a reader asks
// for or cuts to.
static int chunk_class(size_t size) {
    if (size < CHUNK_FIRST) return size >= CUT_STEP && size % CUT_STEP == 0 ? static_cast<int>(size / CUT_STEP) - 1 : -1;
    if (size == CHUNK_LAST) return CHUNK_CLASSES - 1;
    int k = 0;
    for (size_t s = CHUNK_FIRST; s < size; s *= 2) k++;
    return k < CHUNK_CLASSES - CUT_CLASSES - 1 && CHUNK_FIRST << k == size ? CUT_CLASSES + k : -1;
}

// Frees the chunks handed back so far, but one of size bytes, returned empty, and
// as many of the others as the cache has room for, which are kept; the chunk
// returned comes from the cache when none handed back has its size. Null when
// there is none; a size of 0 empties the cache too, and the jobs' one.
chunk_t *free_spent_chunks(size_t size) {
    chunk_t *kept = nullptr;
    chunk_t *list = spent_chunks.exchange(nullptr, std::memory_order_acquire);
    for (chunk_t *c = list; c; c = c->next_spent) {
        free_own_links(c);
        c->own_links = false;
    }
    pthread_mutex_lock(&chunk_cache.lock);
    for (chunk_t *c = list, *n; c; c = n) {
        n = c->next_spent;
        if (!kept && size && c->size == size) kept = c;
        else if (!size || !cache_push(&chunk_cache, chunk_class(c->size), c, c->size)) free_chunk_memory(c);   // its links are already freed
    }
    if (!kept && size) kept = cache_pop(&chunk_cache, chunk_class(size), size);
    if (size == 0) cache_empty(&chunk_cache, free_chunk_memory);
    pthread_mutex_unlock(&chunk_cache.lock);
    if (size == 0) free_cached_jobs();
    if (kept) {
        kept->next.store(nullptr, std::memory_order_relaxed);
        kept->used = 0;
    }
    return kept;
}

// A cached chunk of size bytes, emptied; null when none is kept.
static chunk_t *take_cached(size_t size) {
    chunk_t *c = cache_take(&chunk_cache, chunk_class(size), size);
    if (c) {
        c->next.store(nullptr, std::memory_order_relaxed);
        c->used = 0;
    }
    return c;
}

// Keeps a worker's unpublished chunk for reuse when the cache has room, else frees it.
static void keep_chunk(chunk_t *c) {
    if (!cache_keep(&chunk_cache, chunk_class(c->size), c, c->size)) free_chunk_memory(c);
}

long cached_chunk_bytes() {
    pthread_mutex_lock(&chunk_cache.lock);
    long n = chunk_cache.bytes;
    pthread_mutex_unlock(&chunk_cache.lock);
    return n;
}

// A worker's new chunk of size bytes, counted in the window; null when memory is refused.
chunk_t *new_chunk(size_t size) {
    chunk_t *c = free_spent_chunks(size);
    if (!c) {
        void *mem = malloc(sizeof(chunk_t) + size);
        if (!mem) return nullptr;
        c = new (mem) chunk_t{};
        c->size = size;
    }
    window_bytes += static_cast<long>(size);
    return c;
}

// Cuts a directory's last chunk, before it is published, to the entries it holds:
// most directories fill a fraction of their first chunk, and the window counts
// what the chunks hold room for. The entries move into a cut chunk handed back
// when the cache has one of that size (so that down deep chains the workers'
// arenas do not each keep their own), else the C library shrinks the block where
// it stands. Only first chunks are cut: larger ones are reused whole.
chunk_t *fit_last_chunk(chunk_t *c) {
    size_t fit = c->used > 0 ? (c->used + CUT_STEP - 1) & ~(CUT_STEP - 1) : CUT_STEP;   // never 0, the size that empties the cache
    if (fit >= c->size) return c;
    size_t was = c->size;
    chunk_t *n = take_cached(fit);
    if (n) {   // a cut chunk handed back, from any worker's arena: the entries move there
        memcpy(n->data, c->data, c->used);
        n->used = c->used;
        n->own_links = c->own_links;
        keep_chunk(c);
    } else {
        n = static_cast<chunk_t *>(realloc(c, sizeof(chunk_t) + fit));
        if (!n) return c;
        n->size = fit;
    }
    window_bytes -= static_cast<long>(was - fit);
    return n;
}

void hand_back_chunks(chunk_t *first, chunk_t *last) { give_back(spent_chunks, first, last, &chunk_t::next_spent); }

void hand_back_job(job_t *job) { give_back(spent_jobs, job, job, &job_t::up); }

}  // namespace walk
