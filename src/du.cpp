// --du: the summing pass and the table of totals. See du.h.
//
// Ownership. The pass runs inside du_begin_operand: the main thread and the
// threads it starts take jobs (one directory each) from one stack under
// stack_lock; a job, its mirror record and its path belong to the thread that
// popped it, and the records of the enclosing directories stay alive as long as
// a job below them does (refs). Each thread keeps its directory records and its
// hard-link sightings in lists of its own (sum_t) until it is joined. Then the
// main thread alone adds the totals up and builds the table; from then until
// du_end_operand the table is read-only, and every thread may read it (the
// walker's readers rank by it, the printer shows it). Nothing here goes through
// the pools: the pool report of a run is the same with or without --du.
#include "du.h"

#include "dirread.h"
#include "filter.h"
#include "walker.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <condition_variable>
#include <pthread.h>

int opt_du = DU_OFF;

bool du_set_mode(const char *word) {
    static const struct {
        const char *word;
        du_mode mode;
    } MODES[] = {{"apparent", DU_APPARENT}, {"disk", DU_DISK}};
    if (!word) {
        opt_du = DU_APPARENT;
        return true;
    }
    for (const auto &m : MODES)
        if (strcmp(word, m.word) == 0) {
            opt_du = m.mode;
            return true;
        }
    return false;
}

namespace {

// One directory the pass met: what it holds once the pass is over.
struct dir_t {
    dev_t dev;
    ino_t ino;
    dir_t *up;           // the enclosing directory, null for the operand
    long long total;     // its own figure, then what lies below it too
    int depth;           // 0 for the operand
    bool partial;        // something below it could not be read
    unsigned stamp;      // the last hard-linked file added through it (add_links)
    dir_t *next;         // the thread's list, then the table's bucket
};

// A file with more than one link, seen in a directory: it counts once in each
// directory above any of the places it is seen in.
struct link_t {
    dev_t dev;
    ino_t ino;
    long long figure;
    dir_t *dir;
};

// A directory to read. rec mirrors the printer's record for the filters; its
// parent is the enclosing job's, which refs keeps alive.
struct job_t {
    nodeinfo_t rec;
    job_t *up;
    dir_t *dir;
    std::atomic<int> refs;   // itself while unread, and one for each job made below it
    job_t *next;             // on the stack
    char path[];             // the path from the working directory; rec.name is its last name
};

// What one thread gathers.
struct sum_t {
    dir_t *dirs = nullptr;
    link_t *links = nullptr;
    size_t nlinks = 0, cap = 0;
    size_t ndirs = 0;
    dirread_t *reader = nullptr;   // the thread's directory reader, made at its first job
};

// The pass's shared state, under stack_lock.
std::mutex stack_lock;
std::condition_variable stack_cv;
job_t *stack;            // jobs not yet taken, last pushed first
int busy;                // threads reading a job

// The table of the current operand; read-only between the passes.
dir_t **buckets;
size_t bucket_mask;
dir_t *all_dirs;         // every record, chained for freeing

size_t bucket_of(dev_t dev, ino_t ino) {
    uint64_t h = (static_cast<uint64_t>(ino) ^ (static_cast<uint64_t>(dev) << 32)) * 0x9E3779B97F4A7C15ull;
    return static_cast<size_t>(h >> 20) & bucket_mask;
}

const dir_t *find(const struct stat &sb) {
    if (!buckets) return nullptr;
    for (const dir_t *d = buckets[bucket_of(sb.st_dev, sb.st_ino)]; d; d = d->next)
        if (d->ino == sb.st_ino && d->dev == sb.st_dev) return d;
    return nullptr;
}

dir_t *new_dir(sum_t *s, const struct stat &sb, dir_t *up) {
    auto *d = static_cast<dir_t *>(malloc(sizeof(dir_t)));
    if (!d) return nullptr;
    *d = {sb.st_dev, sb.st_ino, up, du_own_figure(sb), up ? up->depth + 1 : 0, false, 0, s->dirs};
    s->dirs = d;
    s->ndirs++;
    return d;
}

// A job for directory name (status sb) below up (null for the operand, whose path is name).
job_t *new_job(job_t *up, const char *name, const struct stat &sb, dir_t *dir) {
    size_t nlen = strlen(name);
    size_t plen = up ? strlen(up->path) : 0;
    size_t sep = up ? path_separator_len(up->path, plen) : 0;
    auto *j = static_cast<job_t *>(malloc(sizeof(job_t) + plen + sep + nlen + 1));
    if (!j) return nullptr;
    new (j) job_t{};
    if (up) memcpy(j->path, up->path, plen);
    if (sep) j->path[plen] = '/';
    memcpy(j->path + plen + sep, name, nlen + 1);
    j->rec.name = j->path + plen + sep;
    j->rec.namelen = static_cast<int>(nlen);
    j->rec.sb = sb;
    j->rec.parent = up ? &up->rec : nullptr;
    j->up = up;
    j->dir = dir;
    j->refs.store(1, std::memory_order_relaxed);
    if (up) up->refs.fetch_add(1, std::memory_order_relaxed);
    return j;
}

// Drops one reference; a job nobody needs any more is freed, and so may be the ones above it.
void release(job_t *j) {
    while (j && j->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        job_t *up = j->up;
        j->~job_t();
        free(j);
        j = up;
    }
}

bool add_link(sum_t *s, const struct stat &sb, dir_t *dir) {
    if (s->nlinks == s->cap) {
        size_t cap = s->cap ? 2 * s->cap : 256;
        auto *l = static_cast<link_t *>(realloc(s->links, cap * sizeof(link_t)));
        if (!l) return false;
        s->links = l;
        s->cap = cap;
    }
    s->links[s->nlinks++] = {sb.st_dev, sb.st_ino, du_own_figure(sb), dir};
    return true;
}

void push(job_t *first, job_t *last) {
    std::lock_guard<std::mutex> g(stack_lock);
    last->next = stack;
    stack = first;
    stack_cv.notify_all();
}

// A subdirectory met in job's directory: its record, and a job when the
// directory filters let it be read; false when something is lost for want of memory.
bool meet_subdir(sum_t *s, job_t *job, const char *name, const struct stat &sb, job_t **made) {
    dir_t *d = new_dir(s, sb, job->dir);
    if (!d) return false;
    job_t *child = new_job(job, name, sb, d);
    if (!child) {
        d->partial = true;
        return false;
    }
    if (dir_counted(&child->rec)) {
        child->next = *made;
        *made = child;
    } else {
        release(child);   // shown by the listing, never read: only its own figure counts
    }
    return true;
}

// Reads one directory: the single-linked entries go into its total, the others
// into the thread's sightings, the subdirectories onto the stack.
void read_job(sum_t *s, job_t *job) {
    dir_t *dir = job->dir;
    if (!s->reader) s->reader = static_cast<dirread_t *>(malloc(sizeof(dirread_t)));
    int fd = s->reader ? open_listed_dir(job->path, &job->rec.sb) : -1;
    if (fd < 0) {
        dir->partial = true;
        return;
    }
    dirread_t *d = s->reader;
    dirread_start(d, fd);
    const bool filtering = filters_any();
    job_t *made = nullptr, *last = nullptr;
    long long sum = 0;
    for (;;) {
        dirread_entry_t ent;
        if (!dirread_next(d, &ent)) {
            if (errno != 0) dir->partial = true;
            break;
        }
        const char *n = ent.name;
        filter_answer a = filtering ? filter_entry(&job->rec, fd, n) : FILTER_KEEP;
        if (a == FILTER_DROP) continue;
        struct stat sb;
        if (a == FILTER_NO_MEMORY || fstatat(fd, n, &sb, AT_SYMLINK_NOFOLLOW) != 0) {
            dir->partial = true;
            continue;
        }
        bool kept = true;
        if (S_ISDIR(sb.st_mode)) {
            job_t *before = made;
            kept = meet_subdir(s, job, n, sb, &made);
            if (made != before && !last) last = made;
        } else if (sb.st_nlink > 1) {
            kept = add_link(s, sb, dir);
        } else {
            sum += du_own_figure(sb);
        }
        if (!kept) dir->partial = true;
    }
    close(fd);
    dir->total += sum;
    if (made) push(made, last);
}

// Takes jobs until the stack is empty and no thread is reading one (which could push more).
void take_jobs(sum_t *s) {
    for (;;) {
        job_t *job;
        {
            std::unique_lock<std::mutex> g(stack_lock);
            stack_cv.wait(g, [] { return stack || busy == 0; });
            if (!stack) return;
            job = stack;
            stack = job->next;
            busy++;
        }
        read_job(s, job);
        {
            std::lock_guard<std::mutex> g(stack_lock);
            if (--busy == 0 && !stack) stack_cv.notify_all();
        }
        release(job);
    }
}

void *pass_thread(void *arg) {
    take_jobs(static_cast<sum_t *>(arg));
    return nullptr;
}

// Adds each multiply-linked file once to every directory at or above any place it
// was seen in: the sightings sorted by file, a stamp per file stops each climb
// where an earlier sighting of it already counted.
void add_links(link_t *links, size_t n) {
    std::sort(links, links + n, [](const link_t &a, const link_t &b) {
        return a.dev != b.dev ? a.dev < b.dev : a.ino < b.ino;
    });
    unsigned stamp = 0;
    for (size_t i = 0; i < n; i++) {
        if (i == 0 || links[i].ino != links[i - 1].ino || links[i].dev != links[i - 1].dev) stamp++;
        for (dir_t *d = links[i].dir; d && d->stamp != stamp; d = d->up) {
            d->stamp = stamp;
            d->total += links[i].figure;
        }
    }
}

// Every directory's total and mark from those below it, the deepest first.
void add_up(dir_t **all, size_t n) {
    std::sort(all, all + n, [](const dir_t *a, const dir_t *b) { return a->depth > b->depth; });
    for (size_t i = 0; i < n; i++)
        if (dir_t *up = all[i]->up) {
            up->total += all[i]->total;
            up->partial |= all[i]->partial;
        }
}

// The table of the records; false when memory is refused.
bool make_table(dir_t **all, size_t n) {
    size_t size = 16;
    while (size < 2 * n) size *= 2;
    buckets = static_cast<dir_t **>(calloc(size, sizeof(dir_t *)));
    if (!buckets) return false;
    bucket_mask = size - 1;
    for (size_t i = 0; i < n; i++) {
        dir_t *&head = buckets[bucket_of(all[i]->dev, all[i]->ino)];
        all[i]->next = head;
        head = all[i];
    }
    return true;
}

// The threads' gatherings become the table: partial totals first, then the hard links.
void finish(sum_t *sums, int count) {
    size_t ndirs = 0, nlinks = 0;
    for (int i = 0; i < count; i++) ndirs += sums[i].ndirs, nlinks += sums[i].nlinks;
    auto **all = static_cast<dir_t **>(malloc(ndirs * sizeof(dir_t *)));
    auto *links = static_cast<link_t *>(malloc((nlinks ? nlinks : 1) * sizeof(link_t)));
    size_t k = 0, l = 0;
    for (int i = 0; i < count; i++) {
        for (dir_t *d = sums[i].dirs, *next; d; d = next) {
            next = d->next;
            if (all) all[k++] = d;
            d->next = all_dirs;   // kept for freeing until the table is built
            all_dirs = d;
        }
        if (links && sums[i].nlinks) memcpy(links + l, sums[i].links, sums[i].nlinks * sizeof(link_t));
        l += sums[i].nlinks;
        free(sums[i].links);
        free(sums[i].reader);
    }
    // Without the memory to settle them, no total is known: every directory shows its own, partial.
    if (all && links) {
        add_up(all, ndirs);
        add_links(links, nlinks);
        dir_t *keep = all_dirs;
        all_dirs = nullptr;
        if (!make_table(all, ndirs)) all_dirs = keep;
    }
    free(links);
    free(all);
}

}  // namespace

long long du_figure(const struct stat &sb) {
    if (!S_ISDIR(sb.st_mode)) return du_own_figure(sb);
    const dir_t *d = find(sb);
    return d ? d->total : du_own_figure(sb);
}

bool du_total_partial(const struct stat &sb) {
    if (!S_ISDIR(sb.st_mode)) return false;
    const dir_t *d = find(sb);
    return !d || d->partial;
}

int du_pass_threads() {
    // The pass waits on status calls alone, never on the printer, so on a few
    // processors more threads than the walk's keep the disk busy: two processors,
    // cold caches, a million entries took 0.43 times du's time with 8 threads and
    // 0.52 with the walk's 4; warm, 8 were faster too. One processor keeps one.
    constexpr int FLOOR = 8;
    if (int chosen = walker_threads_chosen()) return chosen;
    int n = walker_threads();
    return n > 1 && n < FLOOR ? FLOOR : n;
}

void du_begin_operand(const nodeinfo_t *root, int threads) {
    du_end_operand();
    if (!opt_du || !S_ISDIR(root->sb.st_mode)) return;
    sum_t *sums = new (std::nothrow) sum_t[threads < 1 ? 1 : threads];
    if (!sums) return;
    dir_t *top = new_dir(&sums[0], root->sb, nullptr);
    job_t *job = top ? new_job(nullptr, root->name, root->sb, top) : nullptr;
    if (top && !job) top->partial = true;
    if (job) {
        stack = job;
        job->next = nullptr;
        busy = 0;
        pthread_t ids[256];
        int started = 0;
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        pthread_attr_setstacksize(&attr, WALK_WORKER_STACK);
        while (started + 1 < threads && started < 256 &&
               pthread_create(&ids[started], &attr, pass_thread, &sums[started + 1]) == 0)
            started++;
        pthread_attr_destroy(&attr);
        take_jobs(&sums[0]);
        for (int i = 0; i < started; i++) pthread_join(ids[i], nullptr);
    }
    finish(sums, threads < 1 ? 1 : threads);
    delete[] sums;
}

void du_end_operand() {
    if (buckets) {
        for (size_t i = 0; i <= bucket_mask; i++)
            for (dir_t *d = buckets[i], *next; d; d = next) {
                next = d->next;
                free(d);
            }
        free(buckets);
        buckets = nullptr;
    }
    for (dir_t *d = all_dirs, *next; d; d = next) {
        next = d->next;
        free(d);
    }
    all_dirs = nullptr;
}
