// Read-ahead walker: worker threads read directories ahead of the printer.
//
// Design. The printer (the main thread) walks the tree depth first, exactly as
// it always has; the workers only make the system calls earlier.
// Where each piece lives: walk_chunk (entries and chunks, the format both sides
// read), walk_read (what a worker does with a job: where it stands, the reading,
// the shared status calls of a large directory), walk_rank (ranking, pure),
// walk_job (a job and its life as a table), walk_queue (the heap, the window and
// the job budget, the posted tasks), walk_memory (the memory kept for reuse and
// handed back), walk_take (the main thread's
// side of the jobs: finding, consuming, releasing them), walk_threads (how many),
// and this file: the threads, and the main thread's own reading.
// - A job is one directory to read: its name (its path is built from the names of
//   the enclosing jobs when it is opened by path), the device and inode that its
//   entry's status gave (it is opened only as that very entry), its depth and an
//   order key: the ranks of its ancestors among their siblings, a byte a level
//   below rank 255 (five above), so that memcmp of two keys is the printer's
//   depth-first order.
// - Pending jobs wait in one heap, smallest key first, under queue_lock. A worker
//   pops the first pending job, claims it (state PENDING -> READING), reads it and
//   pushes the jobs of its subdirectories, ranked in the order the printer will
//   sort them. The main thread claims a job itself (PENDING -> MAIN) when it gets
//   there first, so it never waits on a job that nobody has started.
// - Where a worker stands: each worker has a working directory of its own
//   (unshare(CLONE_FS)). When the first subdirectory of a directory it has read
//   is the job the heap would give next anyway, the worker keeps it and, from
//   depth CWD_DEPTH on, moves into the directory it read and opens the child by
//   name: one lookup where a path costs one per level. Other jobs are opened by
//   path from the process's working directory (base_fd). Without an own working
//   directory, every job is opened by path. Where a worker stands is known by the
//   device and inode of that directory, never by its path: a path of a later
//   operand may name another directory by then.
// - A worker fills chunks of entries (name, status, link target) in read order
//   and publishes each chunk without a lock (a release store of the chunk pointer
//   and a bump of the job's seq); the main thread consumes them as they come,
//   polling a moment and then sleeping on seq when it has caught up. A worker
//   reads each root operand, so that even a single large directory is read by
//   one thread while the main thread builds its records.
// - A large directory (from its sixth chunk on, some 350 entries): its reader reads
//   the names of up to IN_FLIGHT chunks ahead and posts the status calls of each
//   as a task, which other workers take in slices of 32: idle ones at once, busy
//   ones between their own entries, the printer while it waits for that
//   directory, each from where it stands. A chunk is published when every call of
//   it is done, so the order of the entries never changes.
// - Slow file systems: what changes where requests wait like round trips is in walk_pace.cpp.
// - Ranks: the reader also ranks its entries in the order the printer will sort
//   them (by name, time or size: a sorted run per chunk, then a merge), so that
//   the printer places its records by rank instead of sorting them.
// - Pools: nothing a worker allocates goes through them: the main thread alone builds the
//   records, names, link targets and paths, in the order and sizes of a walk
//   without workers, so the pool report is the same with any number of threads.
// - Ownership: a chunk belongs to its worker until published, then to the main
//   thread until the next one (or the end) is published. The main thread frees
//   nothing a worker allocated: spent chunks (in small batches) and finished jobs
//   go back on lock-free lists that the workers reuse or free. A job is spent when every
//   entry below it is printed and its worker has released it; a job still in the
//   heap is marked dead instead and freed by the worker that pops it.
// - Bounds: the jobs made and not yet handed back stay within JOB_BYTES: the
//   sorted subdirectories of a directory wait in its job (rest) and become jobs as
//   the budget allows, made by its reader and then by the printer as it takes them.
//   A worker takes a new job only while the chunks not yet consumed hold
//   less than window_limit (WINDOW_BYTES, twice that once the printer has waited
//   a millisecond: the disk is slow) and fewer than WINDOW_DIRS directories are read ahead,
//   or, up to half as much again, when fewer than BAND_LANES jobs before it in
//   print order are being read or pending (so read-ahead far down the order,
//   spread over as many chains of directories as there are workers, cannot
//   starve what the printer needs next). Each worker posts the key of the job it
//   reads (walk_queue.cpp, under queue_lock) for that count. The main
//   thread wakes sleeping workers when the window has drained by half. Consumed
//   chunks are kept for reuse by any worker (up to half the window), not freed
//   into the arena of the thread that made them. A directory that ends in its
//   first chunk has it cut to what it holds before it is published, so that the
//   window counts a small directory (most are) at its size, not at CHUNK_FIRST.
// - Descriptors: every thread but the main one draws from the descriptor budget
//   (fd_budget.h) before it opens. A worker takes READER_FDS for each job (the
//   directory and a spare for a file the filters open there) and gives them back
//   when it closes the directory; a descriptor it leaves open for the main
//   thread (dir_left) stays drawn until the main thread closes it or reads from
//   it. The number of workers is cut to what the budget holds. A range thread of
//   a large directory (walk_range.h) draws only what is free now; else its
//   range is read by the directory's reader. The main thread draws nothing: it
//   holds at most two directories (the last one it read itself, whose
//   subdirectories it opens by name, and the next) within its own reserve.
// - Sizes (--du): the totals come from a pass of their own (du.cpp) that runs
//   over each operand before the walker starts on it: the same number of threads,
//   one shared stack of directories, each thread opening a directory by its path,
//   taking every entry's status and keeping nothing of a file but its figure (a
//   file of several links: its device, inode, figure and the directory it was
//   seen in). What is kept is one small record per directory, keyed by device and
//   inode, and one per sighting of a multiply-linked file; no chunk, no pool, no
//   entry record. When all threads are joined, the main thread adds each
//   directory's total into its parent's, deepest first, then each multiply-linked
//   file once into every directory at or above any place it was seen in (a stamp
//   per file stops the climb where an earlier sighting counted it), and hashes
//   the records. The table is read-only from then until the operand's listing
//   ends, so the readers rank by it (-z) and the printer shows it without a lock.
//   Two walks cost two readings of the tree, but the second one reads only what
//   is shown (-D 1 reads one directory), and a pass that kept the entries instead
//   would hold the whole tree. The tree may change in between: a directory the
//   pass did not see shows its own size, marked partial. The pass asks the
//   filters that decide counting (the entry filters, dir_counted), not the depth
//   limit, which only decides what is shown.
// - Faults: a worker that cannot open a directory, or cannot draw the
//   descriptors for it by the time the printer wants it, leaves it to the main
//   thread, which tries once more and reports as it always has; a refused open
//   (EMFILE, ENFILE) of the main thread stops the workers, which give theirs back,
//   and is tried again, so only the main thread alone is ever short of one. A worker refused memory
//   leaves the work to the main thread too (FAIL_LEFT): an entry whose link target
//   or exclusion it could not store goes out without status, marked, and the rest
//   of a directory it cannot go on reading stays unread; the directory stays open
//   (dir_left) for the main thread, which completes and reads them itself. Only
//   memory refused to the main thread ends the run. A
//   closed pipe, a write error that ends the run or memory exhaustion on the main
//   thread end in exit(), whose handler stops and joins the workers before the
//   last output is written. Threads that cannot be created leave fewer workers,
//   or none: then the main thread reads everything, with no job at all.
#include "walker.h"

#include "acl.h"
#include "fd_budget.h"
#include "filter.h"
#include "order.h"
#include "slab_fill.h"
#include "walk_chunk.h"
#include "walk_pace.h"
#include "walk_queue.h"
#include "walk_rank.h"
#include "walk_range.h"
#include "walk_read.h"
#include "walk_take.h"
#include "xmalloc.h"
#include "settings.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <pthread.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

using namespace walk;

namespace {

constexpr int MAX_WORKERS = 255;   // beside the printer, at most 256 threads in all
// Slabs are made ready ahead by a thread of their own only where it has a processor
// to itself, and many at once for a directory of LARGE_DIR_BYTES on (some 30,000
// entries on ext4): see expect_records.
constexpr long FILL_CPUS = 4;
constexpr off_t LARGE_DIR_BYTES = 1024 * 1024;
constexpr int EXPECT_AFTER = 256;   // entries whose names tell the rest's
// A worker's deepest frames are a large directory's chunks in flight (about 7 KiB):
// WALK_WORKER_STACK holds them.
constexpr size_t WORKER_STACK = WALK_WORKER_STACK;
constexpr long SLOW_WINDOW_BYTES = 8 * WINDOW_BYTES;   // read ahead on a slow file system

pthread_t workers[MAX_WORKERS];
int worker_count;                   // workers running
bool jobs_mode;                     // workers were started for this run: every listing has a job

// Main thread state of the walk.
job_t *root_job;                    // job of the current root operand until the printer takes it
job_t *listed_job;                  // job of the innermost directory being listed
struct {
    job_t *job;                     // job of the directory being read
    const nodeinfo_t *rec;          // its record
    bool self;                      // the main thread reads it itself
    dirread_t *dir;                 // self: the reader of the open directory (own_reader)
    bool at_end;                    // self: the directory has no more entries
    chunk_t *chunk;                 // entries being consumed, null before the first
    size_t pos;                     // next entry in chunk
    int index;                      // entries given out so far
    long name_bytes;                // large: their names' bytes, until the records are expected
    bool large;                     // records come ready for a directory this size (expect_records)
    subdirs_t subs;                 // self in jobs mode: subdirectories for read-ahead
    bool taken_over;                // self: the rest a worker left (the job still counts in the window)
    char link[LINK_BUFFER];         // target of a link whose status a worker left to this thread
    struct stat typed;              // the status of an entry that the type stands for (typed_status)
} rd;
alignas(chunk_t) char own_chunk_space[sizeof(chunk_t) + CHUNK_LAST];   // the main thread's chunk
dirread_t own_reader;               // the main thread's reader of the directory it reads itself

// Stops the workers (at once, or after the job in hand) and joins them.
void stop_workers(bool at_once) {
    if (worker_count == 0) return;
    queue_stop(at_once);
    for (int i = 0; i < worker_count; i++) pthread_join(workers[i], nullptr);
    worker_count = 0;
    queue_after_stop();
    take_workers(false, false);
    free_spent_jobs();
    free_spent_chunks(0);
}

void stop_at_exit() { stop_workers(true); }

// Starts workers until want run (fewer when threads cannot be made).
void add_workers(int want) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, WORKER_STACK);
    while (worker_count < want && pthread_create(&workers[worker_count], &attr, worker_main, nullptr) == 0)
        worker_count++;
    pthread_attr_destroy(&attr);
}

// On a file system that answers slowly (walk_pace.h), the walk reads further
// ahead, and a run whose threads nobody chose takes as many as keep its requests
// in flight, once, as soon as it is known. A chosen count reads ahead as well: in
// the narrow window its threads waited on the window, not on the file system
// (-l --threads=64 on 100,000 entries at 0.5 ms: 11.8 s, 5.6 s with the wide one).
void grow_when_slow() {
    static bool grown;
    if (grown || !pace_slow()) return;
    grown = true;
    window_limit.store(SLOW_WINDOW_BYTES, std::memory_order_relaxed);
    window_wake();
    if (walker_threads_chosen() > 0) return;
    int want = walker_workers_for(pace_slow_threads(), fd_budget_size());
    if (want > MAX_WORKERS) want = MAX_WORKERS;
    if (want <= worker_count) return;
    add_workers(want);
    take_workers(true, true);
}

void start_workers() {
    static bool started;
    if (started) return;
    started = true;
    long cpus = walker_allowed_cpus();
    rank_setup(order_of(sort_function), cpus);
    range_setup(cpus);
    int want = walker_workers_for(walker_threads(), fd_budget_size());
    if (want > MAX_WORKERS) want = MAX_WORKERS;
    if (want <= 0) return;
    read_set_base(open(".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    atexit(stop_at_exit);   // after the output's own handler, so it runs before the last flush
    add_workers(want);
    jobs_mode = worker_count > 0;
    take_workers(jobs_mode, want > cpus, worker_count == 1);
    if (jobs_mode && cpus >= FILL_CPUS) slab_fill_enable();
}

// The directory the main thread read last stays open until it opens the next
// one: a subdirectory of it is then opened by name, one lookup in the kernel
// where its path costs one per level.
// It is known by its device and inode, as a worker knows where it stands.
int last_dir = -1;                  // its descriptor, -1 when none is kept
dev_t last_dev;                     // its identity
ino_t last_ino;

void forget_last_dir() {
    if (last_dir >= 0) close(last_dir);
    last_dir = -1;
}

// Main thread: opens a directory that it reads itself, from the last one when it is its parent.
int open_own(nodeinfo_t *dir, const char *path, bool *searchable) {
    const nodeinfo_t *up = dir->parent;
    bool child = last_dir >= 0 && up && up->sb.st_dev == last_dev && up->sb.st_ino == last_ino;
    int fd = child ? open_listed_dir(dir->name, &dir->sb, last_dir, searchable) : -1;
    int err = errno;
    bool tried = child && (fd >= 0 || !fd_short(err));
    forget_last_dir();
    errno = err;
    return tried ? fd : open_listed_dir(path, &dir->sb, AT_FDCWD, searchable);
}

// Main thread: the entries of the directory open at fd, from its offset on, are
// read on this thread; searchable as open_listed_dir found (false: not known).
void read_self(int fd, bool searchable) {
    dirread_start(&own_reader, fd, searchable);
    rd.dir = &own_reader;
    rd.self = true;
    rd.at_end = false;
    rd.chunk = new (own_chunk_space) chunk_t{};
    rd.chunk->size = CHUNK_LAST;
    rd.chunk->used = 0;
    rd.pos = 0;
}

// Main thread: opens the directory to read it itself; when descriptors run
// short while workers hold some, the workers stop and it tries again.
bool open_self(nodeinfo_t *dir, const char *path) {
    bool searchable = false;
    int fd = open_own(dir, path, &searchable);
    if (fd < 0 && fd_short(errno) && worker_count > 0) {
        stop_workers(false);
        fd = open_listed_dir(path, &dir->sb, AT_FDCWD, &searchable);
    }
    if (fd < 0) {
        if (errno == ENOMEM) xmalloc_exhausted();   // no memory to open it is no unreadable directory
        return false;
    }
    read_self(fd, searchable);
    read_replay(&own_reader, dir->sb);
    return true;
}

// Main thread: a job for a directory that no worker has read: a root, or one
// whose job is missing. Below an enclosing listed job it ranks where the next
// expected sibling would, so that its subdirectories come before later siblings.
job_t *own_job(nodeinfo_t *dir, const char *path) {
    bool below = listed_job && dir->parent;
    size_t nlen = below ? static_cast<size_t>(node_name_len(dir)) : strlen(path);
    job_t *job = below ? new_job(listed_job, static_cast<uint32_t>(listed_job->cursor), dir->name, nlen, &dir->sb)
                       : new_job(nullptr, 0, path, nlen, &dir->sb);
    if (!job) xmalloc_exhausted();
    job->state.store(MAIN);
    job->released.store(true);
    return job;
}

// Main thread: the status of an entry that the type stands for, as a worker would
// have made it: zero but the type. Valid until the next call.
const struct stat *typed_status(unsigned char type) {
    rd.typed.st_mode = DTTOIF(type);   // only st_mode is ever written
    return &rd.typed;
}

// Main thread: completes an entry that a worker refused memory left to it, in
// the directory the worker left open; false when the entry is excluded after all.
bool complete_left(packed_entry_t *e, const char **link) {
    int fd = rd.job->dir_left;
    const char *name = entry_text(e);   // it has room for a status: undecided ones and links do
    if (e->later == LATER_EXCLUDE && filter_drops(rd.rec, fd, name)) return false;
    e->ok = fstatat(fd, name, entry_status(e), AT_SYMLINK_NOFOLLOW) == 0;
    if (e->ok) acl_note(fd, name, entry_status(e));
    *link = nullptr;
    if (e->ok && S_ISLNK(entry_status(e)->st_mode)) {
        read_link_text(fd, name, rd.link);
        *link = rd.link;
    }
    return true;
}

}  // namespace

// ==== Interface ====

void walker_begin_operand(nodeinfo_t *root) {
    if (!S_ISDIR(root->sb.st_mode)) return;
    start_workers();
    if (worker_count == 0 || !dir_listed(root)) return;
    // A worker reads the root while the printer builds its records from the chunks:
    // every worker is idle now and the window is empty, so one takes it at once.
    size_t len = static_cast<size_t>(node_name_len(root));
    root_job = len < PATH_BUFFER ? new_job(nullptr, 0, root->name, len, &root->sb) : nullptr;
    if (!root_job) return;
    if (!queue_push(root_job)) {   // no worker can find it: the printer reads the root itself
        free_job(root_job);
        root_job = nullptr;
    }
}

bool walk_open(nodeinfo_t *dir, const char *path) {
    rd.index = 0;
    rd.large = false;
    rd.taken_over = false;
    rd.self = false;
    rd.rec = dir;
    rd.chunk = nullptr;
    rd.pos = 0;
    rd.job = nullptr;
    if (!jobs_mode) return open_self(dir, path);
    grow_when_slow();
    rd.large = dir->sb.st_size >= LARGE_DIR_BYTES;
    rd.name_bytes = 0;
    job_t *job = dir->parent ? find_job(listed_job, dir) : root_job;
    if (!dir->parent) root_job = nullptr;
    int expected = PENDING;
    bool mine = !job || (dir->parent && job->state.compare_exchange_strong(expected, MAIN));
    if (job && mine) job->released.store(true);
    if (!job) job = own_job(dir, path);
    if (!mine && !next_chunk(job, nullptr) && job->failure == FAIL_OPEN) {
        // A worker that could not open it leaves it to this thread, which tries again and reports.
        job_consumed();
        mine = true;
    }
    if (mine && !open_self(dir, path)) {
        release_job(job);
        return false;
    }
    rd.job = job;
    job->up = listed_job;
    listed_job = job;
    return true;
}

// A large directory's records come in a burst once its ranges are read: the pools
// make their slabs ready ahead, as many as the directory's size and the names so far
// tell. An ext4 directory's blocks hold entries of 8 bytes and the name with its
// NUL, rounded up to 4 (1.5 bytes on average), some 70% full; the pools take a
// record and a copy of the name for each.
void expect_records() {
    double name = static_cast<double>(rd.name_bytes) / rd.index;
    double on_disk = (8 + name + 1 + 1.5) / 0.7;
    double entries = static_cast<double>(rd.rec->sb.st_size) / on_disk;
    long each = xmalloc_block_bytes(sizeof(nodeinfo_t)) + xmalloc_block_bytes(static_cast<int>(name) + 1);
    xmalloc_prepare_large(static_cast<long>(entries * static_cast<double>(each)));
}

bool walk_next(walk_item_t *item) {
    for (;;) {
        if (rd.chunk && rd.pos < rd.chunk->used) {
            auto *e = reinterpret_cast<packed_entry_t *>(rd.chunk->data + rd.pos);
            rd.pos += entry_size(e);
            const char *name = entry_text(e);
            const char *link = e->linklen < 0 ? nullptr : e->own_link ? e->own_link : name + e->namelen + 1;
            if (e->later != LATER_NONE && !complete_left(e, &link)) continue;
            item->name = name;
            item->namelen = e->namelen;
            item->sb = !e->ok ? nullptr : entry_has_status(e) ? entry_status(e) : typed_status(e->type_only);
            item->link = link;
            item->index = rd.index++;
            if (rd.large) {
                rd.name_bytes += e->namelen;
                if (rd.index == EXPECT_AFTER) {
                    expect_records();
                    rd.large = false;
                }
            }
            return true;
        }
        if (rd.self) {
            if (rd.at_end) return false;
            rd.chunk->used = 0;
            rd.pos = 0;
            int left = 0;
            rd.at_end = !fill_chunk(rd.dir, rd.rec, rd.chunk, nullptr, nullptr, &left, nullptr, nullptr);
            if (left) xmalloc_exhausted();   // the printer's own memory
            if (worker_count > 0) collect_subdirs(rd.chunk, &rd.subs);
            continue;
        }
        chunk_t *next = next_chunk(rd.job, rd.chunk);
        if (rd.chunk) free_chunk(rd.chunk);
        rd.chunk = next;
        rd.pos = 0;
        if (next) continue;
        if (!rd.job->rest_left) return false;
        // A worker that was refused memory left the rest of the directory to this thread.
        int fd = take_left(rd.job);
        rd.taken_over = true;
        read_self(fd, false);   // searchable or not: its first status tells
    }
}

void walk_close() {
    if (rd.self) {
        forget_last_dir();
        last_dir = rd.dir->fd;   // kept for its subdirectories
        last_dev = rd.rec->sb.st_dev;
        last_ino = rd.rec->sb.st_ino;
        rd.dir = nullptr;
        if (rd.job && worker_count > 0) make_children(rd.job, &rd.subs, false);
        subdirs_free(&rd.subs);
    }
    if (rd.job && (!rd.self || rd.taken_over)) job_consumed();
    // Its worker decided before it was done whether to leave the directory open.
    if (rd.job) close_left(rd.job);
    rd.taken_over = false;
    rd.chunk = nullptr;
}

const int *walk_ranks(int *count) {
    if (!listed_job || !listed_job->ranks) return nullptr;
    *count = listed_job->nranks;
    return listed_job->ranks;
}

void walk_leave() {
    job_t *job = listed_job;
    if (!job) return;
    listed_job = job->up;
    release_job(job);
}

nodestack_t *walk_look(nodeinfo_t *dir, const char *path) {
    nodestack_t *stack = read_dir_quietly(dir, path);
    if (stack || !fd_short(errno)) return stack;
    // No descriptor is no empty directory: the one kept for subdirectories goes, then the workers'.
    forget_last_dir();
    stack = read_dir_quietly(dir, path);
    if (stack || !fd_short(errno) || worker_count == 0) return stack;
    stop_workers(false);
    return read_dir_quietly(dir, path);
}

void walker_stop() {
    stop_workers(true);
    forget_last_dir();
}
