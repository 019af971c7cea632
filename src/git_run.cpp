// Finding and waiting for git. See git_run.h.
//
// git opens the files it reads with blocking opens, so a FIFO among them would
// hold it for ever: while it runs, its threads are looked at in /proc, and a git
// waiting for a FIFO's other end is ended. Any thread may call; nothing is shared.
#include "git_run.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int POLL_MS = 200;    // how often a running git is looked at
constexpr int FIFO_LOOKS = 2;   // looks in a row that find it waiting on a FIFO before it is ended

// Whether any thread of process pid sleeps in the kernel's wait for a FIFO's other end.
bool waits_on_fifo(pid_t pid) {
    std::string dir = "/proc/" + std::to_string(pid) + "/task";
    DIR *d = opendir(dir.c_str());
    if (!d) return false;
    bool waiting = false;
    while (dirent *e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        int fd = open((dir + "/" + e->d_name + "/wchan").c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        char buf[64] = {};
        ssize_t n = read(fd, buf, sizeof buf - 1);
        close(fd);
        if (n > 0 && strcmp(buf, "wait_for_partner") == 0) waiting = true;
    }
    closedir(d);
    return waiting;
}

}  // namespace

std::string git_program() {
    const char *path = getenv("PATH");
    std::string dirs = path ? path : "";
    for (size_t at = 0; at < dirs.size();) {
        size_t end = dirs.find(':', at);
        if (end == std::string::npos) end = dirs.size();
        std::string exe = dirs.substr(at, end - at) + "/git";
        struct stat sb;
        if (exe[0] == '/' && stat(exe.c_str(), &sb) == 0 && S_ISREG(sb.st_mode) && access(exe.c_str(), X_OK) == 0)
            return exe;
        at = end + 1;
    }
    return "";
}

bool git_collect(pid_t pid, int out_fd, int err_fd, std::string *out, std::string *err) {
    pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
    std::string *into[2] = {out, err};
    int open_pipes = err_fd >= 0 ? 2 : 1, looks = 0;
    bool ended = false;
    char buf[65536];
    while (open_pipes > 0) {
        int n = poll(fds, 2, POLL_MS);
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) {
            looks = waits_on_fifo(pid) ? looks + 1 : 0;
            if (looks >= FIFO_LOOKS && !ended) {
                kill(pid, SIGKILL);
                ended = true;
            }
            continue;
        }
        for (int i = 0; i < 2; i++) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            ssize_t got = read(fds[i].fd, buf, sizeof buf);
            if (got > 0) {
                into[i]->append(buf, size_t(got));
            } else if (got == 0 || errno != EINTR) {
                fds[i].fd = -1;
                open_pipes--;
            }
        }
    }
    return ended;
}
