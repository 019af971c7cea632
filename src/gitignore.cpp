// --gitignore. Git's sources, deepest first: the .gitignore of the entry's own
// directory and of each one above it up to the work tree's top, then the
// repository's info/exclude, then the user's excludes file. A directory that
// holds .git is a top: the rules above it decide only whether it is shown.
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
// The directories above an operand are read once, on the main thread, before
// its walk, and so is the user's excludes file (git is asked where
// core.excludesFile points, once per run). Everything is allocated by malloc,
// outside the pools.
#include "gitignore.h"

#include "gitmatch.h"
#include "xmalloc.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// What one directory contributes; kept only when it has rules or is a top.
struct dirfacts_t {
    dev_t dev;
    ino_t ino;
    gitrules_t *rules;   // its .gitignore, null for none
    gitrules_t *info;    // a top's info/exclude, null for none
    bool top;            // holds .git: a work tree starts here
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
    bool in_repo;        // a top was found above it
    bool all_ignored;    // it lies in a directory that git ignores: nothing below is shown
    operand_t *next;
};

bool enabled;                   // --gitignore
unsigned generation = 1;        // bumped by gitignore_reset: every view is stale
gitrules_t *user_rules;         // core.excludesFile
bool user_rules_read;
operand_t *operands;            // read-only once the walk of each has started

pthread_rwlock_t table_lock = PTHREAD_RWLOCK_INITIALIZER;
dirfacts_t **table;             // open addressing by (dev, ino), under table_lock
size_t table_size;              // slots, a power of two
size_t table_used;

// ==== Reading rule files ====

// The rules of the file name at dirfd; null for none. Unreadable parts are no error.
gitrules_t *read_rules(int dirfd, const char *name, bool nofollow, bool *refused) {
    int fd = openat(dirfd, name, O_RDONLY | O_CLOEXEC | O_NOCTTY | (nofollow ? O_NOFOLLOW : 0));
    if (fd < 0) return nullptr;
    struct stat sb;
    char *buf = nullptr;
    size_t len = 0;
    bool regular = fstat(fd, &sb) == 0 && S_ISREG(sb.st_mode);
    if (regular) {
        size_t cap = static_cast<size_t>(sb.st_size) + 1;   // what grew since is not read
        buf = static_cast<char *>(malloc(cap));
        for (ssize_t n; buf && len < cap && (n = read(fd, buf + len, cap - len)) > 0;) len += static_cast<size_t>(n);
    }
    close(fd);
    if (!buf) {
        *refused = regular;
        return nullptr;
    }
    gitrules_t *rules = gitrules_parse(buf, len);
    free(buf);
    if (!rules) *refused = true;
    if (gitrules_count(rules) == 0) {
        gitrules_free(rules);
        return nullptr;
    }
    return rules;
}

// The first line of a small file at dirfd (a .git file, commondir), "" for none; into buf.
void first_line(int dirfd, const char *name, char *buf, size_t size) {
    buf[0] = '\0';
    int fd = openat(dirfd, name, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return;
    ssize_t n = read(fd, buf, size - 1);
    close(fd);
    buf[n > 0 ? n : 0] = '\0';
    buf[strcspn(buf, "\r\n")] = '\0';
}

// info/exclude of the repository whose top is open at topfd. A .git file names
// the repository; a linked work tree's shares the common one's info.
gitrules_t *read_info(int topfd, bool git_is_file, bool *refused) {
    if (!git_is_file) return read_rules(topfd, ".git/info/exclude", false, refused);
    char line[4096], common[4096];
    first_line(topfd, ".git", line, sizeof line);
    if (strncmp(line, "gitdir: ", 8) != 0) return nullptr;
    int gitfd = openat(topfd, line + 8, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (gitfd < 0) return nullptr;
    first_line(gitfd, "commondir", common, sizeof common);
    int infofd = common[0] ? openat(gitfd, common, O_RDONLY | O_DIRECTORY | O_CLOEXEC) : dup(gitfd);
    close(gitfd);
    if (infofd < 0) return nullptr;
    gitrules_t *rules = read_rules(infofd, "info/exclude", false, refused);
    close(infofd);
    return rules;
}

// Whether the directory open at fd holds .git; *is_file for a .git file.
bool holds_git(int fd, bool *is_file) {
    struct stat sb;
    if (fstatat(fd, ".git", &sb, AT_SYMLINK_NOFOLLOW) != 0) return false;
    *is_file = S_ISREG(sb.st_mode);
    return S_ISDIR(sb.st_mode) || S_ISREG(sb.st_mode);
}

// What the directory open at fd contributes, into f.
void examine(int fd, dirfacts_t *f, bool *refused) {
    bool git_file = false;
    f->rules = fd >= 0 ? read_rules(fd, ".gitignore", true, refused) : nullptr;
    f->top = fd >= 0 && holds_git(fd, &git_file);
    f->info = f->top ? read_info(fd, git_file, refused) : nullptr;
}

void free_facts(dirfacts_t *f) {
    if (!f) return;
    gitrules_free(f->rules);
    gitrules_free(f->info);
    free(f);
}

// core.excludesFile as git, run in the directory dir, reads it from its
// configuration (the repository's included), into path; false when git is
// missing, fails or has none.
bool configured_excludes(const char *dir, char *path, size_t size) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    const char *argv[] = {"git", "-C", dir, "config", "--path", "--get", "core.excludesFile", nullptr};
    pid_t pid;
    bool spawned = posix_spawnp(&pid, "git", &fa, nullptr, const_cast<char **>(argv), environ) == 0;
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    size_t len = 0;
    for (ssize_t n; spawned && len + 1 < size && (n = read(fds[0], path + len, size - 1 - len)) != 0;)
        if (n > 0) len += static_cast<size_t>(n);
        else if (errno != EINTR) break;
    close(fds[0]);
    int status = 0;
    while (spawned && waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    path[len] = '\0';
    path[strcspn(path, "\n")] = '\0';
    return spawned && WIFEXITED(status) && WEXITSTATUS(status) == 0 && path[0];
}

// The user's excludes file, once per run: core.excludesFile when git names one
// (asked in dir), else $XDG_CONFIG_HOME/git/ignore, else ~/.config/git/ignore.
void read_user_rules(const char *dir) {
    if (user_rules_read) return;
    user_rules_read = true;
    const char *xdg = getenv("XDG_CONFIG_HOME"), *home = getenv("HOME");
    char path[4096];
    int n = configured_excludes(dir, path, sizeof path) ? static_cast<int>(strlen(path))
          : xdg && *xdg ? snprintf(path, sizeof path, "%s/git/ignore", xdg)
          : home        ? snprintf(path, sizeof path, "%s/.config/git/ignore", home)
                        : -1;
    bool refused = false;
    if (n > 0 && static_cast<size_t>(n) < sizeof path) user_rules = read_rules(AT_FDCWD, path, false, &refused);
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

size_t name_length(const nodeinfo_t *n) { return n->namelen ? static_cast<size_t>(n->namelen) : strlen(n->name); }

// The facts of the directory being filtered: kept ones, or read now (and kept
// when there is anything to keep); into *f. False when memory is refused.
bool facts_of_dir(const nodeinfo_t *dir, int dirfd, dirfacts_t *f) {
    if (const dirfacts_t *had = find(dir->sb.st_dev, dir->sb.st_ino)) {
        *f = *had;
        return true;
    }
    bool refused = false;
    *f = {dir->sb.st_dev, dir->sb.st_ino, nullptr, nullptr, false};
    examine(dirfd, f, &refused);
    if (!refused && !f->rules && !f->top) return true;   // nothing to keep: found in no table
    auto *copy = refused ? nullptr : static_cast<dirfacts_t *>(malloc(sizeof(dirfacts_t)));
    if (!copy) {
        gitrules_free(f->rules);
        gitrules_free(f->info);
        return false;
    }
    *copy = *f;
    const dirfacts_t *kept = keep(copy);   // frees copy when another thread's is kept, or on refusal
    if (!kept) return false;
    *f = *kept;
    return true;
}

// Builds the view of dir: the records up to the nearest top or the operand,
// then, from the operand, what was found above it. False when memory is refused.
bool build_view(const nodeinfo_t *dir, int dirfd) {
    view.generation = 0;
    view.len = view.nlevels = 0;
    dirfacts_t own;
    if (!facts_of_dir(dir, dirfd, &own)) return false;
    size_t n = 0;
    const dirfacts_t *top = own.top ? &own : nullptr;
    const nodeinfo_t *r = dir;
    for (;;) {
        if (!reserve(reinterpret_cast<void **>(&view.chain), &view.chain_cap, n + 1, sizeof *view.chain)) return false;
        view.chain[n++] = r;
        if (top || !r->parent) break;
        r = r->parent;
        top = find(r->sb.st_dev, r->sb.st_ino);
        if (top && !top->top) top = nullptr;
    }
    const operand_t *op = top ? nullptr : operand_of(r);
    view.info = top ? top->info : op ? op->info : nullptr;
    view.user = top || (op && op->in_repo) ? user_rules : nullptr;
    view.all_ignored = op && op->all_ignored;
    if (!append_path("", 0) || (op && !append_path(op->path, op->len))) return false;
    // The path from the top down to dir; the bases are where each directory's own path ends.
    size_t *bases = static_cast<size_t *>(malloc(n * sizeof(size_t)));
    if (!bases) return false;
    bases[n - 1] = view.len ? view.len + 1 : 0;
    for (size_t i = n - 1; i-- > 0;) {
        if (view.len && !append_path("/", 1)) return free(bases), false;
        if (!append_path(view.chain[i]->name, name_length(view.chain[i]))) return free(bases), false;
        bases[i] = view.len + 1;
    }
    for (size_t i = 0; i < n; i++) {
        const dirfacts_t *f = i == 0 ? &own : find(view.chain[i]->sb.st_dev, view.chain[i]->sb.st_ino);
        if (!add_level(f ? f->rules : nullptr, bases[i])) return free(bases), false;
    }
    free(bases);
    for (size_t i = 0; op && i < op->nlevels; i++)
        if (!add_level(op->levels[i].rules, op->levels[i].base)) return false;
    view.dir = dir;
    view.dev = dir->sb.st_dev;
    view.ino = dir->sb.st_ino;
    view.generation = generation;
    return true;
}

struct entry_at_t {
    int dirfd;
    const char *name;
};

// name_in on the open directory d (at fd): by the entries' numbers, or by the status of each directory.
bool name_in_dir(DIR *d, int fd, dev_t dev, ino_t ino, bool by_number, char *name, size_t size) {
    while (struct dirent *e = readdir(d)) {
        if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
        if (by_number ? e->d_ino != ino : e->d_type != DT_DIR && e->d_type != DT_UNKNOWN) continue;
        struct stat sb;
        if (fstatat(fd, e->d_name, &sb, AT_SYMLINK_NOFOLLOW) == 0 && sb.st_dev == dev && sb.st_ino == ino &&
            strlen(e->d_name) < size) {
            strcpy(name, e->d_name);
            return true;
        }
    }
    return false;
}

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

// ==== An operand's surroundings ====

bool always_dir(void *) { return true; }

// The name of the directory (dev, ino) in the directory open at fd, into name; false when not
// found. The entries' own numbers first; then, where a file system gives others there (an
// overlay may), the status of every directory.
bool name_in(int fd, dev_t dev, ino_t ino, char *name, size_t size) {
    for (bool by_number : {true, false}) {
        int dup_fd = dup(fd);
        DIR *d = dup_fd >= 0 ? fdopendir(dup_fd) : nullptr;
        if (!d) {
            if (dup_fd >= 0) close(dup_fd);
            return false;
        }
        rewinddir(d);   // the copy shares its offset with fd, which the first pass moved
        bool found = name_in_dir(d, fd, dev, ino, by_number, name, size);
        closedir(d);
        if (found) return true;
    }
    return false;
}

constexpr size_t MAX_UP = 256;   // directories looked through above an operand

// The directories above the operand open at fd, up to the nearest top on the same
// file system: their descriptors (nearest first) and the name of each one below it.
// Returns how many, 0 when no top was found. Takes fd.
size_t find_top(int fd, int *fds, char (*names)[256]) {
    size_t n = 0;
    bool is_file;
    for (int cur = fd; n < MAX_UP; ) {
        struct stat here, up;
        int upfd = openat(cur, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        bool ok = upfd >= 0 && fstat(cur, &here) == 0 && fstat(upfd, &up) == 0 && up.st_dev == here.st_dev &&
                  up.st_ino != here.st_ino && name_in(upfd, here.st_dev, here.st_ino, names[n], sizeof names[n]);
        if (n == 0) close(fd);
        if (!ok) {
            if (upfd >= 0) close(upfd);
            break;
        }
        fds[n++] = cur = upfd;
        if (holds_git(upfd, &is_file)) return n;
    }
    for (size_t i = 0; i < n; i++) close(fds[i]);
    return 0;
}

// Fills o from the top at fds[n - 1] down to the operand: the rules on the way,
// the operand's path from the top and whether a directory on the way is ignored.
bool fill_operand(operand_t *o, int *fds, char (*names)[256], size_t n) {
    o->levels = static_cast<level_t *>(calloc(n, sizeof(level_t)));
    size_t len = 0;
    for (size_t i = 0; i < n; i++) len += strlen(names[i]) + 1;
    o->path = static_cast<char *>(malloc(len + 1));
    if (!o->levels || !o->path) return false;
    bool refused = false, is_file = false;
    holds_git(fds[n - 1], &is_file);
    o->info = read_info(fds[n - 1], is_file, &refused);
    o->in_repo = true;
    o->path[0] = '\0';
    for (size_t i = n; i-- > 0;) {   // from the top down: level n - 1 - i is the deepest so far
        o->levels[i] = {read_rules(fds[i], ".gitignore", true, &refused), o->len ? o->len + 1 : 0};
        if (o->len) o->path[o->len++] = '/';
        strcpy(o->path + o->len, names[i]);
        o->len += strlen(names[i]);
        o->nlevels = n - i;
        if (!o->all_ignored)
            o->all_ignored = decide(o->levels + i, n - i, o->info, user_rules, o->path, names[i], always_dir, nullptr);
    }
    return !refused;
}

void free_operand(operand_t *o) {
    for (size_t i = 0; o->levels && i < o->nlevels; i++) gitrules_free(const_cast<gitrules_t *>(o->levels[i].rules));
    free(o->levels);
    free(o->path);
    gitrules_free(o->info);
    free(o);
}

}  // namespace

// ==== Interface ====

void gitignore_enable() { enabled = true; }

bool gitignore_active() { return enabled; }

void gitignore_begin_operand(const nodeinfo_t *root) {
    if (!enabled || !S_ISDIR(root->sb.st_mode) || operand_of(root)) return;
    auto *o = static_cast<operand_t *>(calloc(1, sizeof(operand_t)));
    if (!o) xmalloc_exhausted();
    o->dev = root->sb.st_dev;
    o->ino = root->sb.st_ino;
    int fd = open(root->name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) read_user_rules(root->name);   // for the operand's work tree or one below it
    bool is_file;
    if (fd >= 0 && !holds_git(fd, &is_file)) {
        static int fds[MAX_UP];
        static char names[MAX_UP][256];
        size_t n = find_top(fd, fds, names);
        fd = -1;
        bool ok = n == 0 || fill_operand(o, fds, names, n);
        for (size_t i = 0; i < n; i++) close(fds[i]);
        if (!ok) xmalloc_exhausted();
    }
    if (fd >= 0) close(fd);
    if (!o->path && !(o->path = static_cast<char *>(calloc(1, 1)))) xmalloc_exhausted();
    o->next = operands;
    operands = o;
}

filter_answer gitignore_entry(const nodeinfo_t *dir, int dirfd, const char *name) {
    if (!enabled) return FILTER_KEEP;
    if (strcmp(name, ".git") == 0) return FILTER_DROP;
    if (view.generation != generation || view.dir != dir || view.dev != dir->sb.st_dev || view.ino != dir->sb.st_ino)
        if (!build_view(dir, dirfd)) return FILTER_NO_MEMORY;
    if (view.all_ignored) return FILTER_DROP;
    size_t dirlen = view.len, nlen = strlen(name);
    if (!append_path("/", view.len ? 1 : 0) || !append_path(name, nlen)) {
        view.len = dirlen;
        return FILTER_NO_MEMORY;
    }
    entry_at_t at{dirfd, name};
    bool ignored = decide(view.levels, view.nlevels, view.info, view.user, view.path, name, entry_is_dir, &at);
    view.len = dirlen;
    view.path[dirlen] = '\0';
    return ignored ? FILTER_DROP : FILTER_KEEP;
}

void gitignore_reset() {
    for (size_t i = 0; i < table_size; i++) free_facts(table[i]);
    free(table);
    table = nullptr;
    table_size = table_used = 0;
    while (operands) {
        operand_t *next = operands->next;
        free_operand(operands);
        operands = next;
    }
    gitrules_free(user_rules);
    user_rules = nullptr;
    user_rules_read = false;
    enabled = false;
    generation++;
}
