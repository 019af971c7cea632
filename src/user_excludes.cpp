// The user's excludes file. See user_excludes.h.
//
// git is run to read one configuration value, and nothing of the listed tree may
// run through it or hold it up: it is found in the absolute directories of PATH
// only (a relative entry would find a program in the tree), reads nothing from
// standard input, and is asked only when the repository files its discovery and
// configuration read are regular files or absent; a git that waits on a FIFO the
// configuration includes is ended (git_run.h). `git config --get` runs no hooks,
// no fsmonitor and no filter drivers.
//
// Threads: any thread may ask; what git said of each top is kept for the run in
// one list under a lock, read and added to by all of them; the answer shared by
// the repositories that change nothing has a lock of its own, held while git is
// asked for it, so that it is asked once.
#include "user_excludes.h"

#include "fd_budget.h"
#include "git_run.h"
#include "gitconfig.h"
#include "output.h"
#include "worktree.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <mutex>
#include <string>
#include <vector>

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

// The environment for a git run at another repository's top than GIT_DIR's:
// without GIT_DIR and GIT_WORK_TREE, so that git reads that repository's own
// configuration. Copies of the pointers into env; thread-safe while nobody sets a variable.
std::vector<char *> environment_without_git_dir() {
    std::vector<char *> env;
    for (char **e = environ; *e; e++)
        if (strncmp(*e, "GIT_DIR=", 8) != 0 && strncmp(*e, "GIT_WORK_TREE=", 14) != 0) env.push_back(*e);
    env.push_back(nullptr);
    return env;
}

// core.excludesFile as git, run in the directory open at dirfd, reads it (the
// repository's configuration included), into path; 0 when git has none or cannot
// say, 1 when found, -1 when the pipe to git was refused for want of descriptors.
// own_repository: git is to read the repository there, not GIT_DIR's.
int configured_excludes(int dirfd, bool own_repository, char *path, size_t size) {
    std::string exe = git_program();
    if (exe.empty()) return 0;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return fd_short(errno) ? -1 : 0;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addfchdir_np(&fa, dirfd);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    // The repository is read whoever owns it, as its rule files are: git config runs nothing it names.
    const char *argv[] = {"git", "-c", "safe.directory=*", "config", "--path", "--get", "core.excludesFile", nullptr};
    std::vector<char *> env = own_repository ? environment_without_git_dir() : std::vector<char *>{};
    pid_t pid;
    bool spawned = posix_spawn(&pid, exe.c_str(), &fa, nullptr, const_cast<char **>(argv),
                               own_repository ? env.data() : environ) == 0;
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    std::string said, unused;
    // An included configuration file that is a FIFO would hold git: it is ended then, and says nothing.
    bool ended = spawned && git_collect(pid, fds[0], -1, &said, &unused);
    close(fds[0]);
    int status = 0;
    while (spawned && waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    said = said.substr(0, said.find('\n'));
    if (!spawned || ended || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || said.empty() || said.size() >= size)
        return 0;
    memcpy(path, said.c_str(), said.size() + 1);
    return 1;
}

// Where git looks when core.excludesFile is not set, into path ("" for nowhere).
void default_excludes(char *path, size_t size) {
    const char *xdg = getenv("XDG_CONFIG_HOME"), *home = getenv("HOME");
    int n = xdg && *xdg ? snprintf(path, size, "%s/git/ignore", xdg)
          : home        ? snprintf(path, size, "%s/.config/git/ignore", home)
                        : -1;
    if (n < 0 || static_cast<size_t>(n) >= size) path[0] = '\0';
}

// ==== Repositories that change nothing ====
// git's answer depends on the repository only through its own configuration, and
// through conditional includes of the user's and the system's. Where neither can
// change core.excludesFile, every repository gets the same answer: git is asked
// for the first of them only.

// Whether the config file name at dirfd is absent, or regular and free of the
// names that could change the answer (the key itself, any include).
bool config_silent(int dirfd, const std::string &name, bool key_too) {
    struct stat sb;
    if (fstatat(dirfd, name.c_str(), &sb, 0) != 0) return errno == ENOENT;
    if (!S_ISREG(sb.st_mode)) return false;
    for (const gitconfig_entry_t &e : gitconfig_read(dirfd, name.c_str()))
        if ((key_too && e.name == "core.excludesfile") || e.name.compare(0, 8, "include.") == 0 ||
            e.name.compare(0, 10, "includeif.") == 0)
            return false;
    return true;
}

// Whether the user's and the system's configuration (and git's environment) hold no include.
bool user_config_silent() {
    if (getenv("GIT_CONFIG_PARAMETERS") || getenv("GIT_CONFIG_COUNT") || getenv("GIT_CONFIG")) return false;
    const char *home = getenv("HOME"), *xdg = getenv("XDG_CONFIG_HOME"), *global = getenv("GIT_CONFIG_GLOBAL");
    const char *system = getenv("GIT_CONFIG_SYSTEM");
    std::string h = home ? home : "";
    std::vector<std::string> files;
    if (!getenv("GIT_CONFIG_NOSYSTEM")) files.push_back(system ? system : "/etc/gitconfig");
    if (global) files.push_back(global);
    else files.insert(files.end(), {xdg && *xdg ? std::string(xdg) + "/git/config" : h + "/.config/git/config", h + "/.gitconfig"});
    for (const std::string &f : files)
        if (!f.empty() && !config_silent(AT_FDCWD, f, false)) return false;
    return true;
}

// Whether the repository of the top open at topfd names nothing in its own
// configuration that could change core.excludesFile.
bool repository_silent(int topfd) {
    std::string gitdir, common;
    int at = worktree_gitdir(topfd, &gitdir);
    char line[4096] = "";
    int fd = openat(at, (gitdir + "/commondir").c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat sb;
    ssize_t n = fd >= 0 && fstat(fd, &sb) == 0 && S_ISREG(sb.st_mode) ? read(fd, line, sizeof line - 1) : 0;
    if (fd >= 0) close(fd);
    line[n > 0 ? n : 0] = '\0';
    line[strcspn(line, "\r\n")] = '\0';
    common = !line[0] ? gitdir : line[0] == '/' ? line : gitdir + "/" + line;
    return config_silent(at, common + "/config", true) && config_silent(at, gitdir + "/config.worktree", true);
}

// What git said for each top asked about in this run, by the top's numbers; under lock.
struct known_t {
    dev_t dev;
    ino_t ino;
    std::string path;
};
std::mutex lock;
std::vector<known_t> known;
int silent_config = -1;          // user_config_silent(), once asked
std::mutex common_lock;          // over the two below
bool have_common;                // common holds git's answer for a repository that changes nothing
std::string common;

}  // namespace

bool user_excludes_of_top(int topfd, bool git_is_file, bool draw, std::string *path) {
    struct stat sb;
    if (fstat(topfd, &sb) != 0) sb.st_dev = 0, sb.st_ino = 0;
    bool user_silent;
    {
        std::lock_guard<std::mutex> hold(lock);
        for (const known_t &k : known)
            if (k.dev == sb.st_dev && k.ino == sb.st_ino) return *path = k.path, true;
        if (silent_config < 0) silent_config = user_config_silent();
        user_silent = silent_config;
    }
    bool plain = repository_plain(topfd, git_is_file), silent = user_silent && plain && repository_silent(topfd);
    // The first repository that changes nothing is asked about while the others wait for the answer.
    std::unique_lock<std::mutex> first(common_lock, std::defer_lock);
    if (silent) first.lock();
    char found[4096];
    int got = silent && have_common ? 1 : 0;
    if (got) {
        snprintf(found, sizeof found, "%s", common.c_str());
    } else if (plain) {
        if (draw && !fd_try_take(3)) return false;   // the pipe's two ends, then a look at git's threads
        got = configured_excludes(topfd, !worktree_env_repository(topfd), found, sizeof found);
        if (draw) fd_give(3);
    }
    if (got <= 0) default_excludes(found, sizeof found);
    *path = found;
    if (got < 0) return false;
    if (silent) have_common = true, common = found;
    std::lock_guard<std::mutex> hold(lock);
    known.push_back({sb.st_dev, sb.st_ino, found});
    return true;
}

void user_excludes_forget() {
    {
        std::lock_guard<std::mutex> hold(lock);
        known.clear();
        silent_config = -1;
    }
    // Not within the list's lock: a reader holds the common answer's lock while it takes that one.
    std::lock_guard<std::mutex> hold_common(common_lock);
    have_common = false;
}

gitrules_t *user_excludes_rules(int holder, bool git_file, int topfd, const char *top_path, bool printer, trouble_t *t) {
    std::string path;
    if (!user_excludes_of_top(holder, git_file, !printer, &path)) {
        if (!printer) return t->no_fd = t->no_fd ? t->no_fd : "a pipe to git", nullptr;
        err_name_line("error open ", "a pipe to git for core.excludesFile");
    }
    trouble_t ut{false, nullptr};
    if (!path.empty() && path[0] != '/' && top_path) path = std::string(top_path) + "/" + path;
    gitrules_t *rules = path.empty() ? nullptr : read_rules(path[0] == '/' ? AT_FDCWD : topfd, path.c_str(), false, &ut);
    t->no_memory = t->no_memory || ut.no_memory;
    if (ut.no_fd && printer) err_name_line("error open ", path.c_str());
    else if (ut.no_fd && !t->no_fd) t->no_fd = "the user's excludes file";
    return rules;
}
