// Reading a large hashed directory in ranges. See walk_range.h.
//
// Who owns what: the directory's reader (a worker) makes the set, draws each
// range thread's descriptors, starts a thread for each range from 1 on, and alone
// reads a range after joining its thread (range_wait), which is the only handing
// over. A range thread touches its own range_t, descriptor and reader, new chunks
// (counted in the window as any worker's) and its range's keys; it reads
// quitting and the set's abandon flag. The descriptors go back when the set ends.
#include "walk_range.h"

#include "fd_budget.h"
#include "walk_read.h"
#include "walk_threads.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <linux/fs.h>
#include <new>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace walk {

namespace {

constexpr long EXT4_MAGIC = 0xEF53;
constexpr off_t HASH_END = LLONG_MAX;          // the offset ext4 gives the end of a hashed directory
constexpr int MAX_RANGES = 16;
constexpr off_t RANGE_BYTES = 256 * 1024;       // directory blocks worth a range (some 8,000 entries)
constexpr size_t RANGE_STACK = 128 * 1024;

long range_cpus = 1;

struct range_thread_t {
    range_t range;
    range_set_t *set;
    job_t *job;
    dirread_t *reader;
    int fd;                         // the directory opened anew: an offset of its own
    bool drawn;                     // READER_FDS drawn from the descriptor budget for it
    pthread_t thread;
    bool started, joined;
};

// Keeps a chunk the range's reader filled, or gives back an empty one.
void keep_chunk_read(range_t *r, chunk_t *c) {
    if (c->used == 0) {
        window_bytes -= static_cast<long>(c->size);
        free_chunk_memory(c);
        return;
    }
    collect_keys(c, &r->ranking);
    c->next_spent = nullptr;
    if (r->last) r->last->next_spent = c;
    else r->first = c;
    r->last = c;
}

}  // namespace

struct range_set_t {
    int n;
    std::atomic<bool> abandon;      // the set could not be made whole: stop
    range_thread_t t[MAX_RANGES];   // from 1 on
};

namespace {

void *range_main(void *arg) {
    auto *t = static_cast<range_thread_t *>(arg);
    range_t *r = &t->range;
    while (!quitting.load(std::memory_order_relaxed) && !t->set->abandon.load(std::memory_order_relaxed)) {
        chunk_t *c = new_chunk(CHUNK_LAST);
        if (!c) {
            r->left |= LEFT_REST;
            break;
        }
        int left = 0;
        bool more = fill_chunk(t->reader, &t->job->rec, c, nullptr, nullptr, &left, t->job, nullptr);
        int err = errno;
        keep_chunk_read(r, c);
        r->left |= left;
        if (left & LEFT_REST) break;
        if (!more) {
            r->failed = err != 0;
            break;
        }
    }
    r->stop = t->reader->next_off;
    r->given = t->reader->given;
    return nullptr;
}

// Opens the directory anew for range i, seeks to its start and starts its thread.
bool start_range(range_set_t *set, int i, const dirread_t *dir) {
    range_thread_t *t = &set->t[i];
    t->fd = openat(dir->fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (t->fd < 0) return false;
    t->reader = static_cast<dirread_t *>(malloc(sizeof(dirread_t)));
    if (!t->reader || lseek(t->fd, t->range.from, SEEK_SET) != t->range.from) return false;
    dirread_start(t->reader, t->fd, dir->searchable);
    t->reader->next_off = t->range.from;
    t->reader->end_off = t->range.to;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, RANGE_STACK);
    t->started = pthread_create(&t->thread, &attr, range_main, t) == 0;
    pthread_attr_destroy(&attr);
    return t->started;
}

}  // namespace

void range_setup(long cpus) { range_cpus = cpus; }

int ranges_for(const dirread_t *dir, const job_t *job) {
    if (range_cpus < 2 || !job->wanted.load(std::memory_order_acquire)) return 0;
    long n = static_cast<long>(job->rec.sb.st_size / RANGE_BYTES);
    if (n > range_cpus) n = range_cpus;
    if (n > MAX_RANGES) n = MAX_RANGES;
    if (n < 2 || dir->next_off <= 0 || dir->next_off >= HASH_END) return 0;
    struct statfs fs;
    int flags = 0;
    if (fstatfs(dir->fd, &fs) != 0 || fs.f_type != EXT4_MAGIC) return 0;
    if (ioctl(dir->fd, FS_IOC_GETFLAGS, &flags) != 0 || !(flags & FS_INDEX_FL)) return 0;
    return static_cast<int>(n);
}

// Cuts n to the ranges whose threads can draw their descriptors now (the reader's own
// is range 0, and a range not cut away would be its); draws them; at least 1.
static int draw_ranges(int n) {
    int drawn = 1;
    while (drawn < n && fd_try_take(READER_FDS)) drawn++;
    return drawn;
}

range_set_t *ranges_start(dirread_t *dir, job_t *job, int n) {
    void *mem = malloc(sizeof(range_set_t));
    if (!mem) return nullptr;
    n = draw_ranges(n);
    if (n < 2) {
        free(mem);
        return nullptr;
    }
    auto *set = new (mem) range_set_t{};
    set->n = n;
    off_t from = dir->next_off, span = (HASH_END - from) / n;
    for (int i = 1; i < n; i++) {
        range_thread_t *t = &set->t[i];
        t->set = set;
        t->job = job;
        t->fd = -1;
        t->drawn = true;
        t->range.from = from + span * i;
        t->range.to = i + 1 < n ? from + span * (i + 1) : HASH_END;
    }
    bool ok = true;
    for (int i = 1; i < n && ok; i++) ok = start_range(set, i, dir);
    if (!ok) {
        set->abandon.store(true);
        ranges_end(set);
        return nullptr;
    }
    dir->end_off = from + span;
    return set;
}

range_t *range_wait(range_set_t *set, int i) {
    range_thread_t *t = &set->t[i];
    if (t->started && !t->joined) pthread_join(t->thread, nullptr);
    t->joined = true;
    return &t->range;
}

// Frees the chunks of a range that is not published, and its keys.
static void range_discard(range_t *r) {
    for (chunk_t *c = r->first, *n; c; c = n) {
        n = c->next_spent;
        window_bytes -= static_cast<long>(c->size);
        free_chunk_memory(c);
    }
    r->first = r->last = nullptr;
    int none;
    finish_ranking(&r->ranking, false, &none);
}

void ranges_end(range_set_t *set) {
    for (int i = 1; i < set->n; i++) {
        range_thread_t *t = &set->t[i];
        range_wait(set, i);
        range_discard(&t->range);
        if (t->fd >= 0) close(t->fd);
        if (t->drawn) fd_give(READER_FDS);
        free(t->reader);
    }
    set->~range_set_t();
    free(set);
}

}  // namespace walk
