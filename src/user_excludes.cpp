// The user's excludes file. See user_excludes.h.
//
// git is run to read one configuration value, and nothing of the listed tree may
// run through it or hold it up: it is found in the absolute directories of PATH
// only (a relative entry would find a program in the tree), reads nothing from
// standard input, and is asked only when the repository files its discovery and
// configuration read are regular files or absent. `git config --get` runs no
// hooks, no fsmonitor and no filter drivers.
#include "user_excludes.h"

#include "fd_budget.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Whether name at dirfd is a regular file or absent: nothing there to wait on.
bool regular_or_absent(int dirfd, const char *name) {
    struct stat sb;
    return fstatat(dirfd, name, &sb, AT_SYMLINK_NOFOLLOW) != 0 ? errno == ENOENT : S_ISREG(sb.st_mode);
}

// Whether git may read the repository of the top open at topfd without meeting a FIFO or a device.
bool repository_plain(int topfd, bool git_is_file) {
    if (topfd < 0) return true;
    static const char *const FILES[] = {".git/HEAD", ".git/config", ".git/commondir", ".git/config.worktree"};
    if (!git_is_file) {
        for (const char *f : FILES)
            if (!regular_or_absent(topfd, f)) return false;
        return true;
    }
    if (!regular_or_absent(topfd, ".git")) return false;
    // A .git file names the repository: git reads the same files there, and the common one's.
    char line[4096];
    int fd = openat(topfd, ".git", O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    ssize_t n = fd >= 0 ? read(fd, line, sizeof line - 1) : -1;
    if (fd >= 0) close(fd);
    line[n > 0 ? n : 0] = '\0';
    line[strcspn(line, "\r\n")] = '\0';
    if (strncmp(line, "gitdir: ", 8) != 0) return true;   // git will not take it: nothing more is read
    int gitfd = openat(topfd, line + 8, O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
    if (gitfd < 0) return true;
    bool plain = true;
    for (const char *f : FILES) plain = plain && regular_or_absent(gitfd, f + 5);
    close(gitfd);
    return plain;   // a common directory's files are read as well; its config is checked by git's own open
}

// git in an absolute directory of PATH, into exe; false when there is none.
bool find_git(char *exe, size_t size) {
    const char *path = getenv("PATH");
    for (const char *p = path ? path : ""; *p;) {
        size_t n = strcspn(p, ":");
        if (p[0] == '/' && n + 5 < size) {
            snprintf(exe, size, "%.*s/git", static_cast<int>(n), p);
            if (access(exe, X_OK) == 0) return true;
        }
        p += n;
        if (*p == ':') p++;
    }
    return false;
}

// core.excludesFile as git, run in dir, reads it (the repository's configuration
// included), into path; 0 when git has none or cannot say, 1 when found, -1 when
// the pipe to git was refused for want of descriptors.
int configured_excludes(const char *dir, char *path, size_t size) {
    char exe[4096];
    if (!find_git(exe, sizeof exe)) return 0;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return fd_short(errno) ? -1 : 0;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    const char *argv[] = {"git", "-C", dir, "config", "--path", "--get", "core.excludesFile", nullptr};
    pid_t pid;
    bool spawned = posix_spawn(&pid, exe, &fa, nullptr, const_cast<char **>(argv), environ) == 0;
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
    return spawned && WIFEXITED(status) && WEXITSTATUS(status) == 0 && path[0] ? 1 : 0;
}

}  // namespace

bool user_excludes_path(const char *dir, int topfd, bool git_is_file, char *path, size_t size) {
    int found = repository_plain(topfd, git_is_file) ? configured_excludes(dir, path, size) : 0;
    if (found > 0) return true;
    const char *xdg = getenv("XDG_CONFIG_HOME"), *home = getenv("HOME");
    int n = xdg && *xdg ? snprintf(path, size, "%s/git/ignore", xdg)
          : home        ? snprintf(path, size, "%s/.config/git/ignore", home)
                        : -1;
    if (n < 0 || static_cast<size_t>(n) >= size) path[0] = '\0';
    return found == 0;
}
