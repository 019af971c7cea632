// The climb to a work tree's top. See worktree.h.
//
// Going up, only the directory being looked at and its parent are open: the
// names and numbers of the way are kept instead of descriptors, and the way
// down opens each directory again by name from the one above, checking that it
// is the same directory (a rename meanwhile ends the way there).
#include "worktree.h"

#include "gitconfig.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <initializer_list>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int DIR_FLAGS = O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC;

// GIT_DIR's top, read by worktree_read_env before the walk; read-only during it.
std::string env_repository;   // GIT_DIR, "" when unset or its top cannot be looked at
dev_t env_dev;                // the top GIT_WORK_TREE (or the current directory) names
ino_t env_ino;

// The name of the directory (dev, ino) in d (open at fd), by the entries' numbers
// or by the status of each directory, into *name; false when it is not found.
bool name_in_dir(DIR *d, int fd, dev_t dev, ino_t ino, bool by_number, char **name) {
    while (struct dirent *e = readdir(d)) {
        if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
        if (by_number ? e->d_ino != ino : e->d_type != DT_DIR && e->d_type != DT_UNKNOWN) continue;
        struct stat sb;
        if (fstatat(fd, e->d_name, &sb, AT_SYMLINK_NOFOLLOW) == 0 && sb.st_dev == dev && sb.st_ino == ino) {
            *name = strdup(e->d_name);
            return true;
        }
    }
    return false;
}

// The name of the directory (dev, ino) in the directory open at fd, into *name (null
// when memory is refused); false when it is not found, errno set when an open failed.
// The entries' own numbers first; then, where a file system gives others there (an
// overlay may), the status of every directory.
bool name_in(int fd, dev_t dev, ino_t ino, char **name) {
    for (bool by_number : {true, false}) {
        errno = 0;
        int dup_fd = dup(fd);
        DIR *d = dup_fd >= 0 ? fdopendir(dup_fd) : nullptr;
        if (!d) {
            int err = errno;
            if (dup_fd >= 0) close(dup_fd);
            errno = err;
            return false;
        }
        rewinddir(d);   // the copy shares its offset with fd, which the first pass moved
        bool found = name_in_dir(d, fd, dev, ino, by_number, name);
        closedir(d);
        if (found) return errno = 0, true;
    }
    errno = 0;
    return false;
}

// The first line of the regular file name at dirfd, without its line end, into
// line; false when it cannot be read (a FIFO or device is never opened for it).
bool first_line(int dirfd, const char *name, char *line, size_t size) {
    int fd = openat(dirfd, name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat sb;
    if (fd < 0) return false;
    ssize_t n = fstat(fd, &sb) == 0 && S_ISREG(sb.st_mode) ? read(fd, line, size - 1) : -1;
    close(fd);
    if (n < 0) return false;
    line[n] = '\0';
    line[strcspn(line, "\r\n")] = '\0';
    return true;
}

// Whether HEAD at dirfd/gitdir is what git takes for one: a link into refs/, or a
// file that holds "ref: refs/..." or an object name.
bool valid_head(int dirfd, const std::string &gitdir) {
    std::string head = gitdir + "/HEAD";
    char line[4096];
    struct stat sb;
    if (fstatat(dirfd, head.c_str(), &sb, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (S_ISLNK(sb.st_mode)) {
        ssize_t n = readlinkat(dirfd, head.c_str(), line, sizeof line - 1);
        return n > 5 && strncmp(line, "refs/", 5) == 0;
    }
    if (!first_line(dirfd, head.c_str(), line, sizeof line)) return false;
    if (strncmp(line, "ref:", 4) == 0) {
        const char *ref = line + 4 + strspn(line + 4, " \t");
        return strncmp(ref, "refs/", 5) == 0;
    }
    size_t hex = strspn(line, "0123456789abcdef");
    return hex == 40 || hex == 64;
}

// Whether gitdir (relative to dirfd, or absolute) is a repository as git checks
// one: a valid HEAD, and objects/ and refs/ it may enter, in the common directory
// when commondir names one.
bool is_repository(int dirfd, const char *gitdir) {
    std::string dir = gitdir;
    if (!valid_head(dirfd, dir)) return false;
    char common[4096];
    std::string base = dir;
    if (first_line(dirfd, (dir + "/commondir").c_str(), common, sizeof common) && common[0])
        base = common[0] == '/' ? std::string(common) : dir + "/" + common;
    return faccessat(dirfd, (base + "/objects").c_str(), X_OK, 0) == 0 &&
           faccessat(dirfd, (base + "/refs").c_str(), X_OK, 0) == 0;
}

// The repository of the .git at topfd, relative to it or absolute: the .git, or what a "gitdir:" file names.
std::string gitdir_at(int topfd) {
    struct stat sb;
    char line[4096];
    if (fstatat(topfd, ".git", &sb, 0) != 0 || !S_ISREG(sb.st_mode)) return ".git";
    if (!first_line(topfd, ".git", line, sizeof line) || strncmp(line, "gitdir: ", 8) != 0) return ".git";
    return line + 8;
}

// The directory path (relative to dirfd) as a place, when it can be entered.
bool place_of(int dirfd, const char *path, worktree_place_t *place) {
    int fd = *path ? openat(dirfd, path, DIR_FLAGS) : -1;
    struct stat sb;
    char link[64], real[4096];
    bool ok = fd >= 0 && fstat(fd, &sb) == 0;
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = ok ? readlink(link, real, sizeof real - 1) : -1;
    if (fd >= 0) close(fd);
    if (n <= 0) return false;
    *place = {sb.st_dev, sb.st_ino, std::string(real, static_cast<size_t>(n))};
    return true;
}

// What git reads of a repository's own configuration to set it up: core.bare and
// core.worktree, the last of each winning, config.worktree's too when
// extensions.worktreeConfig asks for it.
struct layout_config_t {
    int bare = -1;
    bool has_tree = false, tree_given = false, worktree_config = false;
    std::string tree;
};

void take_layout(const std::vector<gitconfig_entry_t> &entries, layout_config_t *c) {
    for (const gitconfig_entry_t &e : entries) {
        if (e.name == "core.bare") c->bare = gitconfig_bool(e);
        if (e.name == "core.worktree") c->has_tree = true, c->tree_given = e.has_value, c->tree = e.value;
        if (e.name == "extensions.worktreeconfig") c->worktree_config = gitconfig_bool(e) > 0;
    }
}

// The work tree of the repository gitdir (relative to dirfd, or absolute) as git sets it up.
worktree_layout layout_of(int dirfd, const std::string &gitdir, worktree_place_t *place) {
    const char *env_tree = getenv("GIT_WORK_TREE"), *common = getenv("GIT_COMMON_DIR");
    if (env_tree && *env_tree) return place_of(AT_FDCWD, env_tree, place) ? WORKTREE_AT : WORKTREE_NO_TREE;
    struct stat sb;
    if ((common && *common) || fstatat(dirfd, (gitdir + "/commondir").c_str(), &sb, 0) == 0) return WORKTREE_HERE;
    layout_config_t c;
    take_layout(gitconfig_read(dirfd, (gitdir + "/config").c_str()), &c);
    if (c.worktree_config) take_layout(gitconfig_read(dirfd, (gitdir + "/config.worktree").c_str()), &c);
    if (c.bare > 0) return WORKTREE_NO_TREE;   // git warns when core.worktree is set as well, and works in no tree
    if (!c.has_tree) return WORKTREE_HERE;
    int gitfd = c.tree_given ? openat(dirfd, gitdir.c_str(), DIR_FLAGS) : -1;
    bool entered = gitfd >= 0 && place_of(gitfd, c.tree.c_str(), place);   // git enters the repository, then the value
    if (gitfd >= 0) close(gitfd);
    return entered ? WORKTREE_AT : WORKTREE_NO_TREE;
}

bool add_level(worktree_t *wt, const struct stat &sb, char *name) {
    if (wt->n == wt->cap) {
        size_t cap = wt->cap ? 2 * wt->cap : 16;
        void *grown = realloc(wt->up, cap * sizeof *wt->up);
        if (!grown) return false;
        wt->up = static_cast<worktree_level_t *>(grown);
        wt->cap = cap;
    }
    wt->up[wt->n++] = {sb.st_dev, sb.st_ino, name};
    return true;
}

// One step up from cur (taken): the parent open at *up, added to wt with the name of cur in it.
worktree_end step_up(int cur, worktree_t *wt, int *up) {
    struct stat here, above;
    *up = openat(cur, "..", DIR_FLAGS);
    int err = errno;
    bool ok = *up >= 0 && fstat(cur, &here) == 0 && fstat(*up, &above) == 0 && above.st_dev == here.st_dev &&
              above.st_ino != here.st_ino;
    close(cur);
    char *name = nullptr;
    if (ok && !name_in(*up, here.st_dev, here.st_ino, &name)) {
        ok = false;
        err = errno;
    } else if (ok && !name) {
        close(*up);
        return WORKTREE_NO_MEMORY;
    }
    if (!ok) {
        if (*up >= 0) close(*up);
        return err == EMFILE || err == ENFILE ? WORKTREE_NO_FD : WORKTREE_NONE;
    }
    if (!add_level(wt, above, name)) {
        free(name);
        close(*up);
        return WORKTREE_NO_MEMORY;
    }
    return WORKTREE_FOUND;
}

}  // namespace

bool worktree_holds_git(int fd, bool *is_file) {
    struct stat sb;
    if (worktree_env_repository(fd)) return *is_file = false, true;
    if (fstatat(fd, ".git", &sb, 0) != 0) return false;   // a link to a repository is one
    *is_file = S_ISREG(sb.st_mode);
    if (S_ISDIR(sb.st_mode)) return is_repository(fd, ".git");
    if (!S_ISREG(sb.st_mode)) return false;
    char line[4096];
    if (!first_line(fd, ".git", line, sizeof line)) return false;
    return strncmp(line, "gitdir: ", 8) == 0 && line[8] && is_repository(fd, line + 8);
}

worktree_end worktree_climb(int fd, worktree_t *wt, int *topfd, size_t *levels_up) {
    bool is_file;
    for (int cur = fd;;) {
        int up;
        worktree_end e = step_up(cur, wt, &up);
        if (e != WORKTREE_FOUND) {
            *levels_up = wt->n + 1;
            worktree_free(wt);
            return e;
        }
        if (worktree_holds_git(up, &is_file)) {
            *topfd = up;
            return WORKTREE_FOUND;
        }
        cur = up;
    }
}

int worktree_open_below(int fd, const worktree_t *wt, size_t i) {
    int below = openat(fd, wt->up[i].name, DIR_FLAGS | O_NOFOLLOW);
    struct stat sb;
    if (below < 0 || fstat(below, &sb) != 0) return below < 0 ? -1 : (close(below), -1);
    if (sb.st_dev == wt->up[i - 1].dev && sb.st_ino == wt->up[i - 1].ino) return below;
    close(below);
    errno = ENOENT;   // another directory by now
    return -1;
}

void worktree_read_env() {
    const char *dir = getenv("GIT_DIR");
    worktree_place_t place{0, 0, ""};
    worktree_layout l = dir && *dir ? layout_of(AT_FDCWD, dir, &place) : WORKTREE_NO_TREE;
    if (l == WORKTREE_HERE && !place_of(AT_FDCWD, ".", &place)) l = WORKTREE_NO_TREE;   // git takes the current directory
    env_repository = l != WORKTREE_NO_TREE ? dir : "";
    env_dev = env_repository.empty() ? 0 : place.dev;
    env_ino = env_repository.empty() ? 0 : place.ino;
}

worktree_layout worktree_layout_at(int fd, worktree_place_t *place) {
    if (worktree_env_repository(fd)) return WORKTREE_HERE;
    worktree_layout l = layout_of(fd, gitdir_at(fd), place);
    struct stat sb;
    if (l == WORKTREE_AT && fstat(fd, &sb) == 0 && sb.st_dev == place->dev && sb.st_ino == place->ino) return WORKTREE_HERE;
    return l;
}

const char *worktree_env_repository(int fd) {
    struct stat sb;
    if (env_repository.empty() || fstat(fd, &sb) != 0 || sb.st_dev != env_dev || sb.st_ino != env_ino) return nullptr;
    return env_repository.c_str();
}

int worktree_gitdir(int fd, std::string *path) {
    if (const char *env = worktree_env_repository(fd)) return *path = env, AT_FDCWD;
    *path = gitdir_at(fd);
    return fd;
}

void worktree_free(worktree_t *wt) {
    for (size_t i = 0; i < wt->n; i++) free(wt->up[i].name);
    free(wt->up);
    *wt = {nullptr, 0, 0};
}
