// Directory tree: entry records, reading one directory at a time into a list,
// and ordering and marking each list (the texts of a record's chain are in
// chain_text.cpp).
#include "node.h"
#include "print.h"
#include "settings.h"
#include "acl.h"
#include "chain_text.h"
#include "dirread.h"
#include "du.h"
#include "filter.h"
#include "format.h"
#include "gitcol.h"
#include "grow.h"
#include "order.h"
#include "output.h"
#include "path_join.h"
#include "prune.h"
#include "source.h"
#include "xmalloc.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

// ==== Records ====

namespace {

// The records of the directory read last: made_index[k] is the walker's index of
// the entry of the k-th record made, and when made_all, made[k] is that record
// (scratch outside the pools). A large directory is placed by rank and sorted
// there, where its list would be a chain of far-apart loads; a small one is in
// the cache anyway.
constexpr int MADE_FROM = 4096;
int *made_index;
nodeinfo_t **made;
int made_index_cap, made_cap;
bool made_all;

int look_dirfd = -1;                 // descriptor of the directory a look-ahead reads, -1 between reads
nodeinfo_t *look_dir = nullptr;      // its record

}  // namespace

// The blocks that composing an entry's path takes, and whether the path fits,
// for an entry whose status is known already: the text itself is not needed.
static bool path_would_fit(nodeinfo_t *parent, size_t nlen) {
    chain_sum_t scratch;
    const chain_sum_t *s = chain_sum_of(parent, 0, &scratch);
    xmalloc_chain_release(&s->blocks);
    return s->len + (s->slash_only ? 0 : 1) + nlen < PATH_BUFFER;
}

// Composes parent path + name into buf of PATH_BUFFER bytes; false when it would not fit.
static bool compose_path(char *buf, nodeinfo_t *parent, const char *node_name, size_t nlen) {
    if (!parent) {
        if (nlen >= PATH_BUFFER) return false;
        memcpy(buf, node_name, nlen + 1);
        return true;
    }
    size_t plen;
    char *ppath = chain_text(parent, 0, &plen);
    bool fits = path_join(buf, PATH_BUFFER, ppath, plen, node_name, nlen) >= 0;
    xfree(ppath);
    return fits;
}

// Reads the target of the link at path into a buffer of LINK_BUFFER bytes: a
// failed read stores "", a long one its first LINK_BUFFER - 1 bytes. Returns its length.
size_t read_link_text(int dirfd, const char *path, char *buf) {
    ssize_t n = dirfd >= 0 ? readlinkat(dirfd, path, buf, LINK_BUFFER) : readlink(path, buf, LINK_BUFFER);
    if (n < 0) n = 0;
    if (n >= LINK_BUFFER) n = LINK_BUFFER - 1;
    buf[n] = '\0';
    return static_cast<size_t>(n);
}

// A record for an entry whose status was taken already (taken), or is taken
// here: relative to the directory a look-ahead holds open (the same entry as the
// composed path, without the kernel walking it again), else by its composed path.
// The allocations are the same either way. A typed entry (a listed path) is
// never looked up, so no path of it is too long (asked only when one is).
static nodeinfo_t *new_record(nodeinfo_t *parent, const char *node_name, size_t nlen, const walk_item_t *taken) {
    nodeinfo_t *node = reinterpret_cast<nodeinfo_t *>(xcalloc(1, sizeof(nodeinfo_t)));
    char path[PATH_BUFFER];
    int dirfd = parent && parent == look_dir ? look_dirfd : -1;
    bool fits = taken && parent ? path_would_fit(parent, nlen) || taken->typed : compose_path(path, parent, node_name, nlen);
    bool known = fits && (taken ? taken->sb != nullptr
                                : (dirfd >= 0 ? fstatat(dirfd, node_name, &node->sb, AT_SYMLINK_NOFOLLOW)
                                              : lstat(path, &node->sb)) == 0);
    if (!known) {
        free_nodeinfo(node);
        return nullptr;
    }
    if (taken) node->sb = *taken->sb;
    else acl_note(dirfd, dirfd >= 0 ? node_name : path, &node->sb);
    if (S_ISLNK(node->sb.st_mode)) {
        char lbuf[LINK_BUFFER];
        if (!taken) read_link_text(dirfd, dirfd >= 0 ? node_name : path, lbuf);
        node->symlink = xstrdup(taken ? taken->link : lbuf);
    }
    node->parent = parent;
    node->name = xstrdup(node_name);
    node->namelen = static_cast<int>(nlen);
    return node;
}

nodeinfo_t *alloc_nodeinfo(nodeinfo_t *parent, const char *node_name) {
    return new_record(parent, node_name, strlen(node_name), nullptr);
}

nodeinfo_t *alloc_item_record(nodeinfo_t *parent, const walk_item_t *item) {
    return new_record(parent, item->name, item->namelen, item);
}

void free_nodeinfo(nodeinfo_t *node) {
    while (node) {
        nodeinfo_t *next = node->link;
        print_forget_record(node);
        forget_chain_plan(node);
        if (node->name) xfree(node->name);
        if (node->symlink) xfree(node->symlink);
        xfree(node);
        node = next;
    }
}

// ==== Directory walk ====

// Debug dump of a list in its current order, each line flushed.
static void dump_stack(nodeinfo_t *node) {
    fmt->verbose_begin();
    out("-----------------------------------------------\n");
    for (; node; node = node->link) {
        put_text(node->name);
        out(" -> ");
        put_text(node->parent->name);
        out("\n");
        out_flush();
    }
    fmt->verbose_end();
}

// The run ends after the listing of the last operand's top directory: freeing its
// entries then would only walk cold memory in print order (on one directory of
// 200,000 entries, a tenth of the run). Never while the pool report is to come.
static bool keep_last;

void keep_last_entries(bool keep) { keep_last = keep; }

// Adds a record at the front of a list.
static void push_record(nodestack_t *stack, nodeinfo_t *node) {
    stack->count++;
    node->link = stack->link;
    stack->link = node;
}

// Notes the record about to be pushed, from the MADE_FROM-th on; without memory
// the list serves instead.
static void keep_made(const nodestack_t *stack, nodeinfo_t *node) {
    int k = stack->count;
    if (k == MADE_FROM) {   // the records so far, newest first in the list
        made_all = grow_array(made, made_cap, k + 1);
        for (nodeinfo_t *n = stack->link; made_all && n; n = n->link) made[--k] = n;
        k = stack->count;
    }
    made_all = made_all && grow_array(made, made_cap, k + 1);
    if (made_all) made[k] = node;
}

// Reads the entries of the directory the source opened into the list, newest read
// first; the source has left out the excluded ones already.
static void read_entries(nodeinfo_t *parent, nodestack_t *stack) {
    walk_item_t item{};   // zeroed once: the walker never sets typed
    bool (*const next)(walk_item_t *) = source->next;   // asked once, not for every entry
    made_all = false;
    while (next(&item)) {
        nodeinfo_t *node = new_record(parent, item.name, item.namelen, &item);
        if (!node) {
            err_name_line("node error ", item.name);
            continue;
        }
        if (!grow_array(made_index, made_index_cap, stack->count + 1)) xmalloc_exhausted();
        made_index[stack->count] = item.index;
        if (stack->count >= MADE_FROM) keep_made(stack, node);
        push_record(stack, node);
    }
}

// A record for a look-ahead that needs only the name and whether the entry is a
// directory: a type that the directory itself gives is taken without a status call.
static nodeinfo_t *alloc_look_ahead(nodeinfo_t *parent, const dirread_entry_t *ent) {
    if (ent->type == DT_DIR || ent->type == DT_UNKNOWN) return alloc_nodeinfo(parent, ent->name);
    nodeinfo_t *node = reinterpret_cast<nodeinfo_t *>(xcalloc(1, sizeof(nodeinfo_t)));
    node->sb.st_mode = DTTOIF(ent->type);
    node->parent = parent;
    node->name = xstrdup(ent->name);
    return node;
}

// Reads the entries of a directory opened for a look-ahead into the list, quietly;
// a read that runs out of memory is exhaustion, not the end of the directory.
static void read_look_ahead(int fd, nodeinfo_t *parent, nodestack_t *stack) {
    static dirread_t reader;   // one look-ahead reads at a time, on the printer's thread
    dirread_start(&reader, fd);
    look_dirfd = fd;
    look_dir = parent;
    dirread_entry_t ent;
    while (dirread_next(&reader, &ent)) {
        if (filter_drops(parent, look_dirfd, ent.name)) continue;
        if (nodeinfo_t *node = alloc_look_ahead(parent, &ent)) push_record(stack, node);
    }
    if (errno == ENOMEM) xmalloc_exhausted();
    look_dirfd = -1;
    look_dir = nullptr;
}

// Opens the directory at path only when it is the very entry whose status was
// taken: never through a link, even if the entry was swapped for one since.
int open_listed_dir(const char *path, const struct stat *sb, int at, bool *searchable) {
    const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int fd = at == AT_FDCWD ? open(path, flags) : openat(at, path, flags);
    if (fd < 0) return -1;
    struct stat now;
    // "." names the directory itself, and its lookup, like any name's, needs the
    // right to search it: one call tells both, where an entry's status would be the other.
    bool found = searchable && fstatat(fd, ".", &now, AT_SYMLINK_NOFOLLOW) == 0;
    if (searchable) *searchable = found;
    if (found || fstat(fd, &now) == 0) {
        if (now.st_dev == sb->st_dev && now.st_ino == sb->st_ino) return fd;
        errno = ENOENT;   // another entry by now; no stale errno may pass for the reason
    }
    int err = errno;
    close(fd);
    errno = err;
    return -1;
}

nodestack_t *read_opened_entries(nodeinfo_t *parent) {
    nodestack_t *stack = reinterpret_cast<nodestack_t *>(xcalloc(1, sizeof(nodestack_t)));
    read_entries(parent, stack);
    return stack;
}

// Reads a directory through the source, or reports it; the caller ends with its leave.
static nodestack_t *read_walked_dir(nodeinfo_t *parent, const char *path) {
    if (!source->open(parent, path)) {
        if (!du_reported(parent)) err_name_line("error opendir ", path);   // else said once already
        return nullptr;
    }
    nodestack_t *stack = read_opened_entries(parent);
    source->close();   // before anything is printed; the walker may keep it open for its subdirectories
    return stack;
}

nodestack_t *read_listed_dir(nodeinfo_t *parent, const char *path, bool look_ahead) {
    if (!look_ahead) {
        nodestack_t *stack = read_walked_dir(parent, path);
        if (stack) source->leave();   // its subdirectories are read when they are listed
        return stack;
    }
    return source->look(parent, path);
}

nodestack_t *read_dir_quietly(nodeinfo_t *parent, const char *path) {
    int fd = open_listed_dir(path, &parent->sb);
    if (fd < 0 && errno == ENOMEM) xmalloc_exhausted();
    if (fd < 0) return nullptr;
    nodestack_t *stack = reinterpret_cast<nodestack_t *>(xcalloc(1, sizeof(nodestack_t)));
    read_look_ahead(fd, parent, stack);
    close(fd);   // before anything is printed: one directory open at a time
    return stack;
}

static nodeinfo_t **sort_listed(nodestack_t *nodestack);
static nodeinfo_t **sort_afresh(nodestack_t *nodestack);

int do_list_tree(nodeinfo_t *parent) {
    if (!dir_listed(parent)) return 0;
    char *path = make_pathname(parent);
    dir_stack_push(parent, path);
    // A tracked directory gone whole has nothing to read: its gone entries alone are listed.
    bool gone = parent->flag & GIT_MISSING;
    nodestack_t *stack = gone ? reinterpret_cast<nodestack_t *>(xcalloc(1, sizeof(nodestack_t)))
                              : read_walked_dir(parent, path);
    if (!stack) {
        prune_listed(parent);   // a directory the look-ahead kept keeps its line
        fmt->dir_error(parent, "error opendir ", path);
        dir_stack_pop();
        xfree(path);
        return 0;
    }
    if (strlen(path) >= XMALLOC_POOL_MAX) {
        // Held at every level, paths this long (only a list's are) would grow with
        // the square of the depth; its entries' texts are built from their chains.
        dir_stack_forget_path();
        xfree(path);
        path = nullptr;
    }
    // Tracked files gone from the work tree join the list where they would be; the
    // walker's ranks do not know them, so such a list is ordered afresh.
    bool missing = gitcol_active() && gitcol_add_missing(parent, stack) > 0;
    if (opt_verbose > 3) dump_stack(stack->link);
    nodeinfo_t **ahead = stack->count > 0 ? (missing ? sort_afresh(stack) : sort_listed(stack)) : nullptr;
    long more = filter_cut(stack);   // the first of the sorted records stay
    bool held_partial;
    long long held = filter_cut_size(&held_partial);   // before a cut below overwrites it
    fmt->contents_begin(parent);
    print_nodeinfo(stack->link, ahead, ahead ? stack->count : 0);
    free(ahead);
    if (more > 0) print_more_line(parent, more, held, held_partial);
    prune_listed(parent);   // a directory the look-ahead kept, now with nothing shown below it
    fmt->contents_end(parent);
    if (!gone) source->leave();
    if (dir_stack_pop() > 0 || !keep_last) free_nodeinfo(stack->link);
    xfree(stack);
    xfree(path);
    return 0;
}

// ==== Ordering and marks ====

int find_last_dir(nodeinfo_t **nodea, int count) {
    for (int i = count - 1; i >= 0; i--)
        if (S_ISDIR(nodea[i]->sb.st_mode)) return i;
    return -1;
}

// Puts the records of the directory read last (count of them) into nodea in the
// order of the walker's ranks, taking them from made when in_made, else from nodea
// in list order; false (nodea untouched) when the ranks do not fit them.
static bool place_by_rank(nodeinfo_t **nodea, bool in_made, int count, const int *ranks, int nranks) {
    static nodeinfo_t **slots;
    static int slots_cap;
    if (!grow_array(slots, slots_cap, nranks)) return false;
    memset(slots, 0, nranks * sizeof *slots);
    for (int q = 0; q < count; q++) {
        int index = made_index[q];
        int rank = index >= 0 && index < nranks ? ranks[index] : -1;
        if (rank < 0 || slots[rank]) return false;
        slots[rank] = in_made ? made[q] : nodea[count - 1 - q];
    }
    int k = 0;
    for (int r = 0; r < nranks; r++)
        if (slots[r]) nodea[k++] = slots[r];
    return true;
}

// Directories from this many entries keep a copy of their sorted records for the
// printer to fetch them ahead (print_nodeinfo): a smaller one is still in the cache.
constexpr int AHEAD_FROM = 4096;

// Sorts a list and marks the run that ends its branch. With keep, a large list's
// sorted records come back in an array of their own (plain memory: the pools' report
// stays that of the records), else null.
static nodeinfo_t **order_and_mark(nodestack_t *nodestack, sort_function_t func, const int *ranks, int nranks,
                                   bool keep) {
    int count = nodestack->count;
    // A large directory just read is sorted in the array of its records as they were
    // made (a system block, outside the pools' report either way), which then goes to
    // the printer: no walk down the list, no copy.
    bool in_made = keep && made_all;
    static_assert(MADE_FROM * sizeof(nodeinfo_t *) > XMALLOC_POOL_MAX, "made is never a pool block's stand-in");
    nodeinfo_t **nodea = in_made ? made : reinterpret_cast<nodeinfo_t **>(xmalloc(count * (int)sizeof(nodeinfo_t *)));
    int i = 0;
    for (nodeinfo_t *n = nodestack->link; !in_made && n && i < count; n = n->link) nodea[i++] = n;
    if (!(ranks && !order_read_kept && place_by_rank(nodea, in_made, count, ranks, nranks))) {
        if (in_made) order_records_read(nodea, count, func);   // made in read order
        else order_records(nodea, count, func);
    }
    constexpr int AHEAD = 8;   // records linked in sorted order: fetched before they are written
    for (i = 0; i + 1 < count; i++) {
        if (i + AHEAD < count) __builtin_prefetch(nodea[i + AHEAD], 1);
        nodea[i]->link = nodea[i + 1];
    }
    nodea[count - 1]->link = nullptr;
    nodestack->link = nodea[0];

    // First entry of the run that ends the branch: the last one the printer shows.
    int first_last = filter_mark_list(nodea, count);
    for (i = first_last < 0 ? count : first_last; i < count; i++) nodea[i]->flag |= LAST_BRANCH;
    bool kept = keep && count >= AHEAD_FROM;
    if (!in_made) {
        nodeinfo_t **copy = kept ? static_cast<nodeinfo_t **>(malloc(count * sizeof *nodea)) : nullptr;
        if (copy) memcpy(copy, nodea, count * sizeof *nodea);
        xfree(nodea);
        return copy;
    }
    if (!kept) return nullptr;
    made = nullptr;   // the next directory makes its own
    made_cap = 0;
    made_all = false;
    return nodea;
}

void sort_node(nodestack_t *nodestack, sort_function_t func) { order_and_mark(nodestack, func, nullptr, 0, false); }

// A directory just read through the walker, whose reader may have ranked its entries.
// The same for a list with records the walker did not read: by the ordering alone.
static nodeinfo_t **sort_afresh(nodestack_t *nodestack) {
    made_all = false;
    return order_and_mark(nodestack, sort_function, nullptr, 0, true);
}

static nodeinfo_t **sort_listed(nodestack_t *nodestack) {
    int nranks = 0;
    const int *ranks = source->ranks(&nranks);
    return order_and_mark(nodestack, sort_function, ranks, nranks, true);
}
