// Reading git's rule files (a .gitignore, info/exclude, the user's excludes
// file) without ever waiting on one: each is opened without blocking and read
// only when it is a regular file. Any thread; allocation by malloc.
#include "rulefile.h"

#include "fd_budget.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int FILE_FLAGS = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;   // a FIFO is never waited on
constexpr int DIR_FLAGS = O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC;

// Opens name at dirfd; -1 when it cannot, noting a refusal for want of descriptors in t.
int open_noted(int dirfd, const char *name, int flags, trouble_t *t) {
    int fd = openat(dirfd, name, flags);
    if (fd < 0 && fd_short(errno) && !t->no_fd) t->no_fd = name;
    return fd;
}

}  // namespace

gitrules_t *read_rules(int dirfd, const char *name, bool nofollow, trouble_t *t) {
    int fd = open_noted(dirfd, name, FILE_FLAGS | (nofollow ? O_NOFOLLOW : 0), t);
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
        if (regular) t->no_memory = true;
        return nullptr;
    }
    gitrules_t *rules = gitrules_parse(buf, len);
    free(buf);
    if (!rules) t->no_memory = true;
    if (gitrules_count(rules) == 0) {
        gitrules_free(rules);
        return nullptr;
    }
    return rules;
}

namespace {

// The first line of a small regular file at dirfd (a .git file, commondir), "" for none; into buf.
void first_line(int dirfd, const char *name, char *buf, size_t size, trouble_t *t) {
    buf[0] = '\0';
    int fd = open_noted(dirfd, name, FILE_FLAGS, t);
    if (fd < 0) return;
    struct stat sb;
    ssize_t n = fstat(fd, &sb) == 0 && S_ISREG(sb.st_mode) ? read(fd, buf, size - 1) : 0;
    close(fd);
    buf[n > 0 ? n : 0] = '\0';
    buf[strcspn(buf, "\r\n")] = '\0';
}

}  // namespace

// info/exclude of the repository whose top is open at topfd. A .git file names
// the repository; a linked work tree's shares the common one's info.
gitrules_t *read_info(int topfd, bool git_is_file, trouble_t *t) {
    if (!git_is_file) return read_rules(topfd, ".git/info/exclude", false, t);
    char line[4096], common[4096];
    first_line(topfd, ".git", line, sizeof line, t);
    if (strncmp(line, "gitdir: ", 8) != 0) return nullptr;
    int gitfd = openat(topfd, line + 8, DIR_FLAGS);
    if (gitfd < 0 && fd_short(errno) && !t->no_fd) t->no_fd = ".git";
    if (gitfd < 0) return nullptr;
    first_line(gitfd, "commondir", common, sizeof common, t);
    int infofd = common[0] ? openat(gitfd, common, DIR_FLAGS) : dup(gitfd);
    if (infofd < 0 && fd_short(errno) && !t->no_fd) t->no_fd = ".git";
    close(gitfd);
    if (infofd < 0) return nullptr;
    gitrules_t *rules = read_rules(infofd, "info/exclude", false, t);
    close(infofd);
    if (t->no_fd && strcmp(t->no_fd, "info/exclude") == 0) t->no_fd = ".git";
    return rules;
}

