// The summing pass of --du. See du_pass.h.
//
// Ownership. du_pass_run's caller (the main thread) and the workers it starts
// take directories to sum (du_job_t, one directory each) from one stack under
// stack_lock; a job, its mirror record and its path belong to the thread that
// popped it, and the jobs of the enclosing directories stay alive as long as a
// job below them does (refs). A job's descriptor, once it is read, is kept for
// the jobs below it when the budget allows (fd): set before its children are
// pushed, read only by them, closed by the last of them to open. Each thread keeps its
// places, sightings and faults in a gather_t of its own until it is joined;
// then the main thread alone writes the messages and hands everything over.
//
// Pace. Threads time their opens and first status calls (walk_pace.h). On a slow
// file system a pass whose threads nobody chose grows to the walk's slow count
// (the first thread to see it starts them, under stack_lock), and a directory read
// from then on hands its status calls out in shares (share_t), taken before jobs;
// its descriptor stays until its reader, shares and jobs below are done (users).
//
// Descriptors. Workers draw from the descriptor budget before each open and
// give back after; kept descriptors are drawn too, up to half the budget, and
// the workers are at most a quarter of it, each needing two at most, so the
// pass alone never runs the budget dry. The main thread opens on the printer's
// reserve. An open refused for want of descriptors (by the budget or by the
// system) is never taken as unreadable: a worker puts its job back and stops
// (fewer threads), the main thread stops the workers and tries again alone;
// only then is it an error.
//
// Memory. A refused allocation stops every thread; the main thread then ends
// the run, before anything of the operand's listing is written. Nothing here
// goes through the pools: the pool report is the same with or without --du.
// What a directory's reader keeps of it for the listing (du_known.h) is the
// one exception: refused memory there only means that the listing reads it again.
#include "du_pass.h"

#include "dirread.h"
#include "du.h"
#include "du_faults.h"
#include "fd_budget.h"
#include "filter.h"
#include "long_path.h"
#include "output.h"
#include "path_join.h"
#include "walk_pace.h"
#include "walk_threads.h"
#include "xmalloc.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <pthread.h>
#include <unistd.h>

namespace {

constexpr int LATER_TRIES = 2000;        // a rule file refused a descriptor: waits of...
constexpr useconds_t LATER_WAIT_US = 500;   // ...half a millisecond, a second in all

// A directory to sum. rec mirrors the printer's record for the filters; its
// parent is the enclosing job's, which refs keeps alive.
struct du_job_t {
    nodeinfo_t rec;
    du_job_t *up;
    du_dir_t *dir;
    std::atomic<int> refs;   // itself while unread, and one for each job made below it
    int fd;                  // its directory kept open for the jobs below, -1 when not
    std::atomic<int> users;  // while fd is kept: its reader and shares at work, the jobs below it not opened yet
    size_t pathlen;
    du_job_t *next;          // on the stack
    char path[];             // the path from the working directory; rec.name is its last name
};

// Names of a directory whose status calls another thread may make.
struct share_t {
    du_job_t *job;           // the directory, its descriptor kept; the share holds a ref and a use
    int count;
    size_t used;             // bytes of names
    share_t *next;           // on the shares' stack
    char names[];            // count names, each ended by a NUL
};

// What one thread gathers.
struct gather_t {
    du_dir_t *dirs = nullptr;
    size_t ndirs = 0;
    du_link_t *links = nullptr;
    size_t nlinks = 0, cap = 0;
    du_fault_t *faults = nullptr;
    bool loops = false;
    bool worker = false;            // draws from the budget before it opens
    dirread_t *reader = nullptr;    // made at its first job
};

// The pass's shared state, under stack_lock.
std::mutex stack_lock;
std::condition_variable stack_cv;
du_job_t *stack;          // jobs not yet taken, last pushed first
share_t *shares;          // shares not yet taken, taken before any job
int busy;                 // threads summing a job or a share
int running;              // workers not yet stopped
bool shrink;              // the main thread is short of descriptors: workers stop
pthread_t ids[255];       // the workers started
gather_t *gathers;        // the main thread's, then one for each worker that may start
std::atomic<int> started; // workers started
int grow_to;              // workers to have once the file system is slow, 0 when the count was chosen

std::atomic<bool> no_memory;   // an allocation was refused: every thread stops
std::atomic<int> kept;         // descriptors kept by jobs
int keep_max;                  // at most this many, set before the workers start
std::mutex partial_lock;       // a directory's partial, once its shares may be at work

void lost_memory() { no_memory.store(true, std::memory_order_relaxed); }

du_dir_t *new_place(gather_t *g, const struct stat &sb, du_dir_t *up) {
    auto *d = static_cast<du_dir_t *>(malloc(sizeof(du_dir_t)));
    if (!d) return lost_memory(), nullptr;
    *d = {sb.st_dev, sb.st_ino, up, du_own_figure(sb), 0, sb.st_mtim.tv_sec, up ? up->depth + 1 : 0,
          false, false, false, 0, nullptr, g->dirs};
    g->dirs = d;
    g->ndirs++;
    return d;
}

// A job for directory name (status sb) below up (null for the operand, whose path is name).
du_job_t *new_du_job(du_job_t *up, const char *name, const struct stat &sb, du_dir_t *dir) {
    size_t nlen = strlen(name);
    size_t len = up ? path_join_len(up->path, up->pathlen, nlen) : nlen;
    auto *j = static_cast<du_job_t *>(malloc(sizeof(du_job_t) + len + 1));
    if (!j) return lost_memory(), nullptr;
    new (j) du_job_t{};
    if (up) path_join(j->path, len + 1, up->path, up->pathlen, name, nlen);
    else memcpy(j->path, name, nlen + 1);
    j->pathlen = len;
    j->rec.name = j->path + len - nlen;
    j->rec.namelen = static_cast<int>(nlen);
    j->rec.sb = sb;
    j->rec.parent = up ? &up->rec : nullptr;
    j->up = up;
    j->dir = dir;
    j->fd = -1;
    j->refs.store(1, std::memory_order_relaxed);
    if (up) up->refs.fetch_add(1, std::memory_order_relaxed);
    return j;
}

// Drops one reference; a job nobody needs any more is freed, and so may be the ones above it.
void release(du_job_t *j) {
    while (j && j->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        du_job_t *up = j->up;
        j->~du_job_t();
        free(j);
        j = up;
    }
}

// A fault at the directory of job, or at its entry name.
void add_fault(gather_t *g, const char *text, const du_job_t *at, const char *name = nullptr) {
    if (!du_fault_add(&g->faults, text, at->path, at->pathlen, name)) lost_memory();
}

void add_link(gather_t *g, const struct stat &sb, du_dir_t *dir) {
    if (g->nlinks == g->cap) {
        size_t cap = g->cap ? 2 * g->cap : 256;
        auto *l = static_cast<du_link_t *>(realloc(g->links, cap * sizeof(du_link_t)));
        if (!l) return lost_memory();
        g->links = l;
        g->cap = cap;
    }
    g->links[g->nlinks++] = {sb.st_dev, sb.st_ino, du_own_figure(sb), dir};
}

void push(du_job_t *first, du_job_t *last) {
    std::lock_guard<std::mutex> lk(stack_lock);
    last->next = stack;
    stack = first;
    stack_cv.notify_all();
}

// ---- Opening ----

// Descriptors an open of job needs at once.
int open_need(const du_job_t *job) { return (job->up && job->up->fd >= 0) || job->pathlen < PATH_MAX ? 1 : 2; }

// Opens job's directory: by name below its parent's kept descriptor, else by its path.
int open_job(const du_job_t *job) {
    if (job->up && job->up->fd >= 0) return open_listed_dir(job->rec.name, &job->rec.sb, job->up->fd);
    if (job->pathlen < PATH_MAX) return open_listed_dir(job->path, &job->rec.sb);
    return open_long_dir(AT_FDCWD, job->path, job->rec.sb);
}

// One use of job's kept descriptor is over; the last closes it.
void drop_use(du_job_t *job) {
    if (job->users.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    close(job->fd);
    job->fd = -1;
    kept.fetch_sub(1, std::memory_order_relaxed);
    fd_give(1);
}

// After job's open, whatever came of it: the last of its parent's users closes the parent's descriptor.
void opened(du_job_t *job) {
    du_job_t *up = job->up;
    if (up && up->fd >= 0) drop_use(up);
}

// Keeps job's descriptor for uses uses, when the budget allows. A worker's
// descriptor is drawn already; the main thread's must be drawn now.
bool keep(gather_t *g, du_job_t *job, int fd, int uses) {
    if (kept.fetch_add(1, std::memory_order_relaxed) < keep_max && (g->worker || fd_try_take(1))) {
        job->users.store(uses, std::memory_order_relaxed);
        job->fd = fd;
        return true;
    }
    kept.fetch_sub(1, std::memory_order_relaxed);
    return false;
}

// After its read: keeps job's descriptor for the jobs below it, or closes it.
void keep_or_close(gather_t *g, du_job_t *job, int fd, int below) {
    if (below && keep(g, job, fd, below)) return;
    close(fd);
    if (g->worker) fd_give(1);
}

// Waits until every worker has stopped (the main thread, short of descriptors).
void stop_workers() {
    std::unique_lock<std::mutex> lk(stack_lock);
    shrink = true;
    stack_cv.notify_all();
    stack_cv.wait(lk, [] { return running == 0; });
}

// Opens job's directory for g's thread; -2 when a worker must give it back for
// want of descriptors, -1 (errno set) when it cannot be opened.
int open_for(gather_t *g, const du_job_t *job) {
    int need = open_need(job);
    if (g->worker && !fd_try_take(need)) return -2;   // never waits: another module may hold what is missing
    long took = -walk::pace_now_ns();
    int fd = open_job(job);
    int err = errno;
    if (fd >= 0) walk::pace_note_open(took + walk::pace_now_ns());
    if (g->worker && (fd < 0 || need > 1)) fd_give(fd < 0 ? need : need - 1);
    if (fd < 0 && fd_short(err)) {
        if (g->worker) return -2;
        stop_workers();   // alone, with every worker's descriptors back, it tries once more
        fd = open_job(job);
        err = errno;
    }
    errno = err;
    return fd;
}

// ---- Summing ----

// Whether directory sb is the very directory of place or of one above it.
bool is_own_ancestor(const du_dir_t *place, const struct stat &sb) {
    for (; place; place = place->up)
        if (place->ino == sb.st_ino && place->dev == sb.st_dev) return true;
    return false;
}

// A subdirectory met in job's directory: its place, and a job when the directory
// filters let it be read and it is not a loop back to a place above.
void meet_subdir(gather_t *g, du_job_t *job, const char *name, const struct stat &sb, du_job_t **made) {
    bool loop = is_own_ancestor(job->dir, sb);
    du_dir_t *d = new_place(g, sb, job->dir);
    if (!d) return;
    du_job_t *child = new_du_job(job, name, sb, d);
    if (!child) return;
    if (loop) {
        d->loop = g->loops = true;
        add_fault(g, "circular directory, not entered again: ", child);
        release(child);
    } else if (dir_counted(&child->rec)) {
        child->next = *made;
        *made = child;
    } else {
        release(child);   // shown by the listing, never read: only its own figure counts
    }
}

// A filter's answer for an entry of job's directory. A worker holds a spare
// descriptor for the rule files a filter opens, so a refusal there is rare (the
// system's table full): it waits for descriptors to come back a while.
filter_answer filter_decide(const du_job_t *job, int fd, const char *name) {
    filter_answer a = filter_entry(&job->rec, fd, name);
    for (int i = 0; a == FILTER_LATER && i < LATER_TRIES; i++) {
        usleep(LATER_WAIT_US);
        a = filter_entry(&job->rec, fd, name);
    }
    return a;
}

void mark_partial(du_dir_t *dir) {
    std::lock_guard<std::mutex> lk(partial_lock);
    dir->partial = true;
}

// What some entries of one directory came to.
struct tally_t {
    long long sum = 0;                          // the single-linked ones'
    long long links = 0;                        // the others'
    time_t newest = std::numeric_limits<time_t>::min();
    du_job_t *made = nullptr, *last = nullptr;  // the subdirectories to read
    int nmade = 0;
    bool keep = false;                          // the entries and their statuses are kept for the listing
};

// Adds t to its directory's figures; its shares may be adding theirs at once.
void add_tally(du_dir_t *dir, const tally_t &t) {
    du_add_to(&dir->total, t.sum);
    du_add_to(&dir->held, du_add(t.sum, t.links));
    std::atomic_ref<time_t> newest(dir->newest);
    time_t was = newest.load(std::memory_order_relaxed);
    while (t.newest > was && !newest.compare_exchange_weak(was, t.newest, std::memory_order_relaxed)) {}
}

// Entry name of job's directory, open at fd: single-linked, it goes into t's sum,
// else into the thread's sightings, or it is a subdirectory to read.
void count_entry(gather_t *g, du_job_t *job, int fd, const char *name, tally_t *t) {
    struct stat sb;
    const bool timed = walk::pace_sampling();
    long took = timed ? -walk::pace_now_ns() : 0;
    if (fstatat(fd, name, &sb, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOMEM) lost_memory();
        else mark_partial(job->dir), add_fault(g, "node error ", job, name);
        return;
    }
    if (timed) walk::pace_note(took + walk::pace_now_ns());
    if (t->keep) du_known_status(job->dir->dev, sb);
    if (sb.st_mtim.tv_sec > t->newest) t->newest = sb.st_mtim.tv_sec;
    if (S_ISDIR(sb.st_mode)) {
        du_job_t *before = t->made;
        meet_subdir(g, job, name, sb, &t->made);
        if (t->made != before) t->nmade++, t->last = t->last ? t->last : t->made;
    } else if (sb.st_nlink > 1) {
        add_link(g, sb, job->dir);
        t->links = du_add(t->links, du_own_figure(sb));
    } else {
        t->sum = du_add(t->sum, du_own_figure(sb));
    }
}

// Hands over what a share of job's directory came to; the descriptor's use ends.
void settle_share(du_job_t *job, tally_t *t) {
    add_tally(job->dir, *t);
    if (t->nmade) job->users.fetch_add(t->nmade, std::memory_order_relaxed);
    if (t->made) push(t->made, t->last);
    drop_use(job);
}

constexpr size_t SHARE_BYTES = 2 * (NAME_MAX + 1);   // names of pace_slice() entries at most
constexpr int SHARE_LARGE = 256;   // entries after which a directory's reader shares the rest on any file system

// Adds name to *open_share, which goes on the shares' stack once full.
void share_name(du_job_t *job, const char *name, share_t **open_share) {
    share_t *s = *open_share;
    if (!s) {
        s = static_cast<share_t *>(malloc(sizeof(share_t) + SHARE_BYTES));
        if (!s) return lost_memory();
        *s = {job, 0, 0, nullptr};
        *open_share = s;
    }
    size_t n = strlen(name) + 1;
    memcpy(s->names + s->used, name, n);
    s->used += n;
    if (++s->count < walk::pace_slice() && s->used + NAME_MAX + 1 <= SHARE_BYTES) return;
    job->refs.fetch_add(1, std::memory_order_relaxed);
    job->users.fetch_add(1, std::memory_order_relaxed);
    *open_share = nullptr;
    std::lock_guard<std::mutex> lk(stack_lock);
    s->next = shares;
    shares = s;
    stack_cv.notify_one();
}

// Counts the names of s into t, and frees it.
void count_names(gather_t *g, share_t *s, int fd, tally_t *t) {
    const char *n = s->names;
    for (int i = 0; i < s->count && !no_memory.load(std::memory_order_relaxed); i++, n += strlen(n) + 1)
        count_entry(g, s->job, fd, n, t);
    free(s);
}

// Counts share s on g's thread.
void count_share(gather_t *g, share_t *s) {
    tally_t t;
    du_job_t *job = s->job;
    count_names(g, s, job->fd, &t);
    settle_share(job, &t);
    release(job);
}

// Whether a directory's entries go out in shares once n are read: other threads may take
// them, and the file system is slow or it is large and not kept for the listing (kept).
bool sharing(int n, bool kept) {
    return (walk::pace_slow() || (n >= SHARE_LARGE && !kept)) && started.load(std::memory_order_relaxed) > 0;
}

// The entries of job's directory, open at fd, counted on this thread or, once
// sharing() holds and its descriptor can be kept, partly handed out in shares.
void sum_entries(gather_t *g, du_job_t *job, int fd) {
    dirread_t *d = g->reader;
    dirread_start(d, fd);
    const bool filtering = filters_any();
    bool shared = false, tried = false;
    int nread = 0;
    share_t *open_share = nullptr;
    tally_t t;
    t.keep = du_known_wanted(job->dir->depth);
    while (!no_memory.load(std::memory_order_relaxed)) {
        dirread_entry_t ent;
        if (!dirread_next(d, &ent)) {
            if (errno == ENOMEM) lost_memory();
            else if (errno != 0) job->dir->reported = true, mark_partial(job->dir), add_fault(g, "error readdir ", job);
            break;
        }
        const char *n = ent.name;
        if (t.keep) du_known_note(ent.ino, d->next_off, ent.type, n, ent.namelen);
        filter_answer a = filtering ? filter_decide(job, fd, n) : FILTER_KEEP;
        if (a == FILTER_DROP) continue;
        if (a == FILTER_LATER) {   // still no descriptor for a rule file: said, never taken as no rules
            mark_partial(job->dir), add_fault(g, "node error ", job, n);
            continue;
        }
        if (a == FILTER_NO_MEMORY) {
            lost_memory();
            continue;
        }
        if (!tried && sharing(++nread, t.keep)) tried = true, shared = keep(g, job, fd, 1);
        if (shared) share_name(job, n, &open_share);
        else count_entry(g, job, fd, n, &t);
    }
    if (open_share) count_names(g, open_share, fd, &t);   // the last few names, counted here
    if (t.keep) job->dir->known = du_known_seal(shared || job->dir->reported || no_memory.load(std::memory_order_relaxed));
    if (shared) return settle_share(job, &t);
    add_tally(job->dir, t);
    keep_or_close(g, job, fd, t.nmade);
    if (t.made) push(t.made, t.last);
}

// Sums one directory; false when a worker gave the job back for want of descriptors.
bool sum_dir(gather_t *g, du_job_t *job) {
    if (!g->reader) g->reader = static_cast<dirread_t *>(malloc(sizeof(dirread_t)));
    if (!g->reader) return lost_memory(), true;
    bool spare = g->worker && filters_any();   // for the rule files the filters open
    if (spare && !fd_try_take(1)) return false;
    int fd = open_for(g, job);
    if (fd == -2) {
        if (spare) fd_give(1);
        return false;
    }
    opened(job);
    if (fd < 0) {
        if (spare) fd_give(1);
        if (errno == ENOMEM) return lost_memory(), true;
        job->dir->partial = job->dir->reported = true;
        add_fault(g, "error opendir ", job);
        return true;
    }
    sum_entries(g, job, fd);
    if (spare) fd_give(1);
    return true;
}

void take_jobs(gather_t *g);

// Starts workers until count run (fewer when threads cannot be made); under stack_lock.
void start_workers(int count) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, WALK_WORKER_STACK);
    for (int n = started.load(std::memory_order_relaxed); n < count; n++) {
        gathers[n + 1].worker = true;
        auto run = [](void *g) -> void * { return take_jobs(static_cast<gather_t *>(g)), nullptr; };
        if (pthread_create(&ids[n], &attr, run, &gathers[n + 1]) != 0) break;
        running++;
        started.store(n + 1, std::memory_order_relaxed);
    }
    pthread_attr_destroy(&attr);
}

// Worker threads the budget allows: a quarter of it, each opening two at most,
// beside the half that kept descriptors may take.
int workers_allowed(int threads) {
    int room = fd_budget_size() / 4;
    int want = threads - 1;
    return std::max(0, std::min({want, room, 255}));
}

// Once the file system is judged slow, a pass whose count nobody chose grows, once;
// under stack_lock, by a thread at work (so the pass cannot end meanwhile).
void grow_when_slow() {
    if (grow_to <= started.load(std::memory_order_relaxed) || shrink || !walk::pace_slow()) return;
    start_workers(std::min(grow_to, workers_allowed(walk::pace_slow_threads())));   // what the names cost is known now
    grow_to = 0;
}

// Takes shares, then jobs, until both stacks are empty and no thread is at work
// (which could push more), memory is refused, or (a worker) descriptors run short.
void take_jobs(gather_t *g) {
    for (;;) {
        du_job_t *job = nullptr;
        share_t *share = nullptr;
        {
            std::unique_lock<std::mutex> lk(stack_lock);
            stack_cv.wait(lk, [g] { return shares || stack || busy == 0 || (g->worker && shrink); });
            if (no_memory.load(std::memory_order_relaxed) || (g->worker && shrink)) break;
            if (shares) share = shares, shares = share->next;
            else if (stack) job = stack, stack = job->next;
            else break;
            busy++;
        }
        bool done = true;
        if (share) count_share(g, share);
        else done = sum_dir(g, job);
        std::lock_guard<std::mutex> lk(stack_lock);
        grow_when_slow();
        busy--;
        if (!done) {   // back for a thread that can open it; this one stops
            job->next = stack;
            stack = job;
            stack_cv.notify_all();
            break;
        }
        if (busy == 0 && ((!stack && !shares) || no_memory.load(std::memory_order_relaxed))) stack_cv.notify_all();
        if (job) release(job);
    }
    if (g->worker) {
        std::lock_guard<std::mutex> lk(stack_lock);
        running--;
        stack_cv.notify_all();
    }
}

// ---- Reporting ----

// Writes every thread's faults in the order of their paths, then joins the threads' gatherings into out.
void hand_over(gather_t *gs, int count, du_gathered_t *out) {
    *out = {};
    du_fault_t *faults = nullptr;
    for (int i = 0; i < count; i++) out->nlinks += gs[i].nlinks, du_faults_join(&faults, &gs[i].faults);
    du_faults_write(faults);
    out->links = static_cast<du_link_t *>(malloc((out->nlinks ? out->nlinks : 1) * sizeof(du_link_t)));
    if (!out->links) xmalloc_exhausted();
    size_t l = 0;
    for (int i = 0; i < count; i++) {
        for (du_dir_t *d = gs[i].dirs, *next; d; d = next) {
            next = d->next;
            d->next = out->dirs;
            out->dirs = d;
        }
        out->ndirs += gs[i].ndirs;
        out->loops |= gs[i].loops;
        if (gs[i].nlinks) memcpy(out->links + l, gs[i].links, gs[i].nlinks * sizeof(du_link_t));
        l += gs[i].nlinks;
        free(gs[i].links);
        free(gs[i].reader);
    }
}

}  // namespace

void du_pass_run(const nodeinfo_t *root, int threads, du_gathered_t *out) {
    int workers = workers_allowed(threads);
    int most = workers;
    if (workers > 0 && walker_threads_chosen() == 0) most = std::max(workers, workers_allowed(walk::pace_most_threads()));
    gathers = new (std::nothrow) gather_t[most + 1];
    if (!gathers) xmalloc_exhausted();
    no_memory.store(false);
    kept.store(0);
    keep_max = fd_budget_size() / 2;
    du_dir_t *top = new_place(&gathers[0], root->sb, nullptr);
    du_job_t *job = top ? new_du_job(nullptr, root->name, root->sb, top) : nullptr;
    started.store(0);
    if (job) {
        stack = job;
        job->next = nullptr;
        shares = nullptr;
        busy = running = 0;
        shrink = false;
        {
            std::lock_guard<std::mutex> lk(stack_lock);   // counted before they can stop
            start_workers(workers);
            grow_to = most;
            grow_when_slow();   // judged on an operand before
        }
        take_jobs(&gathers[0]);
        for (int i = 0; i < started.load(); i++) pthread_join(ids[i], nullptr);
    }
    if (no_memory.load()) xmalloc_exhausted();   // the jobs left are the run's to drop
    hand_over(gathers, most + 1, out);
    delete[] gathers;
    gathers = nullptr;
}
