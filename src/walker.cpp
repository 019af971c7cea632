// Read-ahead walker: worker threads read directories ahead of the printer.
//
// Design. The printer (the main thread) walks the tree depth first, exactly as
// it always has; the workers only make the system calls earlier.
// - A job is one directory to read: its path, the device and inode that its
//   entry's status gave (it is opened only as that very entry), its depth and an
//   order key: the ranks of its ancestors among their siblings, 4 bytes a level,
//   so that memcmp of two keys is the printer's depth-first order.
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
// - A large directory (from its fifth chunk on, some 370 entries): its reader reads
//   the names of up to IN_FLIGHT chunks ahead and posts the status calls of each
//   as a task, which other workers take in slices of 32: idle ones at once, busy
//   ones between their own entries, the printer while it waits for that
//   directory, each from where it stands. A chunk is published when every call of
//   it is done, so the order of the entries never changes.
// - Ranks: the reader also ranks its entries in the order the printer will sort
//   them (by name, time or size: a sorted run per chunk, then a merge), so that
//   the printer places its records by rank instead of sorting them.
// - Pools: nothing a worker allocates goes through them: the main thread alone builds the
//   records, names, link targets and paths, in the order and sizes of a walk
//   without workers, so the pool report is the same with any number of threads.
// - Ownership: a chunk belongs to its worker until published, then to the main
//   thread until the next one (or the end) is published. The main thread frees
//   nothing a worker allocated: spent chunks and finished jobs go back on
//   lock-free lists that the workers reuse or free. A job is spent when every
//   entry below it is printed and its worker has released it; a job still in the
//   heap is marked dead instead and freed by the worker that pops it.
// - Bounds: the jobs made and not yet handed back stay within JOB_BYTES: the
//   sorted subdirectories of a directory wait in its job (rest) and become jobs as
//   the budget allows, made by its reader and then by the printer as it takes them.
//   A worker takes a new job only while the chunks not yet consumed hold
//   less than WINDOW_BYTES and fewer than WINDOW_DIRS directories are read ahead,
//   or, up to half as much again, when the job comes before some directory already read
//   ahead (so far read-ahead cannot starve what the printer needs next); the main
//   thread wakes sleeping workers when the window has drained by half.
//   Each worker holds one directory open at a time, the main thread at most two
//   (the last one it read itself, whose subdirectories it opens by name, and the
//   next); the number of workers is cut to what the descriptor limit leaves.
// - Faults: a worker that cannot open a directory leaves it to the main thread,
//   which tries once more and reports as it always has. A worker refused memory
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

#include "dirvex.h"
#include "filter.h"
#include "grow.h"
#include "order.h"
#include "xmalloc.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr int SPINS = 2000;   // about 50-100 us of polling before the main thread sleeps

inline void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// ==== Entries and chunks ====

struct packed_entry_t {
    struct stat sb;         // status, links not followed; meaningless unless ok
    char *own_link;         // link target in a block of its own (status split among workers), or null
    uint16_t namelen;       // bytes of the name in text
    int16_t linklen;        // bytes of the link target, -1 unless a link
    bool ok;                // the status could be taken
    uint8_t later;          // later_work: what the main thread does itself (a worker lacked memory)
    char text[];            // name, NUL, and unless own_link is set the link target, NUL
};

// Work a worker could not do for want of memory, left to the main thread.
enum later_work : uint8_t { LATER_NONE, LATER_STATUS, LATER_EXCLUDE };

constexpr size_t ENTRY_ALIGN = alignof(packed_entry_t);
constexpr size_t MAX_ENTRY = (sizeof(packed_entry_t) + 256 + LINK_BUFFER + ENTRY_ALIGN) & ~(ENTRY_ALIGN - 1);
constexpr size_t CHUNK_FIRST = 4096;        // bytes of a job's first chunk; each next one doubles
// Largest chunk, also the main thread's own: with its header below 64 KiB, so that
// freeing one never makes the C library consolidate and trim its heap (a trim
// flushes the TLB of every core that runs a worker).
constexpr size_t CHUNK_LAST = 64 * 1024 - 256;

struct chunk_t {
    std::atomic<chunk_t *> next;   // the chunk published after this one, null until then
    size_t used;                   // bytes of entries in data
    size_t size;                   // capacity of data
    bool own_links;                // some entry's own_link may be set
    chunk_t *next_spent;           // consumed: the chunk handed back before it
    alignas(ENTRY_ALIGN) char data[];
};

size_t entry_size(const packed_entry_t *e) {
    size_t n = sizeof(packed_entry_t) + e->namelen + 1 + (e->linklen >= 0 && !e->own_link ? e->linklen + 1 : 0);
    return (n + ENTRY_ALIGN - 1) & ~(ENTRY_ALIGN - 1);
}

// Subdirectories met while reading, copied out as record look-alikes so that
// sort_function ranks them as the printer will rank the records.
struct subdirs_t {
    nodeinfo_t **list;      // malloc'ed records, each followed by its name
    int count;              // records in list
    int capacity;           // room in list
    bool failed;            // memory ran short: no read-ahead below this directory
};

void subdirs_add(subdirs_t *subs, const packed_entry_t *e) {
    if (subs->failed) return;
    if (!grow_array(subs->list, subs->capacity, subs->count + 1)) {
        subs->failed = true;
        return;
    }
    auto *rec = static_cast<nodeinfo_t *>(malloc(sizeof(nodeinfo_t) + e->namelen + 1));
    if (!rec) {
        subs->failed = true;
        return;
    }
    memset(rec, 0, sizeof *rec);
    rec->name = reinterpret_cast<char *>(rec + 1);
    memcpy(rec->name, e->text, e->namelen + 1u);
    rec->namelen = e->namelen;
    rec->sb = e->sb;
    subs->list[subs->count++] = rec;
}

void subdirs_free(subdirs_t *subs) {
    for (int i = 0; i < subs->count; i++) free(subs->list[i]);
    free(subs->list);
    *subs = subdirs_t{};
}

int base_fd = -1;                   // the process's working directory, where job paths start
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

bool stands_in(const worker_cwd_t *cwd, const struct stat *sb) {
    return cwd->in_dir && cwd->dev == sb->st_dev && cwd->ino == sb->st_ino;
}

// Moves a worker into the directory open at fd, whose status is sb; false when it cannot.
bool stand_in(worker_cwd_t *cwd, int fd, const struct stat *sb) {
    if (stands_in(cwd, sb)) return true;
    if (!cwd->own || fchdir(fd) != 0) return false;
    cwd->in_dir = cwd->moved = true;
    cwd->dev = sb->st_dev;
    cwd->ino = sb->st_ino;
    return true;
}

// Takes the status of an entry (and reads its target when it is a link) relative
// to the directory fd. Inline, the target follows the name in the chunk; else it
// goes to a block of its own. False when that block cannot be had: the entry is
// then left to the main thread, without status.
bool take_status(int fd, packed_entry_t *e, bool inline_link) {
    e->ok = fstatat(fd, e->text, &e->sb, AT_SYMLINK_NOFOLLOW) == 0;
    if (!e->ok || !S_ISLNK(e->sb.st_mode)) return true;
    char buf[LINK_BUFFER];
    char *target = inline_link ? e->text + e->namelen + 1 : buf;
    size_t len = read_link_text(fd, e->text, target);
    if (!inline_link) {
        e->own_link = static_cast<char *>(malloc(len + 1));
        if (!e->own_link) {
            e->ok = false;
            e->later = LATER_STATUS;
            return false;
        }
        memcpy(e->own_link, buf, len + 1);
    }
    e->linklen = static_cast<int16_t>(len);
    return true;
}

struct job_t;
bool help_task(const job_t *job, bool own, worker_cwd_t *cwd);
std::atomic<int> open_tasks;        // status calls open to helpers (task_count), read without the lock

// Reads the entries of dir (whose record is rec) into c while it has room for one
// more, the excluded ones left out; false at the end of the directory (a failing
// readdir ends it too). An entry whose exclusion cannot be decided for want of
// memory is kept without status, marked for the main thread (LEFT_ENTRIES in
// *left); a read refused memory ends the chunk with the rest unread (LEFT_REST).
// With offsets, only the names are read and the place of each entry goes to
// offsets (count of them in *count): the status calls are made later, spread over
// the workers.
enum { LEFT_ENTRIES = 1, LEFT_REST = 2 };

bool fill_chunk(DIR *dir, const nodeinfo_t *rec, chunk_t *c, uint32_t *offsets, int *count, int *left,
                const job_t *job, worker_cwd_t *cwd) {
    size_t room = offsets ? sizeof(packed_entry_t) + 256 + ENTRY_ALIGN : MAX_ENTRY;
    for (unsigned k = 0; c->size - c->used >= room; k++) {
        // A worker helps the status calls of a directory the printer needs before its own.
        if (cwd && k % 16 == 15 && open_tasks.load(std::memory_order_relaxed) > 0) help_task(job, false, cwd);
        errno = 0;
        struct dirent *ent = readdir(dir);
        if (!ent) {
            if (errno == ENOMEM) *left |= LEFT_REST;   // out of memory is no end of the directory
            return false;
        }
        const char *n = ent->d_name;
        if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0'))) continue;
        filter_answer a = filter_entry(rec, dirfd(dir), n);
        if (a == FILTER_DROP) continue;   // never stat'ed, never opened
        bool undecided = a == FILTER_NO_MEMORY;   // left to the main thread
        auto *e = reinterpret_cast<packed_entry_t *>(c->data + c->used);
        size_t nlen = strlen(n);
        e->namelen = static_cast<uint16_t>(nlen);
        memcpy(e->text, n, nlen + 1);
        e->own_link = nullptr;
        e->linklen = -1;
        e->ok = false;
        e->later = undecided ? LATER_EXCLUDE : LATER_NONE;
        if (undecided) *left |= LEFT_ENTRIES;
        else if (offsets) offsets[(*count)++] = static_cast<uint32_t>(c->used);
        else take_status(dirfd(dir), e, true);
        c->used += entry_size(e);
    }
    return true;
}

// Copies the subdirectories of a complete chunk to subs.
void collect_subdirs(const chunk_t *c, subdirs_t *subs) {
    for (size_t pos = 0; pos < c->used;) {
        auto *e = reinterpret_cast<const packed_entry_t *>(c->data + pos);
        if (e->ok && S_ISDIR(e->sb.st_mode)) subdirs_add(subs, e);
        pos += entry_size(e);
    }
}

// Frees the link targets that entries of a chunk hold in blocks of their own.
void free_own_links(chunk_t *c) {
    if (!c->own_links) return;
    for (size_t pos = 0; pos < c->used;) {
        auto *e = reinterpret_cast<packed_entry_t *>(c->data + pos);
        free(e->own_link);
        pos += entry_size(e);
    }
}

// ==== Status calls of a large directory, split among workers ====

constexpr int SLICE = 32;                 // entries a worker takes at a time
constexpr int MAX_CHUNK_ENTRIES = CHUNK_LAST / sizeof(packed_entry_t) + 1;

struct job_t;
const struct stat *job_status(const job_t *job);

struct stat_task_t {
    const job_t *job;                     // the directory's job
    int fd;                               // the directory, open in its reader
    chunk_t *chunk;                       // its entries, names only so far
    const uint32_t *offsets;              // place of each entry in the chunk
    int count;                            // entries
    std::atomic<int> next;                // first entry no worker has taken
    std::atomic<int> finished;            // entries whose status is taken
    std::atomic<int> helpers;             // workers other than the reader at work on it
    std::atomic<bool> out_of_memory;      // a link target could not be stored: an entry is left to the main thread
    unsigned long order;                  // under queue_lock: posted before any larger one
};

// Takes slices of the task's status calls until none is left. A worker (cwd set)
// moves into the directory first: names looked up from where a thread stands do
// not touch the directory's open file, whose reference count every call through
// the shared descriptor would bounce between the cores.
void work_on(stat_task_t *t, worker_cwd_t *cwd) {
    int fd = cwd && stand_in(cwd, t->fd, job_status(t->job)) ? AT_FDCWD : t->fd;
    for (;;) {
        int i = t->next.fetch_add(SLICE);
        if (i >= t->count) return;
        int end = i + SLICE < t->count ? i + SLICE : t->count;
        for (int j = i; j < end; j++) {
            auto *e = reinterpret_cast<packed_entry_t *>(t->chunk->data + t->offsets[j]);
            if (!take_status(fd, e, false)) t->out_of_memory.store(true);
        }
        t->finished.fetch_add(end - i, std::memory_order_release);
    }
}

// ==== The printer's order of a directory, found by its reader ====
//
// With the plain orderings (name, time, size, reversed or not) the reader of a
// directory ranks its entries as the printer's stable sort will order them, from
// keys it copies as each chunk is published; the printer then places its records
// by rank instead of comparing them on its own thread.
int rank_mode;                      // order_key of the run, set before any worker starts
bool rank_reverse;

struct sort_key_t {
    uint64_t prefix;                // ORDER_NAME: the name's first 8 bytes, big-endian, NUL-padded
    union {
        const char *name;           // ORDER_NAME: the name, in the key arena
        long long value;            // ORDER_MTIME, ORDER_SIZE: the compared number
    };
    int index;                      // place of the entry in read order
    bool short_name;                // ORDER_NAME: the prefix holds the whole name
};

// Whether a comes before b in the printer's order (order.h): the read order breaks
// ties as the printer's stable sort does, so the order is total (any sort, or a
// merge of sorted runs, gives it). Names compare by their first 8 bytes at once,
// which is how their bytes compare.
inline bool key_before(const sort_key_t &a, const sort_key_t &b) {
    int c;
    if (rank_mode == ORDER_NAME)
        c = a.prefix != b.prefix ? (a.prefix < b.prefix ? -1 : 1)
            : a.short_name       ? 0
                                 : order_names(a.name + 8, b.name + 8);
    else
        c = order_numbers(a.value, b.value);
    c = order_directed(rank_reverse, c);
    return c != 0 ? c < 0 : order_tie_first(a.index, b.index);
}

uint64_t name_prefix(const char *name, size_t len) {
    unsigned char b[8] = {};
    memcpy(b, name, len < 8 ? len : 8);
    uint64_t v = 0;
    for (unsigned char x : b) v = v << 8 | x;
    return v;
}

struct name_block_t {
    name_block_t *next;
    size_t used;
    char text[60 * 1024];
};

struct ranking_t {
    sort_key_t *keys;               // entries whose status was taken, a sorted run per chunk
    int count, cap;
    int *runs;                      // start of each run in keys
    int nruns, runs_cap;
    int entries;                    // entries seen, with or without status
    name_block_t *names;            // copies of the names, newest block first
    bool failed;                    // memory ran short: no ranks
};

const char *keep_name(ranking_t *r, const char *name, size_t len) {
    if (!r->names || r->names->used + len + 1 > sizeof r->names->text) {
        if (len + 1 > sizeof r->names->text) return nullptr;
        auto *b = static_cast<name_block_t *>(malloc(sizeof(name_block_t)));
        if (!b) return nullptr;
        b->next = r->names;
        b->used = 0;
        r->names = b;
    }
    char *t = r->names->text + r->names->used;
    memcpy(t, name, len + 1);
    r->names->used += len + 1;
    return t;
}

// Copies the keys of a complete chunk's entries and sorts them, a run of their own.
void collect_keys(const chunk_t *c, ranking_t *r) {
    if (rank_mode == ORDER_OTHER || r->failed) return;
    if (!grow_array(r->runs, r->runs_cap, r->nruns + 1)) {
        r->failed = true;
        return;
    }
    int start = r->count;
    for (size_t pos = 0; pos < c->used && !r->failed;) {
        auto *e = reinterpret_cast<const packed_entry_t *>(c->data + pos);
        pos += entry_size(e);
        int index = r->entries++;
        if (!e->ok) continue;
        if (!grow_array(r->keys, r->cap, r->count + 1)) {
            r->failed = true;
            break;
        }
        sort_key_t &k = r->keys[r->count++];
        k.index = index;
        if (rank_mode == ORDER_NAME) {
            k.prefix = name_prefix(e->text, e->namelen);
            k.short_name = e->namelen < 8;
            k.name = k.short_name ? nullptr : keep_name(r, e->text, e->namelen);
            if (!k.short_name && !k.name) r->failed = true;   // no ranks: the run is never sorted
        } else {
            k.value = order_number(static_cast<order_key>(rank_mode), e->sb);
        }
    }
    if (r->failed) return;
    std::sort(r->keys + start, r->keys + r->count, key_before);
    r->runs[r->nruns++] = start;
}

// Writes the place of each key in the merge of the sorted runs to ranks; false
// when memory is refused.
bool merge_runs(const ranking_t *r, int *ranks) {
    // A heap of the runs' heads, the first in order on top.
    int *heads = static_cast<int *>(malloc(3 * static_cast<size_t>(r->nruns) * sizeof(int)));
    if (!heads) return false;
    int *ends = heads + r->nruns, *heap_runs = ends + r->nruns;
    int n = 0;
    auto before = [&](int x, int y) { return key_before(r->keys[heads[x]], r->keys[heads[y]]); };
    auto sift_down = [&](int i) {
        for (;;) {
            int c = 2 * i + 1;
            if (c >= n) return;
            if (c + 1 < n && before(heap_runs[c + 1], heap_runs[c])) c++;
            if (!before(heap_runs[c], heap_runs[i])) return;
            std::swap(heap_runs[c], heap_runs[i]);
            i = c;
        }
    };
    for (int k = 0; k < r->nruns; k++) {
        heads[k] = r->runs[k];
        ends[k] = k + 1 < r->nruns ? r->runs[k + 1] : r->count;
        if (heads[k] < ends[k]) heap_runs[n++] = k;
    }
    for (int i = n / 2 - 1; i >= 0; i--) sift_down(i);
    for (int place = 0; n > 0; place++) {
        int k = heap_runs[0];
        ranks[r->keys[heads[k]].index] = place;
        if (++heads[k] == ends[k]) heap_runs[0] = heap_runs[--n];
        sift_down(0);
    }
    free(heads);
    return true;
}

// The ranks of every entry seen when wanted, or null; the keys are freed.
int *finish_ranking(ranking_t *r, bool wanted, int *count) {
    int *ranks = nullptr;
    if (wanted && rank_mode != ORDER_OTHER && !r->failed && r->entries > 0)
        ranks = static_cast<int *>(malloc(r->entries * sizeof(int)));
    if (ranks) {
        for (int i = 0; i < r->entries; i++) ranks[i] = -1;
        if (merge_runs(r, ranks)) {
            *count = r->entries;
        } else {
            free(ranks);
            ranks = nullptr;
        }
    }
    free(r->keys);
    free(r->runs);
    for (name_block_t *b = r->names, *n; b; b = n) {
        n = b->next;
        free(b);
    }
    *r = ranking_t{};
    return ranks;
}

// ==== Jobs and the queue ====

enum job_state { PENDING, READING, MAIN };
// FAIL_LEFT: memory was refused to the worker; the entries it could not complete,
// and with rest_left the rest of the directory, are the main thread's to read
// from dir_left. The job then has neither ranks nor children.
enum job_failure { FAIL_NONE, FAIL_OPEN, FAIL_LEFT };

struct job_t {
    std::atomic<int> state;            // job_state: who reads the directory
    std::atomic<unsigned> seq;         // bumped when a chunk is published and at the end
    std::atomic<bool> waiting;         // the main thread sleeps on seq
    std::atomic<bool> done;            // every chunk, the children and failure are set
    std::atomic<bool> released;        // its reader will not touch the job again
    std::atomic<chunk_t *> first;      // first published chunk
    int failure;                       // job_failure; read after done
    DIR *dir_left;                     // FAIL_LEFT: the open directory, set before the chunk
                                       // that needs it is published; closed with the job
    bool rest_left;                    // FAIL_LEFT: entries after the last chunk are unread; after done
    job_t **children;                  // subdirectories in expected print order; after done
    int *ranks;                        // place of each entry in the printer's order, or null; after done
    int nranks;                        // entries ranked
    int nchildren;                     // entries in children
    int cursor;                        // main thread: where the next child lookup starts
    int untaken;                       // main thread: children the printer has not taken yet
    subdirs_t rest;                    // sorted subdirectories, the first rest_next of them made into
    int rest_next;                     // children (or skipped); the reader's, then the printer's
    std::atomic<bool> in_heap;         // the heap still points here, or its popper still looks
                                       // (written under queue_lock; false is final)
    bool dead;                         // under queue_lock: freed by whoever pops it
    job_t *up;                         // main thread: the job of the enclosing listing
    int depth;                         // get_depth of the directory's record
    bool up_known;                     // up_dev and up_ino: the enclosing directory's identity
    dev_t up_dev;
    ino_t up_ino;
    size_t bytes;                      // allocated for it, counted in the window
    nodeinfo_t rec;                    // a record like the printer's: name, status, parent
                                       // (the enclosing job's), for dir_listed and exclude_entry
    size_t keylen;                     // bytes of key
    size_t pathlen;                    // bytes of path
    size_t namelen;                    // bytes of the name, the end of path
    unsigned char *key;                // order key, in the same block
    char *path;                        // path as make_pathname builds it, in the same block
};

constexpr int MAX_TASKS = 16;
stat_task_t *tasks[MAX_TASKS];      // under queue_lock: status calls open to helpers
int task_count;

constexpr long WINDOW_BYTES = 4L * 1024 * 1024;   // chunks read ahead and not yet consumed
constexpr int WINDOW_DIRS = 1024;                 // directories read ahead and not yet consumed
// Jobs made and not yet handed back (pending ones most of all: a directory of
// 50,000 subdirectories makes 50,000 of them); past this, subdirectories get no
// job and the printer reads them itself.
constexpr long JOB_BYTES = 4L * 1024 * 1024;
constexpr int REFILL = 256;                       // children left untaken when more are made
constexpr int MAX_THREADS = 256;
constexpr int SPARE_FDS = 8;                      // descriptors left to the main thread and the library

pthread_mutex_t queue_lock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t work_cond = PTHREAD_COND_INITIALIZER;     // a job was pushed, or stop
pthread_cond_t window_cond = PTHREAD_COND_INITIALIZER;   // the window drained, or stop
job_t **heap;                       // under queue_lock: pending jobs, a binary heap on key
size_t heap_len, heap_cap;
int idle;                           // under queue_lock: workers waiting on work_cond
std::atomic<int> blocked;           // workers waiting on window_cond
std::atomic<long> window_bytes;     // bytes of chunks allocated by workers and not yet freed
std::atomic<int> window_dirs;       // jobs claimed by workers and not yet consumed
std::atomic<long> job_bytes;        // bytes of jobs allocated and not yet handed back
std::atomic<bool> quitting;         // workers stop at once
std::atomic<bool> retiring;         // workers stop after the job in hand

int threads_wanted;                 // 0 until set: the default
pthread_t workers[MAX_THREADS];
int worker_count;                   // workers running
bool jobs_mode;                     // workers were started for this run: every listing has a job

// Main thread state of the walk.
job_t *root_job;                    // job of the current root operand until the printer takes it
job_t *listing;                     // job of the innermost directory being listed
struct {
    job_t *job;                     // job of the directory being read
    const nodeinfo_t *rec;          // its record
    bool self;                      // the main thread reads it itself
    DIR *dir;                       // self: the open directory
    bool at_end;                    // self: the directory has no more entries
    chunk_t *chunk;                 // entries being consumed, null before the first
    size_t pos;                     // next entry in chunk
    int index;                      // entries given out so far
    subdirs_t subs;                 // self in jobs mode: subdirectories for read-ahead
    bool taken_over;                // self: the rest a worker left (the job still counts in the window)
    char link[LINK_BUFFER];         // target of a link whose status a worker left to this thread
} rd;
alignas(chunk_t) char own_chunk_space[sizeof(chunk_t) + CHUNK_LAST];   // the main thread's chunk

bool keys_less(const unsigned char *a, size_t alen, const unsigned char *b, size_t blen) {
    int c = memcmp(a, b, alen < blen ? alen : blen);
    return c < 0 || (c == 0 && alen < blen);
}

bool key_less(const job_t *a, const job_t *b) { return keys_less(a->key, a->keylen, b->key, b->keylen); }

// Under queue_lock: the last key in print order of any job a worker has claimed
// (only grows; a job before it is one the printer needs before some read-ahead).
unsigned char *window_last;
size_t window_last_len, window_last_cap;

void note_claimed(const job_t *job) {
    if (window_last && !keys_less(window_last, window_last_len, job->key, job->keylen)) return;
    if (job->keylen > window_last_cap) {
        void *grown = realloc(window_last, job->keylen + 64);
        if (!grown) return;
        window_last = static_cast<unsigned char *>(grown);
        window_last_cap = job->keylen + 64;
    }
    memcpy(window_last, job->key, job->keylen);
    window_last_len = job->keylen;
}

// Under queue_lock: whether a worker may claim the first pending job. Past the
// window only a job that comes before some read-ahead in print order, and never
// past one and a half windows: read-ahead far down the order must not starve the
// directories the printer needs next.
bool window_admits(const job_t *top) {
    long bytes = window_bytes.load();
    int dirs = window_dirs.load();
    if (bytes < WINDOW_BYTES && dirs < WINDOW_DIRS) return true;
    if (bytes >= WINDOW_BYTES + WINDOW_BYTES / 2 || dirs >= WINDOW_DIRS + WINDOW_DIRS / 2 || !window_last) return false;
    return keys_less(top->key, top->keylen, window_last, window_last_len);
}

// Under queue_lock: adds a job; false when the heap cannot grow (the main thread reads it then).
bool heap_push(job_t *job) {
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

// A new pending job for a subdirectory: key = parent key + rank, path = parent path + name.
job_t *new_job(const job_t *parent, uint32_t rank, const char *name, size_t nlen, const struct stat *sb) {
    size_t plen = parent ? parent->pathlen : 0;
    size_t sep = parent ? path_separator_len(parent->path, plen) : 0;
    size_t pathlen = plen + sep + nlen;
    size_t keylen = (parent ? parent->keylen : 0) + 4;
    size_t bytes = sizeof(job_t) + keylen + pathlen + 1;
    void *mem = malloc(bytes);
    if (!mem) return nullptr;
    job_t *job = new (mem) job_t{};
    job->bytes = bytes;
    job_bytes += static_cast<long>(bytes);
    job->key = reinterpret_cast<unsigned char *>(job + 1);
    job->path = reinterpret_cast<char *>(job->key + keylen);
    job->keylen = keylen;
    job->pathlen = pathlen;
    job->namelen = nlen;
    if (parent) {
        memcpy(job->key, parent->key, parent->keylen);
        memcpy(job->path, parent->path, plen);
        job->path[plen] = '/';
    }
    unsigned char *r = job->key + keylen - 4;
    r[0] = static_cast<unsigned char>(rank >> 24), r[1] = static_cast<unsigned char>(rank >> 16);
    r[2] = static_cast<unsigned char>(rank >> 8), r[3] = static_cast<unsigned char>(rank);
    memcpy(job->path + plen + sep, name, nlen);
    job->path[pathlen] = '\0';
    job->depth = parent ? parent->depth + 1 : 1;
    job->rec.name = job->path + pathlen - nlen;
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

const struct stat *job_status(const job_t *job) { return &job->rec.sb; }

void free_job(job_t *job) {
    if (job->dir_left) closedir(job->dir_left);
    subdirs_free(&job->rest);
    job_bytes -= static_cast<long>(job->bytes);
    free(job->children);
    free(job->ranks);
    job->~job_t();
    free(job);
}

// ==== Memory the main thread is done with ====
//
// Freeing what a worker allocated takes that worker's arena lock and walks cold
// memory: on the printer's path it cost a tenth of its time. The main thread
// hands consumed chunks and finished jobs back instead, on lists that a worker
// empties at once with an exchange; the worker reuses a chunk of the size it
// needs and frees the rest. Once no worker runs, the main thread frees them itself.
std::atomic<chunk_t *> spent_chunks;   // linked through next_spent
std::atomic<job_t *> spent_jobs;       // linked through up

template <typename T, typename Link> void give_back(std::atomic<T *> &list, T *item, Link link) {
    T *head = list.load(std::memory_order_relaxed);
    do (item->*link) = head;
    while (!list.compare_exchange_weak(head, item, std::memory_order_release, std::memory_order_relaxed));
}

void free_chunk_memory(chunk_t *c) {
    free_own_links(c);
    c->~chunk_t();
    free(c);
}

// Frees the jobs handed back so far.
void free_spent_jobs() {
    for (job_t *j = spent_jobs.exchange(nullptr, std::memory_order_acquire), *n; j; j = n) {
        n = j->up;
        free_job(j);
    }
}

// Frees the chunks handed back so far, but one of size bytes, returned empty; null when there is none.
chunk_t *free_spent_chunks(size_t size) {
    chunk_t *kept = nullptr;
    for (chunk_t *c = spent_chunks.exchange(nullptr, std::memory_order_acquire), *n; c; c = n) {
        n = c->next_spent;
        if (!kept && c->size == size) {
            free_own_links(c);
            kept = c;
        } else {
            free_chunk_memory(c);
        }
    }
    if (kept) {
        kept->next.store(nullptr, std::memory_order_relaxed);
        kept->used = 0;
        kept->own_links = false;
    }
    return kept;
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
        bool fits = job->pathlen + path_separator_len(job->path, job->pathlen) + s->namelen < PATH_BUFFER;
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
// as the printer will sort them, then made into jobs as the budget allows.
job_t *make_children(job_t *job, subdirs_t *subs, bool claim) {
    if (subs->failed || subs->count == 0 || quitting.load() || retiring.load()) return nullptr;
    qsort(subs->list, subs->count, sizeof *subs->list, sort_function);
    job->children = static_cast<job_t **>(malloc(subs->count * sizeof(job_t *)));
    if (!job->children) return nullptr;
    job->rest = *subs;   // the job owns the records from here on
    *subs = subdirs_t{};
    return add_children(job, claim);
}

// ==== Workers ====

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

// Takes slices of an open task: of job's own directory (own), or of one the
// printer needs before job's. False when there is none.
bool help_task(const job_t *job, bool own, worker_cwd_t *cwd) {
    pthread_mutex_lock(&queue_lock);
    stat_task_t *t = first_task(job, own);
    if (t) t->helpers++;   // while it is listed its reader waits for its helpers
    pthread_mutex_unlock(&queue_lock);
    if (!t) return false;
    work_on(t, cwd);
    t->helpers--;
    return true;
}

// The next job for a worker, or null when it is to stop.
job_t *take_job(worker_cwd_t *cwd) {
    free_spent_jobs();
    pthread_mutex_lock(&queue_lock);
    job_t *job = nullptr;
    while (!quitting.load() && !retiring.load()) {
        if (stat_task_t *t = task_count > 0 ? first_task(nullptr, false) : nullptr) {
            t->helpers++;
            pthread_mutex_unlock(&queue_lock);
            work_on(t, cwd);
            t->helpers--;
            pthread_mutex_lock(&queue_lock);
            continue;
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

// ==== A large directory: names read ahead, status calls shared ====

constexpr int IN_FLIGHT = 4;              // chunks of one directory whose status calls are under way
unsigned long tasks_posted;               // under queue_lock

struct split_slot_t {
    stat_task_t task;
    uint32_t offsets[MAX_CHUNK_ENTRIES];
    bool posted;                          // listed for helpers
};

// Lists a task for helpers (when there is room) and wakes idle workers for it.
void post_task(split_slot_t *sl) {
    int slices = (sl->task.count + SLICE - 1) / SLICE;
    pthread_mutex_lock(&queue_lock);
    // Posted even when no worker is idle: busy ones help between their own entries.
    sl->posted = slices > 1 && task_count < MAX_TASKS;
    if (sl->posted) {
        sl->task.order = ++tasks_posted;
        tasks[task_count++] = &sl->task;
    }
    open_tasks.store(task_count, std::memory_order_relaxed);
    for (int i = 0; sl->posted && i < slices - 1 && i < idle; i++) pthread_cond_signal(&work_cond);
    pthread_mutex_unlock(&queue_lock);
}

// Takes the task off the list and waits until no helper is at work on it.
void retire_task(split_slot_t *sl) {
    if (!sl->posted) return;
    pthread_mutex_lock(&queue_lock);
    for (int i = 0; i < task_count; i++)
        if (tasks[i] == &sl->task) tasks[i] = tasks[--task_count];
    open_tasks.store(task_count, std::memory_order_relaxed);
    pthread_mutex_unlock(&queue_lock);
    while (sl->task.helpers.load(std::memory_order_acquire) > 0) cpu_relax();
    sl->posted = false;
}

// Leaves work of a job to the main thread, for want of memory: entries of a chunk
// not yet published and, with rest, the entries not read yet. The directory
// stays open for it.
void leave_to_main(job_t *job, DIR *dir, bool rest) {
    job->failure = FAIL_LEFT;
    job->dir_left = dir;
    if (rest) job->rest_left = true;
}

// Reads the names of the next chunk of a large directory into a new chunk and
// posts their status calls; false when the chunk cannot be had.
bool start_split_chunk(DIR *dir, job_t *job, split_slot_t *sl, size_t size, bool *more) {
    chunk_t *c = new_chunk(size);
    if (!c) return false;
    int count = 0;
    int left = 0;
    *more = fill_chunk(dir, &job->rec, c, sl->offsets, &count, &left, nullptr, nullptr);
    if (left) leave_to_main(job, dir, left & LEFT_REST);
    c->own_links = true;
    stat_task_t &t = sl->task;
    t.job = job, t.fd = dirfd(dir);
    t.chunk = c, t.offsets = sl->offsets, t.count = count;
    t.next.store(0), t.finished.store(0), t.helpers.store(0), t.out_of_memory.store(false);
    post_task(sl);
    return true;
}

// Reads the rest of a large directory: the names of up to IN_FLIGHT chunks are
// read ahead while the workers (and the printer, when it waits) take their status;
// each chunk is handed to publish, in read order, once every call of it is done.
template <typename Publish>
void read_split(DIR *dir, job_t *job, size_t size, worker_cwd_t *cwd, Publish publish) {
    split_slot_t ring[IN_FLIGHT];
    int head = 0, in_flight = 0;
    bool more = true;
    while ((more || in_flight > 0) && !quitting.load()) {
        while (more && in_flight < IN_FLIGHT) {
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
        while (sl->task.finished.load(std::memory_order_acquire) < sl->task.count) cpu_relax();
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

// Opens a job's directory: by name when the worker stands in the enclosing
// directory, else by its path from the process's working directory.
DIR *open_job(const worker_cwd_t *cwd, const job_t *job) {
    if (job->up_known && cwd->in_dir && cwd->dev == job->up_dev && cwd->ino == job->up_ino)
        return open_listed_dir(job->rec.name, &job->rec.sb);
    return open_listed_dir(job->path, &job->rec.sb, cwd->moved ? base_fd : AT_FDCWD);
}

// After reading a deep directory whose first subdirectory it reads next, a worker
// moves there: a name is one lookup where a path is one per level.
void enter_dir(worker_cwd_t *cwd, DIR *dir, const job_t *job) {
    if (!cwd->own || job->depth < CWD_DEPTH || fchdir(dirfd(dir)) != 0) return;
    cwd->in_dir = cwd->moved = true;
    cwd->dev = job->rec.sb.st_dev;
    cwd->ino = job->rec.sb.st_ino;
}

// Reads a job; returns the job of its first subdirectory when the worker is to read that next.
job_t *read_job(worker_cwd_t *cwd, job_t *job) {
    job_t *next = nullptr;
    DIR *dir = open_job(cwd, job);
    if (!dir) {
        job->failure = FAIL_OPEN;
    } else {
        subdirs_t subs{};
        ranking_t ranking{};
        std::atomic<chunk_t *> *slot = &job->first;
        size_t size = CHUNK_FIRST;
        auto publish = [&](chunk_t *c) {
            collect_subdirs(c, &subs);
            collect_keys(c, &ranking);
            slot->store(c, std::memory_order_release);
            slot = &c->next;
            bump(job);
        };
        bool more = true;
        for (; more && size < CHUNK_LAST && !quitting.load(); size *= 2) {
            chunk_t *c = new_chunk(size);
            if (!c) {
                leave_to_main(job, dir, true);
                more = false;
                break;
            }
            int left = 0;
            more = fill_chunk(dir, &job->rec, c, nullptr, nullptr, &left, job, cwd);
            if (left) leave_to_main(job, dir, left & LEFT_REST);
            publish(c);
        }
        // A directory this large has its status calls shared among the workers.
        if (more && !quitting.load()) read_split(dir, job, CHUNK_LAST, cwd, publish);
        job->ranks = finish_ranking(&ranking, !job->failure && !quitting.load(), &job->nranks);
        if (!job->failure) next = make_children(job, &subs, true);
        if (next) enter_dir(cwd, dir, job);
        if (!job->dir_left) closedir(dir);
        subdirs_free(&subs);
    }
    job->done.store(true, std::memory_order_release);
    bump(job);
    job->released.store(true, std::memory_order_release);
    return next;
}

void *worker_main(void *) {
    worker_cwd_t cwd{};
    // A working directory of its own, so that moving it moves no other thread.
    cwd.own = base_fd >= 0 && unshare(CLONE_FS) == 0;
    for (job_t *job = take_job(&cwd); job;) {
        job_t *next = read_job(&cwd, job);
        job = next ? next : take_job(&cwd);
    }
    return nullptr;
}

// Stops the workers (at once, or after the job in hand) and joins them.
void stop_workers(bool at_once) {
    if (worker_count == 0) return;
    pthread_mutex_lock(&queue_lock);
    (at_once ? quitting : retiring).store(true);
    pthread_cond_broadcast(&work_cond);
    pthread_cond_broadcast(&window_cond);
    pthread_mutex_unlock(&queue_lock);
    for (int i = 0; i < worker_count; i++) pthread_join(workers[i], nullptr);
    worker_count = 0;
    // Nobody pops the heap any more: the jobs marked dead in it are freed here,
    // the others are the main thread's to claim and free.
    for (size_t i = 0; i < heap_len; i++) {
        if (heap[i]->dead) free_job(heap[i]);
        else heap[i]->in_heap.store(false);
    }
    heap_len = 0;
    free_spent_jobs();
    free_spent_chunks(0);
}

void stop_at_exit() { stop_workers(true); }

// Workers that the descriptor limit leaves room for, each holding one directory.
int descriptor_room() {
    struct rlimit rl;
    if (getrlimit(RLIMIT_NOFILE, &rl) != 0 || rl.rlim_cur == RLIM_INFINITY) return MAX_THREADS;
    long room = static_cast<long>(rl.rlim_cur) - 3 - SPARE_FDS;
    return room < 0 ? 0 : room > MAX_THREADS ? MAX_THREADS : static_cast<int>(room);
}

void start_workers() {
    static bool started;
    if (started) return;
    started = true;
    int want = (threads_wanted > 0 ? threads_wanted : walker_default_threads()) - 1;
    order_t order = order_of(sort_function);
    rank_mode = order.key;
    rank_reverse = order.reverse;
    int room = descriptor_room();
    if (want > room) want = room;
    if (want <= 0) return;
    base_fd = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    atexit(stop_at_exit);   // after the output's own handler, so it runs before the last flush
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 256 * 1024);
    while (worker_count < want && pthread_create(&workers[worker_count], &attr, worker_main, nullptr) == 0)
        worker_count++;
    pthread_attr_destroy(&attr);
    jobs_mode = worker_count > 0;
}

// ==== Main thread: finding, consuming and releasing jobs ====

// Main thread: the job that a worker may have made for a directory record.
job_t *find_job(nodeinfo_t *dir) {
    if (!dir->parent) {
        job_t *root = root_job;
        root_job = nullptr;
        return root;
    }
    job_t *p = listing;
    if (!p || !dir->parent) return nullptr;
    // Jobs for the next subdirectories, as the budget allows, before the printer gets there.
    if (p->untaken < REFILL && p->rest_next < p->rest.count && worker_count > 0 && !retiring.load())
        add_children(p, false);
    if (p->untaken == 0) return nullptr;   // none made, or all taken: no search
    size_t nlen = static_cast<size_t>(node_name_len(dir));
    for (int k = 0; k < p->nchildren; k++) {
        int i = (p->cursor + k) % p->nchildren;
        job_t *c = p->children[i];
        if (!c || c->namelen != nlen || c->rec.sb.st_ino != dir->sb.st_ino || c->rec.sb.st_dev != dir->sb.st_dev ||
            memcmp(c->path + c->pathlen - nlen, dir->name, nlen) != 0)
            continue;
        p->cursor = i + 1;
        p->untaken--;
        p->children[i] = nullptr;   // from now on the printer owns it
        return c;
    }
    return nullptr;
}

// Main thread: waits until the job has a chunk after prev (null: the first) or has ended.
chunk_t *next_chunk(job_t *job, chunk_t *prev) {
    std::atomic<chunk_t *> &slot = prev ? prev->next : job->first;
    for (int spins = 0;; spins++) {
        unsigned s = job->seq.load();
        if (chunk_t *c = slot.load(std::memory_order_acquire)) return c;
        if (job->done.load(std::memory_order_acquire)) return slot.load(std::memory_order_acquire);
        // Waiting for status calls shared among workers: the main thread takes its share.
        if (spins % 64 == 0 && open_tasks.load(std::memory_order_relaxed) > 0 && help_task(job, true, nullptr)) continue;
        if (spins < SPINS) {   // a worker in the middle of a chunk is often about to publish it
            cpu_relax();
            continue;
        }
        job->waiting.store(true);
        job->seq.wait(s);
        job->waiting.store(false);
    }
}

// Main thread: wakes the workers that the full window stopped, once it has drained by half.
void window_drained() {
    if (blocked.load() == 0 || window_bytes.load() >= WINDOW_BYTES / 2 || window_dirs.load() >= WINDOW_DIRS / 2) return;
    pthread_mutex_lock(&queue_lock);
    pthread_cond_broadcast(&window_cond);
    pthread_mutex_unlock(&queue_lock);
}

// Main thread: a consumed chunk of a worker goes back to the workers.
void free_chunk(chunk_t *c) {
    window_bytes -= static_cast<long>(c->size);
    if (worker_count > 0) give_back(spent_chunks, c, &chunk_t::next_spent);
    else free_chunk_memory(c);
    window_drained();
}

// Main thread: a job of a worker is consumed.
void job_consumed() {
    window_dirs--;
    window_drained();
}

void release_job(job_t *job);

// Main thread: a job that the printer will not ask for: stopped or consumed unread.
void drain_job(job_t *job) {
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

// Main thread: frees a job whose entries are all printed, with the children nobody asked for.
void release_job(job_t *job) {
    for (int i = 0; i < job->nchildren; i++)
        if (job->children[i]) drain_job(job->children[i]);
    while (!job->released.load(std::memory_order_acquire)) sched_yield();
    // Once out of the heap no worker reaches the job again: only a job still in it needs the lock.
    bool keep = false;
    if (job->in_heap.load(std::memory_order_acquire)) {
        pthread_mutex_lock(&queue_lock);
        keep = job->in_heap.load(std::memory_order_relaxed);
        if (keep) job->dead = true;
        pthread_mutex_unlock(&queue_lock);
    }
    if (keep) return;
    job_bytes -= static_cast<long>(job->bytes);   // out of the budget once handed back
    job->bytes = 0;
    if (worker_count > 0) give_back(spent_jobs, job, &job_t::up);
    else free_job(job);
}

// The directory the main thread read last stays open until it opens the next
// one: a subdirectory of it is then opened by name, one lookup in the kernel
// where its path costs one per level.
// It is known by its device and inode, as a worker knows where it stands.
DIR *last_dir;                      // null when none is kept
dev_t last_dev;                     // its identity
ino_t last_ino;

void forget_last_dir() {
    if (last_dir) closedir(last_dir);
    last_dir = nullptr;
}

// Main thread: opens a directory that it reads itself, from the last one when it is its parent.
DIR *open_own(nodeinfo_t *dir, const char *path) {
    const nodeinfo_t *up = dir->parent;
    bool child = last_dir && up && up->sb.st_dev == last_dev && up->sb.st_ino == last_ino;
    DIR *d = child ? open_listed_dir(dir->name, &dir->sb, dirfd(last_dir)) : nullptr;
    int err = errno;
    bool tried = child && (d || (err != EMFILE && err != ENFILE));
    forget_last_dir();
    errno = err;
    return tried ? d : open_listed_dir(path, &dir->sb);
}

// Main thread: the entries of rd.dir from here on are read on this thread.
void read_self() {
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
    rd.dir = open_own(dir, path);
    if (!rd.dir && (errno == EMFILE || errno == ENFILE) && worker_count > 0) {
        stop_workers(false);
        rd.dir = open_listed_dir(path, &dir->sb);
    }
    if (!rd.dir) {
        if (errno == ENOMEM) xmalloc_exhausted();   // no memory to open it is no unreadable directory
        return false;
    }
    read_self();
    return true;
}

// Main thread: a job for a directory that no worker has read: a root, or one
// whose job is missing. Below an enclosing listing it ranks where the next
// expected sibling would, so that its subdirectories come before later siblings.
job_t *own_job(nodeinfo_t *dir, const char *path) {
    bool below = listing && dir->parent;
    size_t nlen = below ? static_cast<size_t>(node_name_len(dir)) : strlen(path);
    job_t *job = below ? new_job(listing, static_cast<uint32_t>(listing->cursor), dir->name, nlen, &dir->sb)
                       : new_job(nullptr, 0, path, nlen, &dir->sb);
    if (!job) xmalloc_exhausted();
    job->state.store(MAIN);
    job->released.store(true);
    return job;
}

// Main thread: completes an entry that a worker refused memory left to it, in
// the directory the worker left open; false when the entry is excluded after all.
bool complete_left(packed_entry_t *e, const char **link) {
    int fd = dirfd(rd.job->dir_left);
    if (e->later == LATER_EXCLUDE && filter_drops(rd.rec, fd, e->text)) return false;
    e->ok = fstatat(fd, e->text, &e->sb, AT_SYMLINK_NOFOLLOW) == 0;
    *link = nullptr;
    if (e->ok && S_ISLNK(e->sb.st_mode)) {
        read_link_text(fd, e->text, rd.link);
        *link = rd.link;
    }
    return true;
}

}  // namespace

// ==== Interface ====

void walker_set_threads(int threads) { threads_wanted = threads < 1 ? 1 : threads > MAX_THREADS ? MAX_THREADS : threads; }

int walker_default_threads() {
    const char *env = getenv("DIRVEX_THREADS");
    if (env && *env >= '0' && *env <= '9') {   // a plain decimal number, as --threads takes
        char *end;
        long v = strtol(env, &end, 10);
        if (*end == '\0' && v >= 1) return v > MAX_THREADS ? MAX_THREADS : static_cast<int>(v);
    }
    // The processors this process may run on (a cpuset or taskset may allow fewer than are online).
    cpu_set_t set;
    long cores = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : sysconf(_SC_NPROCESSORS_ONLN);
    if (cores < 1) cores = 1;
    // Measured on 15 cores: 15 or 16 threads were fastest with warm caches (the
    // printer, not the reading, is then the floor) and 16 to 24 with cold ones,
    // where workers wait on the disk; past that, more threads only add switching.
    // At least 4, since even two cores gain from reads that wait.
    long n = cores + 1 < 4 ? 4 : cores + 1 > 16 ? 16 : cores + 1;
    return static_cast<int>(n);
}

void walker_begin_operand(nodeinfo_t *root) {
    if (!S_ISDIR(root->sb.st_mode)) return;
    start_workers();
    if (worker_count == 0 || !dir_listed(root)) return;
    // A worker reads the root while the printer builds its records from the chunks:
    // every worker is idle now and the window is empty, so one takes it at once.
    size_t len = static_cast<size_t>(node_name_len(root));
    root_job = len < PATH_BUFFER ? new_job(nullptr, 0, root->name, len, &root->sb) : nullptr;
    if (!root_job) return;
    pthread_mutex_lock(&queue_lock);
    bool queued = heap_push(root_job);
    if (queued) pthread_cond_signal(&work_cond);
    pthread_mutex_unlock(&queue_lock);
    if (!queued) {   // no worker can find it: the printer reads the root itself
        free_job(root_job);
        root_job = nullptr;
    }
}

bool walk_open(nodeinfo_t *dir, const char *path) {
    rd.index = 0;
    rd.taken_over = false;
    rd.self = false;
    rd.rec = dir;
    rd.chunk = nullptr;
    rd.pos = 0;
    rd.job = nullptr;
    if (!jobs_mode) return open_self(dir, path);
    job_t *job = find_job(dir);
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
    job->up = listing;
    listing = job;
    return true;
}

bool walk_next(walk_item_t *item) {
    for (;;) {
        if (rd.chunk && rd.pos < rd.chunk->used) {
            auto *e = reinterpret_cast<packed_entry_t *>(rd.chunk->data + rd.pos);
            rd.pos += entry_size(e);
            const char *link = e->linklen < 0 ? nullptr : e->own_link ? e->own_link : e->text + e->namelen + 1;
            if (e->later != LATER_NONE && !complete_left(e, &link)) continue;
            item->name = e->text;
            item->namelen = e->namelen;
            item->sb = e->ok ? &e->sb : nullptr;
            item->link = link;
            item->index = rd.index++;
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
        rd.dir = rd.job->dir_left;
        rd.job->dir_left = nullptr;
        rd.taken_over = true;
        read_self();
    }
}

void walk_close() {
    if (rd.self) {
        forget_last_dir();
        last_dir = rd.dir;   // kept for its subdirectories
        last_dev = rd.rec->sb.st_dev;
        last_ino = rd.rec->sb.st_ino;
        rd.dir = nullptr;
        if (rd.job && worker_count > 0) make_children(rd.job, &rd.subs, false);
        subdirs_free(&rd.subs);
    }
    if (rd.job && (!rd.self || rd.taken_over)) job_consumed();
    // Its worker decided before it was done whether to leave the directory open.
    if (rd.job && rd.job->dir_left) {
        closedir(rd.job->dir_left);
        rd.job->dir_left = nullptr;
    }
    rd.taken_over = false;
    rd.chunk = nullptr;
}

const int *walk_ranks(int *count) {
    if (!listing || !listing->ranks) return nullptr;
    *count = listing->nranks;
    return listing->ranks;
}

void walk_leave() {
    job_t *job = listing;
    if (!job) return;
    listing = job->up;
    release_job(job);
}

void walker_stop() {
    stop_workers(true);
    forget_last_dir();
}
