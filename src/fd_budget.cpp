// The descriptor budget. See fd_budget.h.
//
// Ownership: one count under one lock. Any thread may take and give; only the
// main thread sets the budget up, before it starts the threads that draw.
#include "fd_budget.h"

#include <cerrno>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <sys/resource.h>

namespace {

constexpr int MAX_BUDGET = 1 << 20;   // beyond this, a limit is as good as none
constexpr int SCAN_FDS = 1024;        // descriptors looked at for being open now

std::mutex lock;
std::condition_variable given;
int size, left;                       // under lock

// Descriptors open now among the first SCAN_FDS: what the budget cannot have.
int open_now() {
    int n = 0;
    for (int fd = 0; fd < SCAN_FDS; fd++)
        if (fcntl(fd, F_GETFD) != -1) n++;
    return n;
}

}  // namespace

void fd_budget_setup() {
    struct rlimit rl;
    long room = MAX_BUDGET;
    if (getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY && rl.rlim_cur < static_cast<rlim_t>(MAX_BUDGET))
        room = static_cast<long>(rl.rlim_cur) - open_now() - PRINTER_FDS;
    std::lock_guard<std::mutex> g(lock);
    size = left = room < 0 ? 0 : static_cast<int>(room);
}

int fd_budget_size() {
    std::lock_guard<std::mutex> g(lock);
    return size;
}

bool fd_try_take(int n) {
    std::lock_guard<std::mutex> g(lock);
    if (left < n) return false;
    left -= n;
    return true;
}

bool fd_take(int n) {
    std::unique_lock<std::mutex> g(lock);
    if (n > size) return false;
    given.wait(g, [n] { return left >= n; });
    left -= n;
    return true;
}

void fd_give(int n) {
    {
        std::lock_guard<std::mutex> g(lock);
        left += n;
    }
    given.notify_all();
}

bool fd_short(int err) { return err == EMFILE || err == ENFILE; }
