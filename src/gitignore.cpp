// --gitignore. Git's sources, deepest first: the .gitignore of the entry's own
// directory and of each one above it up to the work tree's top, then the
// repository's info/exclude, then the user's excludes file. A directory that
// holds .git is a top: the rules above it decide only whether it is shown.
// No rule hides a path of the top's index (git ignores untracked files only): a
// directory that git ignores but that holds tracked files is shown, with its
// tracked files alone.
//
// Which thread reads what: the thread that filters a directory's entries reads
// that directory's .gitignore and looks for its .git, through the descriptor it
// was given, and keeps what it found in one table shared by all threads (under
// a read-write lock) when there is something to keep: a directory with neither
// is found in no table, which says just that, because every directory is read
// (and so looked at) before any entry below it is filtered. The table holds
// the rules themselves, so it grows with the patterns, not with the tree. Each
// thread keeps a view of the directory it filters now (its path from the top
// and the rules on the way) and builds it again when the directory changes.
// The directories above an operand are read on the main thread before its
// walk, with the user's excludes file of its work tree; a top met in the walk
// reads its own, on the thread that meets it (where core.excludesFile points is
// asked of git once per repository in a run: user_excludes.cpp). Everything read
// is forgotten before the next operand (while no other thread filters), so that
// each sees its files as they are then; the operand and its rules are the main
// thread's, read-only to the others during a walk. A work tree whose top
// core.worktree puts elsewhere than its .git starts where it is named.
// Everything but a message's path is allocated by malloc, outside the pools.
//
// Descriptors: a worker holds one spare beyond its directory for the filters it
// calls, so that its rule file opens; one refused all the same is no absent
// file: the entry's verdict is left to the main thread (FILTER_LATER), which
// reads the file again and, when even it cannot, says so on standard error.
#include "gitignore.h"

#include "fd_budget.h"
#include "gitindex.h"
#include "gitmatch.h"
#include "output.h"
#include "path_join.h"
#include "rule_report.h"
#include "rulefile.h"
#include "user_excludes.h"
#include "worktree.h"
#include "xmalloc.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What one directory contributes; kept only when it has rules or is a top.
struct dirfacts_t {
    dev_t dev;
    ino_t ino;
    gitrules_t *rules;   // its .gitignore, null for none
    gitrules_t *info;    // a top's info/exclude, null for none
    gittracked_t *tracked;   // a top's tracked paths, null for none
    gitrules_t *user;    // a top's user excludes (core.excludesFile as its own repository names it), null for none
    dev_t tree_dev;      // a top whose core.worktree names another directory: that one, which
    ino_t tree_ino;      // alone has the rules of the repository when the walk meets it below; 0 for none
    bool top;            // holds .git: a work tree starts here, or none (core.worktree elsewhere, core.bare)
    bool ignored;        // git ignores it, but it is shown for the tracked files below it
};

// One rule list on the way from an entry up to its top.
struct level_t {
    const gitrules_t *rules;   // null for a directory without any
    size_t base;               // offset in the path from the top where the path below it starts
};

// An operand and the work tree around it, found before its walk.
struct operand_t {
    dev_t dev;
    ino_t ino;
    char *path;          // from the top to the operand, "" when it is the top or in no work tree
    size_t len;          // bytes of path
    level_t *levels;     // the directories above the operand up to the top, deepest first
    size_t nlevels;
    gitrules_t *info;    // the top's info/exclude
    gittracked_t *tracked;   // the top's tracked paths
    gitrules_t *user;    // the top's user excludes
    dev_t tree_dev;      // core.worktree of the top above puts its work tree's top below the
    ino_t tree_ino;      // operand: there alone the rules above apply; 0 for none
    bool in_repo;        // a top was found above it
    bool all_ignored;    // it lies in a directory that git ignores: nothing below is shown
    operand_t *next;
};

bool enabled;                   // --gitignore
unsigned generation = 1;        // bumped by gitignore_reset: every view is stale
pthread_t main_thread;          // the printer's, which reports what it cannot open
operand_t *operands;            // the operand being listed; read-only once its walk has started

pthread_rwlock_t table_lock = PTHREAD_RWLOCK_INITIALIZER;
dirfacts_t **table;             // open addressing by (dev, ino), under table_lock
size_t table_size;              // slots, a power of two
size_t table_used;

// ==== Reading rule files ====

// The info/exclude and tracked paths of the top open at topfd: those of GIT_DIR
// for the top it goes with, else of its .git.
void read_repository(int topfd, bool git_file, trouble_t *t, gitrules_t **info, gittracked_t **tracked) {
    if (const char *repo = worktree_env_repository(topfd)) {
        std::string dir = repo;
        *info = read_rules(AT_FDCWD, (dir + "/info/exclude").c_str(), false, t);
        *tracked = gittracked_load_index(AT_FDCWD, (dir + "/index").c_str());
        return;
    }
    *info = read_info(topfd, git_file, t);
    *tracked = gittracked_load(topfd, git_file);
}

bool on_main_thread() { return pthread_equal(pthread_self(), main_thread); }

// What the directory open at fd contributes, into f. A .git whose work tree git
// puts nowhere (core.bare) makes a top that brings no rules of its repository;
// one whose core.worktree names another directory brings them to that one alone.
void examine(int fd, dirfacts_t *f, trouble_t *t) {
    bool git_file = false;
    f->rules = fd >= 0 ? read_rules(fd, ".gitignore", true, t) : nullptr;
    f->top = fd >= 0 && worktree_holds_git(fd, &git_file);
    worktree_place_t place{0, 0, ""};
    worktree_layout l = f->top ? worktree_layout_at(fd, &place) : WORKTREE_NO_TREE;
    if (l == WORKTREE_NO_TREE) return;
    if (l == WORKTREE_AT) f->tree_dev = place.dev, f->tree_ino = place.ino;
    read_repository(fd, git_file, t, &f->info, &f->tracked);
    f->user = user_excludes_rules(fd, git_file, fd, l == WORKTREE_AT ? place.path.c_str() : nullptr, on_main_thread(), t);
}

void free_facts(dirfacts_t *f) {
    if (!f) return;
    gitrules_free(f->rules);
    gitrules_free(f->info);
    gitrules_free(f->user);
    delete f->tracked;
    free(f);
}

// ==== The shared table ====

size_t slot_of(dev_t dev, ino_t ino) {
    uint64_t h = (static_cast<uint64_t>(ino) ^ (static_cast<uint64_t>(dev) << 32)) * 0x9E3779B97F4A7C15ull;
    return static_cast<size_t>(h >> 17) & (table_size - 1);
}

// The facts kept of a directory, null when none are. Under the lock, read or write.
dirfacts_t *find_locked(dev_t dev, ino_t ino) {
    if (!table_size) return nullptr;
    for (size_t i = slot_of(dev, ino);; i = (i + 1) & (table_size - 1)) {
        dirfacts_t *f = table[i];
        if (!f || (f->dev == dev && f->ino == ino)) return f;
    }
}

const dirfacts_t *find(dev_t dev, ino_t ino) {
    pthread_rwlock_rdlock(&table_lock);
    dirfacts_t *f = find_locked(dev, ino);
    pthread_rwlock_unlock(&table_lock);
    return f;
}

// Under the write lock: room for one more, the table kept at most half full.
bool make_room() {
    if (2 * (table_used + 1) <= table_size) return true;
    size_t size = table_size ? 2 * table_size : 64;
    auto **grown = static_cast<dirfacts_t **>(calloc(size, sizeof(dirfacts_t *)));
    if (!grown) return false;
    dirfacts_t **old = table;
    size_t old_size = table_size;
    table = grown;
    table_size = size;
    for (size_t i = 0; i < old_size; i++) {
        if (!old[i]) continue;
        size_t j = slot_of(old[i]->dev, old[i]->ino);
        while (table[j]) j = (j + 1) & (size - 1);
        table[j] = old[i];
    }
    free(old);
    return true;
}

// Keeps f (or an equal one another thread kept first); the kept one, null when memory is refused.
const dirfacts_t *keep(dirfacts_t *f) {
    pthread_rwlock_wrlock(&table_lock);
    dirfacts_t *had = find_locked(f->dev, f->ino);
    bool ok = had || make_room();
    if (!had && ok) {
        size_t i = slot_of(f->dev, f->ino);
        while (table[i]) i = (i + 1) & (table_size - 1);
        table[i] = f;
        table_used++;
    }
    pthread_rwlock_unlock(&table_lock);
    if (had || !ok) free_facts(f);
    return had ? had : ok ? f : nullptr;
}

const operand_t *operand_of(const nodeinfo_t *root) {
    for (const operand_t *o = operands; o; o = o->next)
        if (o->dev == root->sb.st_dev && o->ino == root->sb.st_ino) return o;
    return nullptr;
}

// ==== A thread's view of the directory it filters ====

struct view_t {
    unsigned generation;        // of the rules it points to; 0: empty
    const nodeinfo_t *dir;      // the directory, with dev and ino below
    dev_t dev;
    ino_t ino;
    char *path;                 // from the top to dir, room left for an entry's name
    size_t len, cap;
    level_t *levels;            // deepest first
    size_t nlevels, levels_cap;
    const nodeinfo_t **chain;   // scratch: dir and the records above it
    size_t chain_cap;
    const gitrules_t *info;     // the top's info/exclude
    const gitrules_t *user;     // the user's excludes, inside a work tree only
    const gittracked_t *tracked;   // the top's tracked paths, which no rule hides
    bool all_ignored;
    ~view_t() {
        free(path);
        free(levels);
        free(chain);
    }
};

thread_local view_t view;

// Grows an array of elements of size bytes to hold want; false when memory is refused.
bool reserve(void **array, size_t *cap, size_t want, size_t size) {
    if (want <= *cap) return true;
    size_t n = want < 16 ? 16 : 2 * want;
    void *grown = realloc(*array, n * size);
    if (!grown) return false;
    *array = grown;
    *cap = n;
    return true;
}

bool add_level(const gitrules_t *rules, size_t base) {
    if (!reserve(reinterpret_cast<void **>(&view.levels), &view.levels_cap, view.nlevels + 1, sizeof(level_t)))
        return false;
    view.levels[view.nlevels++] = {rules, base};
    return true;
}

bool append_path(const char *s, size_t n) {
    if (!reserve(reinterpret_cast<void **>(&view.path), &view.cap, view.len + n + 2, 1)) return false;
    memcpy(view.path + view.len, s, n);
    view.len += n;
    view.path[view.len] = '\0';
    return true;
}

// Appends an entry's name to view.path after path_join.h's separator (none after the empty path of the top).
bool append_name(const char *name, size_t n) {
    if (!reserve(reinterpret_cast<void **>(&view.path), &view.cap, view.len + n + 2, 1)) return false;
    view.len = static_cast<size_t>(path_join(view.path, view.cap, view.path, view.len, name, n));
    return true;
}

size_t name_length(const nodeinfo_t *n) { return n->namelen ? static_cast<size_t>(n->namelen) : strlen(n->name); }

// How reading a directory's facts ended: done, memory refused, or a rule file
// refused for want of descriptors on a thread that leaves the verdict to the main one.
enum facts_end { FACTS_OK, FACTS_NO_MEMORY, FACTS_LATER };

// The facts of the directory being filtered: kept ones, or read now (and kept
// when there is anything to keep, or when the main thread reported a file it
// could not open, so that it is reported once); into *f.
facts_end facts_of_dir(const nodeinfo_t *dir, int dirfd, dirfacts_t *f) {
    if (const dirfacts_t *had = find(dir->sb.st_dev, dir->sb.st_ino)) {
        *f = *had;
        return FACTS_OK;
    }
    trouble_t t{false, nullptr};
    *f = {dir->sb.st_dev, dir->sb.st_ino, nullptr, nullptr, nullptr, nullptr, 0, 0, false, false};
    examine(dirfd, f, &t);
    bool later = t.no_fd && !on_main_thread();
    if (t.no_fd && !later) {
        char *path = make_pathname(const_cast<nodeinfo_t *>(dir));
        rule_report_no_fd(path, t.no_fd);
        xfree(path);
    }
    if (!t.no_memory && !t.no_fd && !f->rules && !f->top) return FACTS_OK;   // nothing to keep: found in no table
    auto *copy = t.no_memory || later ? nullptr : static_cast<dirfacts_t *>(malloc(sizeof(dirfacts_t)));
    if (!copy) {
        gitrules_free(f->rules);
        gitrules_free(f->info);
        gitrules_free(f->user);
        delete f->tracked;
        return later && !t.no_memory ? FACTS_LATER : FACTS_NO_MEMORY;
    }
    *copy = *f;
    const dirfacts_t *kept = keep(copy);   // frees copy when another thread's is kept, or on refusal
    if (!kept) return FACTS_NO_MEMORY;
    *f = *kept;
    return FACTS_OK;
}

// Builds the view of dir: the records up to the nearest top or the operand,
// then, from the operand, what was found above it.
facts_end build_view(const nodeinfo_t *dir, int dirfd) {
    view.generation = 0;
    view.len = view.nlevels = 0;
    dirfacts_t own;
    if (facts_end e = facts_of_dir(dir, dirfd, &own); e != FACTS_OK) return e;
    size_t n = 0;
    const dirfacts_t *top = own.top ? &own : nullptr;
    const nodeinfo_t *r = dir;
    for (;;) {
        if (!reserve(reinterpret_cast<void **>(&view.chain), &view.chain_cap, n + 1, sizeof *view.chain)) return FACTS_NO_MEMORY;
        view.chain[n++] = r;
        if (top || !r->parent) break;
        r = r->parent;
        top = find(r->sb.st_dev, r->sb.st_ino);
        if (top && !top->top) top = nullptr;
    }
    const operand_t *op = top ? nullptr : operand_of(r);
    // A work tree that core.worktree puts below its .git starts at its own top.
    dev_t tree_dev = top ? top->tree_dev : op ? op->tree_dev : 0;
    ino_t tree_ino = top ? top->tree_ino : op ? op->tree_ino : 0;
    bool in_tree = tree_ino == 0;
    for (size_t j = 0; !in_tree && j < n; j++)
        if (view.chain[j]->sb.st_dev == tree_dev && view.chain[j]->sb.st_ino == tree_ino) in_tree = true, n = j + 1;
    view.info = !in_tree ? nullptr : top ? top->info : op ? op->info : nullptr;
    view.user = !in_tree ? nullptr : top ? top->user : op ? op->user : nullptr;
    view.tracked = !in_tree ? nullptr : top ? top->tracked : op ? op->tracked : nullptr;
    view.all_ignored = (op && op->all_ignored) || own.ignored;
    if (!append_path("", 0) || (op && !append_path(op->path, op->len))) return FACTS_NO_MEMORY;
    // The path from the top down to dir; the bases are where each directory's own path ends.
    size_t *bases = static_cast<size_t *>(malloc(n * sizeof(size_t)));
    if (!bases) return FACTS_NO_MEMORY;
    bases[n - 1] = view.len ? view.len + 1 : 0;
    for (size_t i = n - 1; i-- > 0;) {
        if (!append_name(view.chain[i]->name, name_length(view.chain[i]))) return free(bases), FACTS_NO_MEMORY;
        bases[i] = view.len + 1;
    }
    for (size_t i = 0; i < n; i++) {
        const dirfacts_t *f = i == 0 ? &own : find(view.chain[i]->sb.st_dev, view.chain[i]->sb.st_ino);
        view.all_ignored = view.all_ignored || (f && f->ignored);
        if (!add_level(f ? f->rules : nullptr, bases[i])) return free(bases), FACTS_NO_MEMORY;
    }
    free(bases);
    for (size_t i = 0; op && i < op->nlevels; i++)
        if (!add_level(op->levels[i].rules, op->levels[i].base)) return FACTS_NO_MEMORY;
    view.dir = dir;
    view.dev = dir->sb.st_dev;
    view.ino = dir->sb.st_ino;
    view.generation = generation;
    return FACTS_OK;
}

struct entry_at_t {
    int dirfd;
    const char *name;
};

bool entry_is_dir(void *arg) {
    auto *e = static_cast<entry_at_t *>(arg);
    struct stat sb;
    return e->dirfd >= 0 && fstatat(e->dirfd, e->name, &sb, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(sb.st_mode);
}

// The verdict of levels (deepest first), then info and user, on path (from the top) and its last component.
bool decide(const level_t *levels, size_t nlevels, const gitrules_t *info, const gitrules_t *user, const char *path,
            const char *name, bool (*is_dir)(void *), void *arg) {
    int dir_known = -1;
    for (size_t i = 0; i < nlevels; i++) {
        gitrule_verdict v = gitrules_decide(levels[i].rules, path + levels[i].base, name, is_dir, arg, &dir_known);
        if (v != GITRULE_NONE) return v == GITRULE_IGNORED;
    }
    for (const gitrules_t *rules : {info, user}) {
        gitrule_verdict v = gitrules_decide(rules, path, name, is_dir, arg, &dir_known);
        if (v != GITRULE_NONE) return v == GITRULE_IGNORED;
    }
    return false;
}

// A directory name at dirfd that git ignores, shown for the tracked files below
// it: kept as ignored, so that nothing untracked below it is shown. False when
// memory is refused; a file, or one that cannot be looked at, needs nothing.
bool mark_ignored_dir(int dirfd, const char *name) {
    struct stat sb;
    if (fstatat(dirfd, name, &sb, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(sb.st_mode)) return true;
    // A submodule's top has rules of its own: its facts are read when it is.
    int fd = openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    bool is_file, top = fd >= 0 && worktree_holds_git(fd, &is_file);
    if (fd >= 0) close(fd);
    if (top) return true;
    auto *f = static_cast<dirfacts_t *>(calloc(1, sizeof(dirfacts_t)));
    if (!f) return false;
    *f = {sb.st_dev, sb.st_ino, nullptr, nullptr, nullptr, nullptr, 0, 0, false, true};
    return keep(f) != nullptr;
}

// ==== An operand's surroundings ====

bool always_dir(void *) { return true; }

// Fills o from the top of wt (open at topfd, taken) down to the operand: the rules
// on the way, the operand's path from the top and whether a directory on the way
// is ignored. Only the counted levels nearest the operand lie in the work tree
// (all of them, unless core.worktree puts its top below the .git; none when it is
// the operand). A directory that cannot be opened again adds no rules (reported
// when descriptors are short). False when memory is refused.
bool fill_operand(operand_t *o, const worktree_t *wt, int topfd, const char *operand, size_t counted) {
    size_t n = wt->n, len = 0;
    o->levels = static_cast<level_t *>(calloc(n, sizeof(level_t)));
    for (size_t i = 0; i < counted; i++) len += strlen(wt->up[i].name) + 1;
    o->path = static_cast<char *>(malloc(len + 1));
    if (!o->levels || !o->path) return close(topfd), false;
    trouble_t t{false, nullptr};
    bool is_file = false;
    worktree_holds_git(topfd, &is_file);
    read_repository(topfd, is_file, &t, &o->info, &o->tracked);
    if (t.no_fd) rule_report_up(operand, n, t.no_fd);
    o->in_repo = true;
    o->path[0] = '\0';
    if (counted == 0) {
        int fd = open(operand, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        o->user = user_excludes_rules(topfd, is_file, fd, nullptr, true, &t);
        if (fd >= 0) close(fd);
    }
    int at = topfd;
    for (size_t i = n; i-- > 0;) {   // from the top down: level i is i + 1 above the operand
        if (i < counted) {
            if (i + 1 == counted) o->user = user_excludes_rules(topfd, is_file, at, nullptr, true, &t);
            trouble_t lt{false, nullptr};
            o->levels[i] = {at >= 0 ? read_rules(at, ".gitignore", true, &lt) : nullptr, o->len ? o->len + 1 : 0};
            if (lt.no_fd) rule_report_up(operand, i + 1, lt.no_fd);
            t.no_memory = t.no_memory || lt.no_memory;
            o->len = static_cast<size_t>(path_join(o->path, len + 1, o->path, o->len, wt->up[i].name, strlen(wt->up[i].name)));
            o->nlevels = counted - i;
            if (!o->all_ignored)
                o->all_ignored = decide(o->levels + i, counted - i, o->info, o->user, o->path, wt->up[i].name, always_dir, nullptr);
        }
        int below = at >= 0 && i > 0 ? worktree_open_below(at, wt, i) : -1;
        if (at >= 0 && i > 0 && below < 0 && fd_short(errno)) rule_report_up(operand, i, nullptr);
        if (at >= 0) close(at);
        at = below;
    }
    return !t.no_memory;
}

// How many levels of wt, from the operand up, lie in the work tree of the
// repository at its top (open at topfd): SIZE_MAX when the operand lies in none
// (*l and *place say where the work tree is).
size_t levels_in_tree(const operand_t *o, const worktree_t *wt, int topfd, worktree_layout *l, worktree_place_t *place) {
    *l = worktree_layout_at(topfd, place);
    if (*l == WORKTREE_HERE) return wt->n;
    if (*l == WORKTREE_AT && place->dev == o->dev && place->ino == o->ino) return 0;
    for (size_t i = 0; *l == WORKTREE_AT && i + 1 < wt->n; i++)
        if (wt->up[i].dev == place->dev && wt->up[i].ino == place->ino) return i + 1;
    return SIZE_MAX;
}

// The repository of the top open at topfd (taken), for a work tree whose top is
// at place, below the operand (or elsewhere: then the walk never meets it).
void tree_below(operand_t *o, int topfd, const worktree_place_t &place) {
    trouble_t t{false, nullptr};
    bool is_file = false;
    worktree_holds_git(topfd, &is_file);
    read_repository(topfd, is_file, &t, &o->info, &o->tracked);
    o->user = user_excludes_rules(topfd, is_file, -1, place.path.c_str(), true, &t);
    o->tree_dev = place.dev;
    o->tree_ino = place.ino;
    close(topfd);
    if (t.no_memory) xmalloc_exhausted();
}

void free_operand(operand_t *o) {
    for (size_t i = 0; o->levels && i < o->nlevels; i++) gitrules_free(const_cast<gitrules_t *>(o->levels[i].rules));
    free(o->levels);
    free(o->path);
    gitrules_free(o->info);
    gitrules_free(o->user);
    delete o->tracked;
    free(o);
}

// Forgets every rule read: those of the table and the operand's.
void forget_rules() {
    for (size_t i = 0; i < table_size; i++) free_facts(table[i]);
    free(table);
    table = nullptr;
    table_size = table_used = 0;
    while (operands) {
        operand_t *next = operands->next;
        free_operand(operands);
        operands = next;
    }
    generation++;
}

// The work tree around the operand open at fd (taken), into o. An operand that
// holds its own .git finds its rules when its entries are filtered.
void surroundings(operand_t *o, int fd, const char *operand) {
    bool is_file;
    if (worktree_holds_git(fd, &is_file)) {   // its own top: nothing above it counts
        close(fd);
        return;
    }
    worktree_t wt{nullptr, 0, 0};
    int topfd = -1;
    size_t levels_up = 0;
    worktree_end e = worktree_climb(fd, &wt, &topfd, &levels_up);
    if (e == WORKTREE_NO_MEMORY) xmalloc_exhausted();
    if (e == WORKTREE_NO_FD) rule_report_up(operand, levels_up, nullptr);
    worktree_layout l = WORKTREE_NO_TREE;
    worktree_place_t place{0, 0, ""};
    size_t counted = e == WORKTREE_FOUND ? levels_in_tree(o, &wt, topfd, &l, &place) : 0;
    if (e == WORKTREE_FOUND && counted == SIZE_MAX && l == WORKTREE_AT) tree_below(o, topfd, place);
    else if (e == WORKTREE_FOUND && counted == SIZE_MAX) close(topfd);   // in no work tree: a plain tree
    bool ok = e != WORKTREE_FOUND || counted == SIZE_MAX || fill_operand(o, &wt, topfd, operand, counted);
    worktree_free(&wt);
    if (!ok) xmalloc_exhausted();
}

}  // namespace

// ==== Interface ====

void gitignore_enable() {
    enabled = true;
    worktree_read_env();
    main_thread = pthread_self();
}

bool gitignore_active() { return enabled; }

void gitignore_begin_operand(const nodeinfo_t *root) {
    if (!enabled) return;
    forget_rules();   // every file is read as it is now
    if (!S_ISDIR(root->sb.st_mode)) return;
    auto *o = static_cast<operand_t *>(calloc(1, sizeof(operand_t)));
    if (!o) xmalloc_exhausted();
    o->dev = root->sb.st_dev;
    o->ino = root->sb.st_ino;
    int fd = open(root->name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) surroundings(o, fd, root->name);   // one that cannot be opened is reported by its listing
    if (!o->path && !(o->path = static_cast<char *>(calloc(1, 1)))) xmalloc_exhausted();
    o->next = operands;
    operands = o;
}

filter_answer gitignore_entry(const nodeinfo_t *dir, int dirfd, const char *name) {
    if (!enabled) return FILTER_KEEP;
    if (strcmp(name, ".git") == 0) return FILTER_DROP;
    if (view.generation != generation || view.dir != dir || view.dev != dir->sb.st_dev || view.ino != dir->sb.st_ino)
        if (facts_end e = build_view(dir, dirfd); e != FACTS_OK) return e == FACTS_LATER ? FILTER_LATER : FILTER_NO_MEMORY;
    if (view.all_ignored && !view.tracked) return FILTER_DROP;
    size_t dirlen = view.len, nlen = strlen(name);
    if (!append_name(name, nlen)) {
        view.len = dirlen;
        return FILTER_NO_MEMORY;
    }
    entry_at_t at{dirfd, name};
    bool ignored = view.all_ignored ||
                   decide(view.levels, view.nlevels, view.info, view.user, view.path, name, entry_is_dir, &at);
    // git ignores untracked files only: a tracked one, or a directory with one below, stays.
    bool no_memory = false;
    if (ignored && gittracked_holds(view.tracked, view.path, view.len)) {
        ignored = false;
        no_memory = !view.all_ignored && !mark_ignored_dir(dirfd, name);
    }
    view.len = dirlen;
    view.path[dirlen] = '\0';
    if (no_memory) return FILTER_NO_MEMORY;
    return ignored ? FILTER_DROP : FILTER_KEEP;
}

void gitignore_reset() {
    forget_rules();
    user_excludes_forget();
    enabled = false;
}
