// The job queue. See walk_queue.h for what it holds, walk_job.h for a job's
// life. Owners: queue_lock guards the heap, the posted tasks, idle and the keys
// of the jobs in flight (each worker writes its own slot); a job's fields belong
// to whoever its state and flags say; the counts are atomic.
#include "walk_queue.h"

#include "filter.h"
#include "grow.h"
#include "order.h"
#include "path_join.h"
#include "walk_pace.h"
#include "settings.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <pthread.h>

namespace walk {

std::atomic<int> blocked;           // workers waiting on window_cond
std::atomic<long> window_limit{WINDOW_BYTES};   // set by the main thread, read by all
std::atomic<int> window_dirs;       // jobs claimed by workers and not yet consumed
std::atomic<bool> quitting;         // workers stop at once
std::atomic<bool> retiring;         // workers stop after the job in hand
std::atomic<int> open_tasks;        // task_count, for a look without the lock

namespace {

constexpr int MAX_TASKS = 16;           // tasks posted at once
// Where each status call waits a round trip, every reader shares its chunks' calls.
constexpr int MAX_TASKS_SLOW = 4 * MAX_WORKERS;
stat_task_t *tasks[MAX_TASKS_SLOW];      // under queue_lock: status calls open to helpers
int task_count;

pthread_mutex_t queue_lock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t work_cond = PTHREAD_COND_INITIALIZER;     // a job was pushed, or stop
pthread_cond_t window_cond = PTHREAD_COND_INITIALIZER;   // the window drained, or stop
job_t **heap;                       // under queue_lock: pending jobs, a binary heap on key
size_t heap_len, heap_cap;
int idle;                           // under queue_lock: workers waiting on work_cond

unsigned long tasks_posted;         // under queue_lock: tasks posted so far

bool keys_less(const unsigned char *a, size_t alen, const unsigned char *b, size_t blen) {
    int c = memcmp(a, b, alen < blen ? alen : blen);
    return c < 0 || (c == 0 && alen < blen);
}

bool key_less(const job_t *a, const job_t *b) { return keys_less(a->key, a->keylen, b->key, b->keylen); }

// The key of the job each worker is reading, so that past the window the job
// first in print order can be told from read-ahead further down. A slot, busy
// included, is written under queue_lock by its worker only (busy set as it claims
// a job, cleared as it comes back for the next one) and read under it by the others.
struct in_flight_t {
    std::atomic<bool> busy;
    unsigned char *key;
    size_t len, cap;
};
in_flight_t in_flight[MAX_WORKERS];
std::atomic<int> workers_known;       // slots handed out
thread_local int self = -1;           // this worker's slot, -1 on the main thread

// Under queue_lock: this worker reads job now.
void note_claimed(const job_t *job) {
    if (self < 0) return;
    in_flight_t &f = in_flight[self];
    if (job->keylen > f.cap) {
        void *grown = realloc(f.key, job->keylen + 64);
        if (!grown) return;   // the slot stays free: this job only loses its priority
        f.key = static_cast<unsigned char *>(grown);
        f.cap = job->keylen + 64;
    }
    memcpy(f.key, job->key, job->keylen);
    f.len = job->keylen;
    f.busy.store(true, std::memory_order_relaxed);
}

// Under queue_lock: how many of the jobs that come before top in print order
// other workers are reading, the first pending one included, counted up to limit.
int ahead_of(const job_t *top, int limit) {
    int before = heap_len > 0 && heap[0] != top && key_less(heap[0], top);
    int n = std::min(workers_known.load(std::memory_order_relaxed), MAX_WORKERS);
    for (int w = 0; w < n && before < limit; w++) {
        const in_flight_t &f = in_flight[w];
        if (w != self && f.busy.load(std::memory_order_relaxed) && keys_less(f.key, f.len, top->key, top->keylen))
            before++;
    }
    return before;
}

// Under queue_lock: whether a worker may claim top, the first pending job or the
// first child of what it read. Past the window only the jobs of the first
// BAND_LANES lines of reading in print order, and never past one and a half
// windows: on chains of deep directories, read-ahead spread over as many chains
// as there are workers leaves each only a few levels ready when the printer
// comes to it, and it then reads the rest itself.
bool window_admits(const job_t *top) {
    long bytes = window_bytes.load(), limit = window_limit.load(std::memory_order_relaxed);
    int dirs = window_dirs.load();
    if (bytes < limit && dirs < WINDOW_DIRS) return true;
    if (bytes >= limit + limit / 2 || dirs >= WINDOW_DIRS + WINDOW_DIRS / 2) return false;
    return ahead_of(top, BAND_LANES) < BAND_LANES;
}

// Under queue_lock: adds a job; false when the heap cannot grow (the main thread reads it then).
static bool heap_push(job_t *job) {
    if (!grow_array(heap, heap_cap, heap_len + 1)) return false;
    size_t i = heap_len++;
    for (; i > 0 && key_less(job, heap[(i - 1) / 2]); i = (i - 1) / 2) heap[i] = heap[(i - 1) / 2];
    heap[i] = job;
    job->in_heap.store(true, std::memory_order_relaxed);
    return true;
}

// Under queue_lock: removes and returns the first job (heap_len > 0).
job_t *heap_pop() {
    job_t *top = heap[0], *last = heap[--heap_len];
    size_t i = 0;
    for (;;) {
        size_t c = 2 * i + 1;
        if (c >= heap_len) break;
        if (c + 1 < heap_len && key_less(heap[c + 1], heap[c])) c++;
        if (!key_less(heap[c], last)) break;
        heap[i] = heap[c];
        i = c;
    }
    if (heap_len > 0) heap[i] = last;
    return top;
}

}  // namespace

// A level of an order key: a rank below 255 in one byte, a larger one as 255 and
// four bytes, big-endian. No code is the start of another and the codes compare
// as their ranks, so memcmp of two keys is still the print order; and a key costs
// a byte a level in most trees, where jobs down a deep chain each hold one.
constexpr uint32_t RANK_ESCAPE = 255;

static size_t rank_code_len(uint32_t rank) { return rank < RANK_ESCAPE ? 1 : 5; }

static void put_rank_code(unsigned char *r, uint32_t rank) {
    if (rank < RANK_ESCAPE) {
        r[0] = static_cast<unsigned char>(rank);
        return;
    }
    r[0] = RANK_ESCAPE;
    r[1] = static_cast<unsigned char>(rank >> 24), r[2] = static_cast<unsigned char>(rank >> 16);
    r[3] = static_cast<unsigned char>(rank >> 8), r[4] = static_cast<unsigned char>(rank);
}

// A new pending job for a subdirectory: key = parent key + rank; its path is the
// parent's path + name, kept only as a length (job_path builds it).
job_t *new_job(const job_t *parent, uint32_t rank, const char *name, size_t nlen, const struct stat *sb) {
    // The rule reads the path's text only when it is one byte long, and a path of
    // one byte is the root's own name: the name stands for the text.
    size_t pathlen = parent ? path_join_len(parent->rec.name, parent->pathlen, nlen) : nlen;
    size_t keylen = (parent ? parent->keylen : 0) + rank_code_len(rank);
    size_t bytes = job_block_bytes(keylen, nlen);
    void *mem = take_job_block(bytes);
    if (!mem) mem = malloc(bytes);
    if (!mem) return nullptr;
    job_t *job = new (mem) job_t{};
    job->dir_left = -1;
    job->bytes = bytes;
    job_bytes += static_cast<long>(bytes);
    job->key = reinterpret_cast<unsigned char *>(job + 1);
    job->keylen = keylen;
    job->pathlen = pathlen;
    job->namelen = nlen;
    if (parent) memcpy(job->key, parent->key, parent->keylen);
    put_rank_code(job->key + keylen - rank_code_len(rank), rank);
    char *own_name = reinterpret_cast<char *>(job->key + keylen);
    memcpy(own_name, name, nlen);
    own_name[nlen] = '\0';
    job->depth = parent ? parent->depth + 1 : 1;
    job->rec.name = own_name;
    job->rec.namelen = static_cast<int>(nlen);
    job->rec.sb = *sb;
    job->rec.parent = parent ? const_cast<nodeinfo_t *>(&parent->rec) : nullptr;
    if (parent) {
        job->up_known = true;
        job->up_dev = parent->rec.sb.st_dev;
        job->up_ino = parent->rec.sb.st_ino;
    }
    return job;
}

// Writes the path of the records from r up to its root into buf (PATH_BUFFER
// bytes), each name after the one before it by path_join.h's rule; its length, or
// -1 when it does not fit.
static long put_record_path(const nodeinfo_t *r, char *buf) {
    size_t n = static_cast<size_t>(r->namelen);
    if (r->parent) {
        long len = put_record_path(r->parent, buf);
        return len < 0 ? -1 : path_join(buf, PATH_BUFFER, buf, static_cast<size_t>(len), r->name, n);
    }
    if (n >= PATH_BUFFER) return -1;
    memcpy(buf, r->name, n);
    buf[n] = '\0';
    return static_cast<long>(n);
}

bool job_path(const job_t *job, char *buf) {
    return job->pathlen < PATH_BUFFER && put_record_path(&job->rec, buf) == static_cast<long>(job->pathlen);
}

const struct stat *job_status(const job_t *job) { return &job->rec.sb; }

bool job_before(const job_t *a, const job_t *b) { return key_less(a, b); }

// Makes the jobs of the next subdirectories waiting in job->rest, in the order
// the printer will sort them, while the job budget allows, and queues them for
// the workers. With claim, the first one is returned claimed instead when it is
// the job a worker would take next anyway: its reader goes on with it, by name
// from where it stands. Called by the directory's reader, and later by the
// printer as it takes the children (never both: the reader is done by then).
job_t *add_children(job_t *job, bool claim) {
    int from = job->nchildren;
    subdirs_t *rest = &job->rest;
    for (; job->rest_next < rest->count && job_bytes.load(std::memory_order_relaxed) < JOB_BYTES; job->rest_next++) {
        int i = job->rest_next;
        nodeinfo_t *s = rest->list[i];
        rest->list[i] = nullptr;
        // An entry whose path the printer cannot compose gets no record, so no job.
        bool fits = path_join_len(job->rec.name, job->pathlen, s->namelen) < PATH_BUFFER;
        job_t *kid = fits ? new_job(job, static_cast<uint32_t>(i), s->name, s->namelen, &s->sb) : nullptr;
        free(s);
        if (!kid) continue;
        if (dir_listed(&kid->rec)) job->children[job->nchildren++] = kid;   // the printer's own decision
        else free_job(kid);
    }
    int n = job->nchildren;
    job->untaken += n - from;
    if (n == from) return nullptr;
    job_t **kids = job->children;
    pthread_mutex_lock(&queue_lock);
    job_t *next = nullptr;
    if (claim && from == 0 && task_count == 0 && (heap_len == 0 || key_less(kids[0], heap[0])) &&
        window_admits(kids[0])) {
        next = kids[0];
        next->state.store(READING);
        window_dirs++;
        note_claimed(next);
    }
    int pushed = 0;
    for (int i = from + (next ? 1 : 0); i < n && heap_push(kids[i]); i++) pushed++;
    for (int i = 0; i < pushed && i < idle; i++) pthread_cond_signal(&work_cond);
    // A worker stopped by the full window may take a job that comes before its read-ahead.
    if (pushed > 0 && blocked.load() > 0 && window_admits(heap[0])) pthread_cond_signal(&window_cond);
    pthread_mutex_unlock(&queue_lock);
    return next;
}

// The subdirectories met while reading a directory become its children: sorted
// as the printer will sort them, ties included (so that the printer finds each
// where its search stands), then made into jobs as the budget allows.
job_t *make_children(job_t *job, subdirs_t *subs, bool claim) {
    if (subs->failed || subs->count == 0 || quitting.load() || retiring.load()) return nullptr;
    order_records_read(subs->list, subs->count, sort_function);   // they were met in read order
    job->children = static_cast<job_t **>(malloc(subs->count * sizeof(job_t *)));
    if (!job->children) return nullptr;
    job->rest = *subs;   // the job owns the records from here on
    *subs = subdirs_t{};
    return add_children(job, claim);
}

namespace {

// Under queue_lock: the first posted task with calls left: of any job (job null),
// of job's own directory (own), or of one the printer needs before job's.
stat_task_t *first_task(const job_t *job, bool own) {
    stat_task_t *first = nullptr;
    for (int i = 0; i < task_count; i++) {
        stat_task_t *c = tasks[i];
        if (c->next.load() >= c->count || (first && first->order < c->order)) continue;
        if (!job || (own ? c->job == job : key_less(c->job, job))) first = c;
    }
    return first;
}

}  // namespace

void queue_enter() {
    int slot = workers_known.fetch_add(1);
    self = slot < MAX_WORKERS ? slot : -1;
}

job_t *queue_take(stat_task_t **help) {
    free_spent_jobs();
    pthread_mutex_lock(&queue_lock);
    job_t *job = nullptr;
    *help = nullptr;
    if (self >= 0) in_flight[self].busy.store(false, std::memory_order_relaxed);   // done with the last one
    while (!quitting.load() && !retiring.load()) {
        if (stat_task_t *t = task_count > 0 ? first_task(nullptr, false) : nullptr) {
            t->helpers++;   // while it is listed its reader waits for its helpers
            *help = t;
            break;
        }
        if (heap_len == 0) {
            idle++;
            pthread_cond_wait(&work_cond, &queue_lock);
            idle--;
            continue;
        }
        blocked++;   // before the test: a main thread that drains the window then sees it
        if (!window_admits(heap[0])) {
            pthread_cond_wait(&window_cond, &queue_lock);
            blocked--;
            continue;
        }
        blocked--;
        job_t *top = heap_pop();
        if (top->dead) {
            free_job(top);
            continue;
        }
        int expected = PENDING;
        bool claimed = top->state.compare_exchange_strong(expected, READING);
        if (claimed) {
            window_dirs++;
            note_claimed(top);
        }
        // The last look at a job left unclaimed: from here the main thread frees it without the lock.
        top->in_heap.store(false, std::memory_order_release);
        if (claimed) {
            job = top;
            break;
        }
    }
    pthread_mutex_unlock(&queue_lock);
    return job;
}

// Makes a newly published chunk (or the end) visible to a sleeping main thread.
void bump(job_t *job) {
    job->seq.fetch_add(1);
    if (job->waiting.load()) job->seq.notify_one();
}


bool task_post(stat_task_t *t) {
    const int slice = pace_slice();
    int slices = (t->count + slice - 1) / slice;
    pthread_mutex_lock(&queue_lock);
    // Posted even when no worker is idle: busy ones help between their own entries.
    bool posted = slices > 1 && task_count < (pace_slow() ? MAX_TASKS_SLOW : MAX_TASKS);
    if (posted) {
        t->order = ++tasks_posted;
        tasks[task_count++] = t;
    }
    open_tasks.store(task_count, std::memory_order_relaxed);
    for (int i = 0; posted && i < slices - 1 && i < idle; i++) pthread_cond_signal(&work_cond);
    pthread_mutex_unlock(&queue_lock);
    return posted;
}

void task_retire(stat_task_t *t) {
    pthread_mutex_lock(&queue_lock);
    for (int i = 0; i < task_count; i++)
        if (tasks[i] == t) tasks[i] = tasks[--task_count];
    open_tasks.store(task_count, std::memory_order_relaxed);
    pthread_mutex_unlock(&queue_lock);
}

stat_task_t *task_claim(const job_t *job, bool own) {
    pthread_mutex_lock(&queue_lock);
    stat_task_t *t = first_task(job, own);
    if (t) t->helpers++;   // while it is listed its reader waits for its helpers
    pthread_mutex_unlock(&queue_lock);
    return t;
}

bool queue_push(job_t *job) {
    pthread_mutex_lock(&queue_lock);
    bool queued = heap_push(job);
    if (queued) pthread_cond_signal(&work_cond);
    pthread_mutex_unlock(&queue_lock);
    return queued;
}

bool queue_forget(job_t *job) {
    // Once out of the heap no worker reaches the job again: only a job still in it needs the lock.
    if (!job->in_heap.load(std::memory_order_acquire)) return false;
    pthread_mutex_lock(&queue_lock);
    bool keep = job->in_heap.load(std::memory_order_relaxed);
    if (keep) job->dead = true;
    pthread_mutex_unlock(&queue_lock);
    return keep;
}

void queue_stop(bool at_once) {
    pthread_mutex_lock(&queue_lock);
    (at_once ? quitting : retiring).store(true);
    pthread_cond_broadcast(&work_cond);
    pthread_cond_broadcast(&window_cond);
    pthread_mutex_unlock(&queue_lock);
}

void queue_after_stop() {
    // Nobody pops the heap any more: the jobs marked dead in it are freed here,
    // the others are the main thread's to claim and free.
    for (size_t i = 0; i < heap_len; i++) {
        if (heap[i]->dead) free_job(heap[i]);
        else heap[i]->in_heap.store(false);
    }
    heap_len = 0;
}

void window_wake() {
    pthread_mutex_lock(&queue_lock);
    pthread_cond_broadcast(&window_cond);
    pthread_mutex_unlock(&queue_lock);
}

}  // namespace walk
