// What the ACL mark of -p costs an entry beside its status, by the ways Linux
// offers to ask: one getxattrat per entry after its fstatat (what dirvex does),
// llistxattr in place of the two calls of a directory, or io_uring batches of a
// directory's entries (IORING_OP_GETXATTR after plain status calls, or
// IORING_OP_STATX and IORING_OP_GETXATTR both). One thread walks the tree first,
// then times only the calls; CPU time is the process's, io_uring's kernel
// workers included. Needs liburing (Debian's liburing-dev):
//   g++ -O2 -std=c++20 bench/acl_calls.cpp -o bench/out/acl_calls -luring
//   taskset -c 2,3 bench/out/acl_calls MODE DIR [BATCH]
// MODE: stat, xattr, listxattr, uring-xattr, uring-both, uring-stat.
#include <liburing.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace {

struct dir_t {
    std::string path;
    std::vector<std::string> names;
};

void collect(const std::string &path, std::vector<dir_t> *dirs) {
    DIR *d = opendir(path.c_str());
    if (!d) return;
    dir_t me{path, {}};
    std::vector<std::string> subs;
    while (dirent *e = readdir(d)) {
        if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
        me.names.push_back(e->d_name);
        if (e->d_type == DT_DIR) subs.push_back(path + "/" + e->d_name);
    }
    closedir(d);
    dirs->push_back(std::move(me));
    for (const std::string &s : subs) collect(s, dirs);
}

constexpr long GETXATTRAT = 464;
struct xattr_args_t {
    uint64_t value;
    uint32_t size, flags;
};
constexpr char ACCESS[] = "system.posix_acl_access", DEFAULT[] = "system.posix_acl_default";
constexpr size_t ACL_BUFFER = 4 + 16 * 8;

long marks = 0, punted_guess = 0, submitted = 0;

bool extended(long n, int err) { return n < 0 ? err == ERANGE : (n - 4) / 8 > 3; }

long xattr_at(int fd, const char *name, const char *xattr) {
    char buf[ACL_BUFFER];
    xattr_args_t a{reinterpret_cast<uintptr_t>(buf), sizeof buf, 0};
    return syscall(GETXATTRAT, fd, name, AT_SYMLINK_NOFOLLOW, xattr, &a, sizeof a);
}

// The status and mark of each entry by plain system calls, as dirvex takes them.
void plain(int fd, const dir_t &d, const std::string &mode) {
    struct stat sb;
    for (const std::string &n : d.names) {
        if (fstatat(fd, n.c_str(), &sb, AT_SYMLINK_NOFOLLOW) != 0 || mode == "stat" || S_ISLNK(sb.st_mode)) continue;
        if (mode == "listxattr" && S_ISDIR(sb.st_mode)) {
            char list[256];
            marks += llistxattr(n.c_str(), list, sizeof list) > 0;   // a name listed would be asked next
            continue;
        }
        long k = xattr_at(fd, n.c_str(), ACCESS);
        bool ext = extended(k, errno);
        if (!ext && S_ISDIR(sb.st_mode)) ext = xattr_at(fd, n.c_str(), DEFAULT) > 4;
        marks += ext;
    }
}

// Waits for count completions; counts those already there when the submission returned.
void reap(io_uring *ring, int count) {
    submitted += count;
    punted_guess += count - static_cast<long>(io_uring_cq_ready(ring));
    for (int k = 0; k < count; k++) {
        io_uring_cqe *c;
        io_uring_wait_cqe(ring, &c);
        marks += c->user_data == 1 && extended(c->res, -c->res);
        io_uring_cqe_seen(ring, c);
    }
}

// The same through io_uring, batch entries a submission; getxattr takes a path
// from the working directory, so the walk stands in each directory.
void uring(io_uring *ring, int fd, const dir_t &d, const std::string &mode, int batch) {
    std::vector<struct statx> stx(batch);
    std::vector<char> bufs(batch * ACL_BUFFER);
    for (size_t i0 = 0; i0 < d.names.size(); i0 += batch) {
        size_t i1 = std::min(d.names.size(), i0 + batch);
        int q = 0;
        for (size_t i = i0; i < i1; i++) {
            const char *n = d.names[i].c_str();
            char *buf = &bufs[(i - i0) * ACL_BUFFER];
            if (mode == "uring-xattr") {
                struct stat sb;
                if (fstatat(fd, n, &sb, AT_SYMLINK_NOFOLLOW) != 0 || S_ISLNK(sb.st_mode)) continue;
            } else {
                io_uring_sqe *s = io_uring_get_sqe(ring);
                io_uring_prep_statx(s, fd, n, AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &stx[i - i0]);
                s->user_data = 0, q++;
                if (mode == "uring-stat") continue;
            }
            io_uring_sqe *s = io_uring_get_sqe(ring);
            io_uring_prep_getxattr(s, ACCESS, buf, n, ACL_BUFFER);
            s->user_data = 1, q++;
        }
        if (q == 0) continue;
        io_uring_submit(ring);
        reap(ring, q);
    }
}

double seconds(timeval t) { return t.tv_sec + t.tv_usec / 1e6; }

}  // namespace

int main(int argc, char **argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: %s MODE DIR [BATCH]\n", argv[0]);
        return 2;
    }
    std::string mode = argv[1];
    int batch = argc > 3 ? atoi(argv[3]) : 64;
    std::vector<dir_t> dirs;
    collect(argv[2], &dirs);
    long entries = 0;
    for (const dir_t &d : dirs) entries += static_cast<long>(d.names.size());
    io_uring ring;
    bool with_ring = mode.rfind("uring", 0) == 0;
    if (with_ring && io_uring_queue_init(2 * batch, &ring, 0) < 0) {
        perror("io_uring_queue_init");
        return 1;
    }
    rusage r0, r1;
    getrusage(RUSAGE_SELF, &r0);
    auto t0 = std::chrono::steady_clock::now();
    for (const dir_t &d : dirs) {
        int fd = open(d.path.c_str(), O_RDONLY | O_DIRECTORY);
        if (fd < 0) continue;
        if (fchdir(fd) != 0) return 1;
        with_ring ? uring(&ring, fd, d, mode, batch) : plain(fd, d, mode);
        close(fd);
    }
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    getrusage(RUSAGE_SELF, &r1);
    int threads = -2;   // . and ..
    if (DIR *t = opendir("/proc/self/task")) {
        while (readdir(t)) threads++;
        closedir(t);
    }
    double user = seconds(r1.ru_utime) - seconds(r0.ru_utime), sys = seconds(r1.ru_stime) - seconds(r0.ru_stime);
    printf("%-12s entries %ld wall %.3f s user %.3f s sys %.3f s cpu/entry %.2f us marks %ld "
           "not complete at submit return %ld/%ld threads %d\n",
           mode.c_str(), entries, wall, user, sys, (user + sys) * 1e6 / entries, marks, punted_guess, submitted,
           threads);
}
