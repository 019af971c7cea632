// The reading of a directory by a worker, and the entry loop the main thread
// shares. See walk_read.h; who owns a chunk or a job when is in walker.cpp.
#include "walk_read.h"

#include "du.h"
#include "du_known.h"
#include "fd_budget.h"
#include "filter.h"
#include "status_need.h"
#include "walk_pace.h"
#include "walk_range.h"
#include "walk_rank.h"
#include "walk_threads.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

namespace walk {

static int base_fd = -1;                   // the process's working directory, where job paths start
constexpr int CWD_DEPTH = 8;        // depth from which a worker moves into what it reads

// Where a worker stands: the directory of a job it read (moved), else the
// process's working directory. It is known by its device and inode, never by a
// path: the same path may name another directory by the time a later job (of a
// later operand, say) has it. While the worker stands in it, that directory
// exists, so no other one can have its inode.
struct worker_cwd_t {
    bool own;                       // unshared: this thread's working directory is its own
    bool moved;                     // it is no longer the process's
    bool in_dir;                    // it is the directory of dev and ino
    dev_t dev;
    ino_t ino;
};

static bool stands_in(const worker_cwd_t *cwd, const struct stat *sb) {
    return cwd->in_dir && cwd->dev == sb->st_dev && cwd->ino == sb->st_ino;
}

// Moves a worker into the directory open at fd, whose status is sb; false when it cannot.
static bool stand_in(worker_cwd_t *cwd, int fd, const struct stat *sb) {
    if (stands_in(cwd, sb)) return true;
    if (!cwd->own || fchdir(fd) != 0) return false;
    cwd->in_dir = cwd->moved = true;
    cwd->dev = sb->st_dev;
    cwd->ino = sb->st_ino;
    return true;
}

void read_set_base(int fd) { base_fd = fd; }

// The type an entry's status can be made from, DT_UNKNOWN when it takes a status
// call: a directory keeps its status (the identity check before it is opened), and
// so does every entry of a run that needs more than the type, and every entry of a
// directory in which no status has succeeded yet: one that can be read but not
// searched fails them all, which the first one tells.
static unsigned char type_only(const dirread_t *dir, unsigned char type) {
    if (!dir->searchable || status_needed()) return DT_UNKNOWN;
    switch (type) {
    case DT_REG: case DT_LNK: case DT_FIFO: case DT_SOCK: case DT_CHR: case DT_BLK: return type;
    default: return DT_UNKNOWN;
    }
}

// Takes e's status from what --du's pass kept of it, when it took one; false when
// the status is to be asked for. A link of a split chunk is asked for all the
// same: its target goes to the helpers with its status call.
static bool take_known(dirread_t *dir, const nodeinfo_t *rec, const dirread_entry_t &ent, packed_entry_t *e,
                       bool split) {
    if (!ent.known->has_status || (split && S_ISLNK(ent.known->mode))) return false;
    du_known_fill(ent.known, rec->sb.st_dev, entry_status(e));
    take_status(dir->fd, e, true, true);
    return true;
}

void read_replay(dirread_t *dir, const struct stat &sb) {
    if (opt_du) dirread_replay(dir, du_known_of(sb));
}

// Reads the entries of dir (whose record is rec) into c while it has room for one
// more, the excluded ones left out; false at the end of the directory (a failing
// read ends it too). An entry whose exclusion cannot be decided for want of
// memory or of a descriptor is kept without status, marked for the main thread (LEFT_ENTRIES in
// *left); a read refused memory ends the chunk with the rest unread (LEFT_REST).
// With offsets, only the names are read and the place of each entry goes to
// offsets (count of them in *count): the status calls (and link reads) are made
// later, spread over the workers.
bool fill_chunk(dirread_t *dir, const nodeinfo_t *rec, chunk_t *c, uint32_t *offsets, int *count, int *left,
                const job_t *job, worker_cwd_t *cwd) {
    const bool filtering = filters_any();
    size_t room = offsets ? STATUS_ENTRY + 256 + ENTRY_ALIGN : MAX_ENTRY;
    for (unsigned k = 0; c->size - c->used >= room; k++) {
        // A worker helps the status calls of a directory the printer needs before its own.
        if (cwd && k % 16 == 15 && open_tasks.load(std::memory_order_relaxed) > 0) help_task(job, false, cwd);
        dirread_entry_t ent;
        if (!dirread_next(dir, &ent)) {
            if (errno == ENOMEM) *left |= LEFT_REST;   // out of memory is no end of the directory
            return false;
        }
        filter_answer a = filtering ? filter_entry(rec, dir->fd, ent.name) : FILTER_KEEP;
        if (a == FILTER_DROP) continue;   // never stat'ed, never opened
        bool undecided = a != FILTER_KEEP;   // refused memory or descriptors: left to the main thread
        auto *e = reinterpret_cast<packed_entry_t *>(c->data + c->used);
        e->namelen = static_cast<uint16_t>(ent.namelen);
        e->own_link = nullptr;
        e->linklen = -1;
        e->ok = false;
        e->later = undecided ? LATER_EXCLUDE : LATER_NONE;
        e->type_only = undecided ? uint8_t{DT_UNKNOWN} : type_only(dir, ent.type);   // the main thread takes its status
        memcpy(entry_text(e), ent.name, ent.namelen + 1);
        if (undecided) {
            *left |= LEFT_ENTRIES;
        } else if (ent.known && e->type_only == DT_UNKNOWN && take_known(dir, rec, ent, e, offsets != nullptr)) {
            // no call: the pass's status stands
        } else if (offsets && (e->type_only == DT_UNKNOWN || e->type_only == DT_LNK)) {
            offsets[(*count)++] = static_cast<uint32_t>(c->used);
        } else if (e->type_only == DT_UNKNOWN && pace_sampling()) {   // a status call, timed
            long t = -pace_now_ns();
            take_status(dir->fd, e, true);
            pace_note(t + pace_now_ns());
            if (e->ok) dir->searchable = true;
        } else {
            take_status(dir->fd, e, true);   // a link of a split chunk went to the helpers above
            if (e->ok) dir->searchable = true;
        }
        c->used += entry_size(e);
    }
    return true;
}

namespace {

// Takes slices of the task's status calls until none is left. A worker (cwd set)
// moves into the directory first: names looked up from where a thread stands do
// not touch the directory's open file, whose reference count every call through
// the shared descriptor would bounce between the cores.
// Where every request waits a round trip, moving would cost one more (the
// directory's status is asked again): the shared descriptor serves.
void work_on(stat_task_t *t, worker_cwd_t *cwd) {
    int fd = cwd && !pace_slow() && stand_in(cwd, t->fd, job_status(t->job)) ? AT_FDCWD : t->fd;
    const int slice = pace_slice();
    for (;;) {
        int i = t->next.fetch_add(slice);
        if (i >= t->count) return;
        int end = i + slice < t->count ? i + slice : t->count;
        for (int j = i; j < end; j++) {
            auto *e = reinterpret_cast<packed_entry_t *>(t->chunk->data + t->offsets[j]);
            if (!take_status(fd, e, false)) t->out_of_memory.store(true);
        }
        t->finished.fetch_add(end - i, std::memory_order_release);
    }
}

}  // namespace

bool help_task(const job_t *job, bool own, worker_cwd_t *cwd) {
    stat_task_t *t = task_claim(job, own);
    if (!t) return false;
    work_on(t, cwd);
    task_done(t);
    return true;
}

namespace {

constexpr int IN_FLIGHT = 4;              // chunks of one directory whose status calls are under way

struct split_slot_t {
    stat_task_t task;
    uint32_t offsets[MAX_CHUNK_ENTRIES];
    bool posted;                          // listed for helpers
};

// Takes the task off the list and waits until no helper is at work on it.
void retire_task(split_slot_t *sl) {
    if (!sl->posted) return;
    task_retire(&sl->task);
    while (sl->task.helpers.load(std::memory_order_acquire) > 0) cpu_relax();
    sl->posted = false;
}

// Leaves work of a job to the main thread, for want of memory: entries of a chunk
// not yet published and, with rest, the entries not read yet. The directory
// stays open for it. Written once, before the first chunk that needs them is
// published: the printer may already be reading them while this worker leaves more.
void leave_to_main(job_t *job, dirread_t *dir, bool rest) {
    if (job->dir_left < 0) {
        job->failure = FAIL_LEFT;
        job->dir_left = dir->fd;
    }
    if (rest && !job->rest_left) {
        dirread_unread(dir);   // names read ahead into the buffer are read again there
        job->rest_left = true;
    }
}

// Reads the names of the next chunk of a large directory into a new chunk and
// posts their status calls; false when the chunk cannot be had.
bool start_split_chunk(dirread_t *dir, job_t *job, split_slot_t *sl, size_t size, bool *more) {
    chunk_t *c = new_chunk(size);
    if (!c) return false;
    int count = 0;
    int left = 0;
    *more = fill_chunk(dir, &job->rec, c, sl->offsets, &count, &left, nullptr, nullptr);
    if (left) leave_to_main(job, dir, left & LEFT_REST);
    c->own_links = true;
    stat_task_t &t = sl->task;
    t.job = job, t.fd = dir->fd;
    t.chunk = c, t.offsets = sl->offsets, t.count = count;
    t.next.store(0), t.finished.store(0), t.helpers.store(0), t.out_of_memory.store(false);
    sl->posted = task_post(&sl->task);
    return true;
}

// Whether a large directory's reader is too far ahead: the chunks not yet consumed
// hold one and a half windows, and the printer has not come to this directory
// (nor is it stopping the workers).
bool past_window(const job_t *job) {
    long limit = window_limit.load(std::memory_order_relaxed);
    return window_bytes.load(std::memory_order_relaxed) >= limit + limit / 2 &&
           !job->wanted.load(std::memory_order_acquire) && !quitting.load(std::memory_order_relaxed) &&
           !retiring.load(std::memory_order_relaxed);   // the printer is joining the workers
}

// Waits until the window has room or the printer comes to the directory; the
// printer never waits on a reader that waits here, as it says it wants it first.
void wait_for_room(const job_t *job) {
    struct timespec tick = {0, 500 * 1000};
    while (past_window(job)) nanosleep(&tick, nullptr);
}

// Waits until every status call of ring[head] is done. Where each one waits a
// round trip, the reader takes those of its later chunks meanwhile, and else
// sleeps a little: a hundred readers spinning would take the processors from the
// threads that serve the requests.
void wait_for_helpers(split_slot_t *ring, int head, int in_flight, worker_cwd_t *cwd) {
    const stat_task_t &first = ring[head].task;
    const bool slow = pace_slow();
    struct timespec tick = {0, 20 * 1000};
    while (first.finished.load(std::memory_order_acquire) < first.count) {
        if (!slow) {
            cpu_relax();
            continue;
        }
        bool helped = false;
        for (int k = 1; k < in_flight && !helped; k++) {
            stat_task_t *t = &ring[(head + k) % IN_FLIGHT].task;
            if (t->next.load(std::memory_order_relaxed) < t->count) work_on(t, cwd), helped = true;
        }
        if (!helped) nanosleep(&tick, nullptr);
    }
}

// Reads the rest of a large directory: the names of up to IN_FLIGHT chunks are
// read ahead while the workers (and the printer, when it waits) take their status;
// each chunk is handed to publish, in read order, once every call of it is done.
template <typename Publish>
void read_split(dirread_t *dir, job_t *job, size_t size, worker_cwd_t *cwd, Publish publish) {
    split_slot_t ring[IN_FLIGHT];
    int head = 0, in_flight = 0;
    bool more = true;
    while ((more || in_flight > 0) && !quitting.load()) {
        while (more && in_flight < IN_FLIGHT) {
            // Far ahead of the printer: publish what is under way, then wait for room.
            if (past_window(job)) {
                if (in_flight > 0) break;
                wait_for_room(job);
            }
            if (!start_split_chunk(dir, job, &ring[(head + in_flight) % IN_FLIGHT], size, &more)) {
                leave_to_main(job, dir, true);   // the names read so far are still published
                more = false;
                break;
            }
            in_flight++;
        }
        if (in_flight == 0) break;
        split_slot_t *sl = &ring[head];
        work_on(&sl->task, cwd);
        wait_for_helpers(ring, head, in_flight, cwd);
        retire_task(sl);
        if (sl->task.out_of_memory.load()) leave_to_main(job, dir, false);
        publish(sl->task.chunk);
        head = (head + 1) % IN_FLIGHT;
        in_flight--;
    }
    for (; in_flight > 0; in_flight--, head = (head + 1) % IN_FLIGHT) {   // stopped: nobody reads them
        split_slot_t *sl = &ring[head];
        sl->task.next.store(sl->task.count);
        retire_task(sl);
        window_bytes -= static_cast<long>(sl->task.chunk->size);
        free_chunk_memory(sl->task.chunk);
    }
}

// Reads the rest of a large hashed directory in n ranges (walk_range.h): this
// reader goes on with the first while threads read the others, and publishes
// theirs in order after its own. A range whose reader met one entry alone does not
// know where that entry lies: the range before tells, by the offset at which it
// stopped (the next entry's). A failed read or refused memory ends what is
// published there, as it would end one reader's.
template <typename Publish, typename Ranked>
void read_ranges(dirread_t *dir, job_t *job, range_set_t *set, int n, worker_cwd_t *cwd, Publish publish,
                 Ranked publish_ranked, ranking_t *ranking) {
    bool cut = false;   // nothing after this range is published
    for (bool more = true; more && !cut && !quitting.load();) {
        chunk_t *c = new_chunk(CHUNK_LAST);
        if (!c) {
            leave_to_main(job, dir, true);
            break;
        }
        int left = 0;
        more = fill_chunk(dir, &job->rec, c, nullptr, nullptr, &left, job, cwd);
        cut = (!more && errno != 0) || (left & LEFT_REST);
        if (left) leave_to_main(job, dir, left & LEFT_REST);
        publish(c);
    }
    cut = cut || quitting.load() || job->rest_left;
    off_t at = dir->next_off;   // the offset of the first entry past what is published
    for (int i = 1; i < n && !cut && !quitting.load(); i++) {
        range_t *r = range_wait(set, i);
        bool lone = r->given == 1 && !r->failed && !(r->left & LEFT_REST);
        if (lone && at >= r->to) continue;   // that entry lies past this range: at stays its offset
        if (r->left & LEFT_ENTRIES) leave_to_main(job, dir, false);
        for (chunk_t *c = r->first, *next; c; c = next) {
            next = c->next_spent;   // the printer may hand c back at once
            publish_ranked(c);
        }
        r->first = r->last = nullptr;
        ranking_append(ranking, &r->ranking);
        if (r->left & LEFT_REST) {
            dir->next_off = r->stop;   // the main thread reads on from there
            leave_to_main(job, dir, true);
        }
        cut = r->failed || (r->left & LEFT_REST);
        at = r->given > 0 ? r->stop : r->to;
    }
    dir->end_off = -1;
}

// Opens a job's directory: by name when the worker stands in the enclosing
// directory, else by its path from the process's working directory.
int open_job(const worker_cwd_t *cwd, const job_t *job, bool *searchable) {
    if (job->up_known && cwd->in_dir && cwd->dev == job->up_dev && cwd->ino == job->up_ino)
        return open_listed_dir(job->rec.name, &job->rec.sb, AT_FDCWD, searchable);
    char path[PATH_BUFFER];
    if (!job_path(job, path)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    return open_listed_dir(path, &job->rec.sb, cwd->moved ? base_fd : AT_FDCWD, searchable);
}

// After reading a deep directory whose first subdirectory it reads next, a worker
// moves there: a name is one lookup where a path is one per level.
void enter_dir(worker_cwd_t *cwd, int fd, const job_t *job) {
    if (!cwd->own || job->depth < CWD_DEPTH || fchdir(fd) != 0) return;
    cwd->in_dir = cwd->moved = true;
    cwd->dev = job->rec.sb.st_dev;
    cwd->ino = job->rec.sb.st_ino;
}

// Draws what a worker holds while it reads job. Range threads may hold what is
// free for a while: the worker waits for descriptors to come back, but never once
// the printer wants the job or the workers stop; false then, and the printer
// reads it itself, as one the worker could not open.
bool draw_reader_fds(const job_t *job) {
    struct timespec tick = {0, 200 * 1000};
    while (!fd_try_take(READER_FDS)) {
        if (job->wanted.load(std::memory_order_acquire) || quitting.load(std::memory_order_relaxed) ||
            retiring.load(std::memory_order_relaxed))
            return false;
        nanosleep(&tick, nullptr);
    }
    return true;
}

// Opens a job's directory with the descriptors drawn for it; -1 (nothing held) when it cannot.
int open_drawn(const worker_cwd_t *cwd, const job_t *job, bool *searchable) {
    if (!draw_reader_fds(job)) return -1;
    long opened = -pace_now_ns();
    int fd = open_job(cwd, job, searchable);
    opened += pace_now_ns();
    if (fd >= 0) pace_note_open(opened);
    if (fd < 0) fd_give(READER_FDS);
    return fd;
}

// Reads a job with the worker's reader, made at its first job (too large for a
// worker's small stack); returns the job of its first subdirectory when the worker
// is to read that next. Without memory for a reader, the job is left as unopened.
job_t *read_job(worker_cwd_t *cwd, dirread_t **reader, job_t *job) {
    job_t *next = nullptr;
    if (!*reader) *reader = static_cast<dirread_t *>(malloc(sizeof(dirread_t)));
    dirread_t *dir = *reader;
    bool searchable = false;
    int fd = dir ? open_drawn(cwd, job, &searchable) : -1;
    if (fd < 0) {
        job->failure = FAIL_OPEN;   // whatever the reason, the printer tries again and reports
    } else {
        dirread_start(dir, fd, searchable);
        read_replay(dir, job->rec.sb);
        subdirs_t subs{};
        ranking_t ranking{};
        std::atomic<chunk_t *> *slot = &job->first;
        size_t size = CHUNK_FIRST;
        auto publish_ranked = [&](chunk_t *c) {   // its keys are collected
            collect_subdirs(c, &subs);
            slot->store(c, std::memory_order_release);
            slot = &c->next;
            bump(job);
        };
        auto publish = [&](chunk_t *c) {
            collect_keys(c, &ranking);
            publish_ranked(c);
        };
        bool more = true;
        // Where every status call waits a round trip, they are shared from the chunk
        // on which that is known: one reader taking them one after another would hold the walk.
        bool slow = false;
        for (; more && size < CHUNK_LAST && !(slow = pace_slow()) && !quitting.load(); size *= 2) {
            chunk_t *c = new_chunk(size);
            if (!c) {
                leave_to_main(job, dir, true);
                more = false;
                break;
            }
            int left = 0;
            more = fill_chunk(dir, &job->rec, c, nullptr, nullptr, &left, job, cwd);
            if (left) leave_to_main(job, dir, left & LEFT_REST);
            if (!more && size == CHUNK_FIRST) c = fit_last_chunk(c);   // a small directory
            publish(c);
        }
        // A directory this large is read in ranges by threads of its own where it
        // can be, else its status calls are shared among the workers.
        int nranges = more && !quitting.load() && !dir->replay ? ranges_for(dir, job) : 0;
        range_set_t *set = nranges > 1 ? ranges_start(dir, job, nranges) : nullptr;
        if (set) {
            read_ranges(dir, job, set, nranges, cwd, publish, publish_ranked, &ranking);
            ranges_end(set);
        } else if (more && !quitting.load()) {
            read_split(dir, job, slow ? size : CHUNK_LAST, cwd, publish);
        }
        job->ranks = finish_ranking(&ranking, !job->failure && !quitting.load(), &job->nranks);
        if (!job->failure) next = make_children(job, &subs, true);
        if (next) enter_dir(cwd, fd, job);
        if (job->dir_left < 0) close(fd);
        fd_give(job->dir_left < 0 ? READER_FDS : READER_FDS - 1);   // one left open stays drawn for the printer
        subdirs_free(&subs);
    }
    job->done.store(true, std::memory_order_release);
    bump(job);
    job->released.store(true, std::memory_order_release);
    return next;
}

}  // namespace

void *worker_main(void *) {
    queue_enter();
    dirread_t *reader = nullptr;   // reads one directory at a time
    worker_cwd_t cwd{};
    // A working directory of its own, so that moving it moves no other thread.
    cwd.own = base_fd >= 0 && unshare(CLONE_FS) == 0;
    for (;;) {
        stat_task_t *help;
        job_t *job = queue_take(&help);
        if (help) {
            work_on(help, &cwd);
            task_done(help);
            continue;
        }
        if (!job) {
            free(reader);
            return nullptr;
        }
        while (job) job = read_job(&cwd, &reader, job);   // and the first subdirectory, when it keeps it
    }
}


}  // namespace walk
