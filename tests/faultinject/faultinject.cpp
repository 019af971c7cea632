// Fault injection for the end-to-end tests: a library preloaded into dirvex
// (LD_PRELOAD) that makes chosen file-system calls and allocations fail, for
// faults that a real tree cannot produce on demand. Each fault is switched on
// by an environment variable and is off when that variable is unset:
//
//   FAULT_LSTAT_NAME=name       fstatat and lstat of a path whose last component
//                               is name fail with ENOENT (the entry "vanished"), and
//                               a directory read gives its type as DT_UNKNOWN, so that
//                               its status is asked for whatever the options
//   FAULT_TYPE_UNKNOWN=1        every directory read gives DT_UNKNOWN as the type, as
//                               some file systems do
//   FAULT_COUNT_OPENDIR=file    at exit, the number of directories opened is written to file
//   FAULT_COUNT_STATUS=file     at exit, the number of fstatat and lstat calls of the
//                               run is written to file, but those of "." (a directory's
//                               own status, which its opener takes in place of fstat)
//   FAULT_OPENDIR=suffix        open(O_DIRECTORY) of a path ending in suffix fails with EACCES
//   FAULT_OPENDIR_ERRNO=name    ... with that errno instead (EACCES, EIO or ENOMEM)
//   FAULT_READDIR=name          readdir and getdents64 fail with EIO where they would
//                               return the entry name, again each time they get there
//                               (the entries returned before stay returned)
//   FAULT_READDIR_ERRNO=name    ... with that errno instead (EACCES, EIO or ENOMEM)
//   FAULT_READLINK=name         readlink and readlinkat of a path whose last
//                               component is name fail with EINVAL
//   FAULT_MALLOC_AFTER=N        the allocations made by dirvex's own code after
//                               its first N return null
//   FAULT_MALLOC_AFTER_OPENDIR=N  the allocations made by dirvex's own code once
//                               N directories have been opened return null
//   FAULT_STRDUP_AFTER=N        the calls of strdup after the first N return null
//   FAULT_WORKER_MALLOC_AFTER=N the allocations made by dirvex's own code on any
//                               thread but the main one, after their first N, return null
//   FAULT_THREADS_AFTER=N       pthread_create after the first N calls fails with EAGAIN
//   FAULT_MALLOC_NTH=N          the N-th allocation made by dirvex's own code on the
//                               main thread returns null, and only that one
//   FAULT_WORKER_MALLOC_NTH=N   the same for the allocations on the other threads
//   FAULT_REALLOC_ONLY=1        the two above count realloc calls only
//   FAULT_PAUSE_PATH=path       the FAULT_PAUSE_NTH-th (default 1) lstat or fstatat of
//                               exactly path creates the file FAULT_PAUSE_FILE and
//                               waits until it is removed (at most 20 s): the test
//                               changes the tree while dirvex stands still there
//   FAULT_DELAY_US=N            every open(O_DIRECTORY), fstatat and lstat waits N
//                               microseconds first, as on a network file system
//   FAULT_DELAY_CACHED=1        with FAULT_DELAY_US, as where the directory read brings
//                               the names and their attributes: getdents64 waits too,
//                               twice as long (on a loaded machine an open's wait may
//                               stretch to twice a read's), fstatat and lstat answer at once
//   FAULT_COUNT_THREADS=file    at exit, the number of threads created is written to file
//   FAULT_RUN_BEFORE_OPENDIR=N:suffix:command
//                               a directory at a path ending in suffix is opened on the
//                               main thread only (a worker's open(O_DIRECTORY) of it fails
//                               with EACCES, which leaves it to the main thread), and
//                               command runs (sh -c, without LD_PRELOAD) just before the
//                               main thread's N-th open of it: the tree changes at a
//                               chosen moment of the walk, whatever the thread count
//
// Allocations include realloc (a grown array).
//
// "dirvex's own code" is the main executable: what the C library allocates for
// itself (directory streams, stdio buffers, strdup) is left alone. The real
// functions are found with dlsym(RTLD_NEXT), so a sanitizer runtime loaded after
// this library keeps its own allocator.
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/stat.h>
#include <time.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using malloc_fn = void *(*)(size_t);
using calloc_fn = void *(*)(size_t, size_t);
using memalign_fn = int (*)(void **, size_t, size_t);
using free_fn = void (*)(void *);
using realloc_fn = void *(*)(void *, size_t);

malloc_fn real_malloc;             // the allocator behind this library
calloc_fn real_calloc;
memalign_fn real_posix_memalign;
free_fn real_free;
realloc_fn real_realloc;
bool resolving;                    // dlsym is running: serve allocations from boot_arena

alignas(64) char boot_arena[64 * 1024];   // allocations made while dlsym runs; never freed
size_t boot_used;

const char *lstat_name;            // FAULT_LSTAT_NAME, null when unset
const char *opendir_suffix;        // FAULT_OPENDIR
int opendir_errno = EACCES;        // FAULT_OPENDIR_ERRNO
const char *readdir_name;          // FAULT_READDIR
int readdir_errno = EIO;           // FAULT_READDIR_ERRNO
const char *readlink_name;         // FAULT_READLINK
bool type_unknown;                 // FAULT_TYPE_UNKNOWN
const char *count_file;            // FAULT_COUNT_STATUS
const char *opendir_count_file;    // FAULT_COUNT_OPENDIR
std::atomic<long> status_calls;    // fstatat and lstat calls so far
long malloc_after = -1;            // FAULT_MALLOC_AFTER, -1 when unset
long malloc_after_opendir = -1;    // FAULT_MALLOC_AFTER_OPENDIR, -1 when unset
long strdup_after = -1;            // FAULT_STRDUP_AFTER, -1 when unset
long worker_malloc_after = -1;     // FAULT_WORKER_MALLOC_AFTER, -1 when unset
long threads_after = -1;           // FAULT_THREADS_AFTER, -1 when unset
long malloc_nth = -1;              // FAULT_MALLOC_NTH, -1 when unset
long worker_malloc_nth = -1;       // FAULT_WORKER_MALLOC_NTH, -1 when unset
bool realloc_only;                 // FAULT_REALLOC_ONLY
const char *pause_path;            // FAULT_PAUSE_PATH
const char *pause_file;            // FAULT_PAUSE_FILE
long pause_nth = 1;                // FAULT_PAUSE_NTH
std::atomic<long> pause_count;     // status calls of pause_path so far
std::atomic<long> main_counted;    // allocations counted for FAULT_MALLOC_NTH
std::atomic<long> worker_counted;  // for FAULT_WORKER_MALLOC_NTH
std::atomic<long> strdup_count;    // calls of strdup so far
std::atomic<long> thread_count;    // calls of pthread_create so far
std::atomic<long> threads_made;    // threads created so far
const char *threads_file;          // FAULT_COUNT_THREADS
long delay_us = -1;                // FAULT_DELAY_US, -1 when unset
bool delay_cached;                  // FAULT_DELAY_CACHED
pid_t main_tid;                    // the main thread, when worker allocations or opens are to fail
long run_at = -1;                  // FAULT_RUN_BEFORE_OPENDIR: the main thread's open that runs the command
const char *run_suffix;            // its suffix, null when unset
const char *run_command;           // its command
std::atomic<long> run_opens;       // the main thread's opens of that directory so far

std::atomic<long> program_allocs;  // allocations made by the main executable so far
std::atomic<long> worker_allocs;   // of them, those made on other threads than the main one
std::atomic<long> opendir_count;   // directories opened so far
uintptr_t exe_low, exe_high;       // address range of the main executable's segments

void *boot_alloc(size_t size) {
    size = (size + 63) & ~static_cast<size_t>(63);
    if (size > sizeof boot_arena - boot_used) return nullptr;
    void *p = boot_arena + boot_used;
    boot_used += size;
    return p;
}

bool in_boot_arena(const void *p) {
    return p >= static_cast<const void *>(boot_arena) && p < static_cast<const void *>(boot_arena + sizeof boot_arena);
}

void resolve_allocator() {
    if (real_malloc || resolving) return;
    resolving = true;
    real_free = reinterpret_cast<free_fn>(dlsym(RTLD_NEXT, "free"));
    real_calloc = reinterpret_cast<calloc_fn>(dlsym(RTLD_NEXT, "calloc"));
    real_posix_memalign = reinterpret_cast<memalign_fn>(dlsym(RTLD_NEXT, "posix_memalign"));
    real_realloc = reinterpret_cast<realloc_fn>(dlsym(RTLD_NEXT, "realloc"));
    malloc_fn m = reinterpret_cast<malloc_fn>(dlsym(RTLD_NEXT, "malloc"));
    resolving = false;
    real_malloc = m;
}

template <typename F> F next_function(F &cache, const char *name) {
    if (!cache) cache = reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
    return cache;
}

int (*real_open_for_pause)(const char *, int, ...);

// The first object that dl_iterate_phdr reports is the main executable.
int find_executable(struct dl_phdr_info *info, size_t, void *) {
    exe_low = UINTPTR_MAX;
    for (int i = 0; i < info->dlpi_phnum; i++) {
        const ElfW(Phdr) &ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD) continue;
        uintptr_t start = info->dlpi_addr + ph.p_vaddr;
        if (start < exe_low) exe_low = start;
        if (start + ph.p_memsz > exe_high) exe_high = start + ph.p_memsz;
    }
    return 1;
}

long env_number(const char *name) {
    const char *v = getenv(name);
    return v && *v ? strtol(v, nullptr, 10) : -1;
}

const char *env_text(const char *name) {
    const char *v = getenv(name);
    return v && *v ? v : nullptr;
}

// Splits "N:suffix:command" into its three parts; leaves the hook off when it is malformed.
void configure_run(const char *words) {
    static char copy[4096];
    if (!words || strlen(words) >= sizeof copy) return;
    strcpy(copy, words);
    char *suffix = strchr(copy, ':');
    char *command = suffix ? strchr(suffix + 1, ':') : nullptr;
    if (!command) return;
    *suffix++ = '\0';
    *command++ = '\0';
    run_at = strtol(copy, nullptr, 10);
    run_suffix = suffix;
    run_command = command;
}

// The errno that the variable name names, or fallback when it is unset; an unknown name ends the run.
int env_errno(const char *name, int fallback) {
    static const struct {
        const char *name;
        int value;
    } known[] = {{"EACCES", EACCES}, {"EIO", EIO}, {"ENOMEM", ENOMEM}};
    const char *v = env_text(name);
    if (!v) return fallback;
    for (const auto &k : known)
        if (strcmp(v, k.name) == 0) return k.value;
    fprintf(stderr, "faultinject: %s=%s is no errno it knows\n", name, v);
    _exit(125);
}

__attribute__((constructor)) void configure() {
    lstat_name = env_text("FAULT_LSTAT_NAME");
    opendir_suffix = env_text("FAULT_OPENDIR");
    opendir_errno = env_errno("FAULT_OPENDIR_ERRNO", EACCES);
    readdir_name = env_text("FAULT_READDIR");
    readdir_errno = env_errno("FAULT_READDIR_ERRNO", EIO);
    readlink_name = env_text("FAULT_READLINK");
    type_unknown = env_text("FAULT_TYPE_UNKNOWN") != nullptr;
    count_file = env_text("FAULT_COUNT_STATUS");
    opendir_count_file = env_text("FAULT_COUNT_OPENDIR");
    malloc_after = env_number("FAULT_MALLOC_AFTER");
    malloc_after_opendir = env_number("FAULT_MALLOC_AFTER_OPENDIR");
    strdup_after = env_number("FAULT_STRDUP_AFTER");
    worker_malloc_after = env_number("FAULT_WORKER_MALLOC_AFTER");
    threads_after = env_number("FAULT_THREADS_AFTER");
    malloc_nth = env_number("FAULT_MALLOC_NTH");
    worker_malloc_nth = env_number("FAULT_WORKER_MALLOC_NTH");
    realloc_only = env_text("FAULT_REALLOC_ONLY") != nullptr;
    pause_path = env_text("FAULT_PAUSE_PATH");
    pause_file = env_text("FAULT_PAUSE_FILE");
    if (env_number("FAULT_PAUSE_NTH") > 0) pause_nth = env_number("FAULT_PAUSE_NTH");
    configure_run(env_text("FAULT_RUN_BEFORE_OPENDIR"));
    threads_file = env_text("FAULT_COUNT_THREADS");
    delay_us = env_number("FAULT_DELAY_US");
    delay_cached = env_number("FAULT_DELAY_CACHED") > 0;
    main_tid = gettid();
    if (malloc_after >= 0 || malloc_after_opendir >= 0 || worker_malloc_after >= 0 || malloc_nth >= 0 ||
        worker_malloc_nth >= 0)
        dl_iterate_phdr(find_executable, nullptr);
}

__attribute__((destructor)) void write_count() {
    if (count_file) {
        if (FILE *f = fopen(count_file, "w")) {
            fprintf(f, "%ld\n", status_calls.load());
            fclose(f);
        }
    }
    if (threads_file) {
        if (FILE *f = fopen(threads_file, "w")) {
            fprintf(f, "%ld\n", threads_made.load());
            fclose(f);
        }
    }
    if (opendir_count_file) {
        if (FILE *f = fopen(opendir_count_file, "w")) {
            fprintf(f, "%ld\n", opendir_count.load());
            fclose(f);
        }
    }
}

bool last_component_is(const char *path, const char *name) {
    if (!name || !path) return false;
    const char *slash = strrchr(path, '/');
    return strcmp(slash ? slash + 1 : path, name) == 0;
}

bool ends_with(const char *text, const char *suffix) {
    if (!suffix || !text) return false;
    size_t n = strlen(text), k = strlen(suffix);
    return n >= k && memcmp(text + n - k, suffix, k) == 0;
}

// True when the allocation called from address caller is the one N-th one to refuse.
bool nth_fails(bool is_realloc) {
    if (realloc_only && !is_realloc) return false;
    bool on_main = gettid() == main_tid;
    if (on_main) return malloc_nth >= 0 && ++main_counted == malloc_nth;
    return worker_malloc_nth >= 0 && ++worker_counted == worker_malloc_nth;
}

// True when an allocation called from address caller must fail.
bool allocation_fails(const void *caller, bool is_realloc = false) {
    uintptr_t a = reinterpret_cast<uintptr_t>(caller);
    if (malloc_after < 0 && malloc_after_opendir < 0 && worker_malloc_after < 0 && malloc_nth < 0 &&
        worker_malloc_nth < 0)
        return false;
    if (a < exe_low || a >= exe_high) return false;
    if (nth_fails(is_realloc)) return true;
    long n = ++program_allocs;
    if (malloc_after >= 0 && n > malloc_after) return true;
    if (worker_malloc_after >= 0 && gettid() != main_tid && ++worker_allocs > worker_malloc_after) return true;
    return malloc_after_opendir >= 0 && opendir_count >= malloc_after_opendir;
}


// Stands still at the chosen status call until the test has changed the tree.
void maybe_pause(const char *path) {
    if (!pause_path || !pause_file || !path || strcmp(path, pause_path) != 0 || ++pause_count != pause_nth) return;
    int fd = next_function(real_open_for_pause, "open")(pause_file, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) close(fd);
    struct timespec tick = {0, 2 * 1000 * 1000};
    for (int i = 0; i < 10000 && access(pause_file, F_OK) == 0; i++) nanosleep(&tick, nullptr);
}

// Whether the directory at path (relative to dirfd) is the one a suffix names: the
// path as given, or, relative to a descriptor or to a thread's own working
// directory, the full path it stands for, ends with the suffix.
bool dir_path_ends_with(int dirfd, const char *path, const char *suffix) {
    bool hit = ends_with(path, suffix);
    if (!hit && path[0] != '/') {
        char link[64], base[4096], process[4096];
        snprintf(link, sizeof link, dirfd == AT_FDCWD ? "/proc/thread-self/cwd" : "/proc/self/fd/%d", dirfd);
        ssize_t n = readlink(link, base, sizeof base - 1);
        ssize_t m = dirfd == AT_FDCWD ? readlink("/proc/self/cwd", process, sizeof process - 1) : -1;
        bool moved = n >= 0 && (dirfd != AT_FDCWD || m != n || memcmp(base, process, n) != 0);
        if (moved) {
            char full[8192];
            snprintf(full, sizeof full, "%.*s/%s", static_cast<int>(n), base, path);
            hit = ends_with(full, suffix);
        }
    }
    return hit;
}

// Runs the command of FAULT_RUN_BEFORE_OPENDIR with /bin/sh, in an environment without
// LD_PRELOAD (so the command's own opens are not counted), and waits for it.
void run_command_now() {
    static char *envp[1024];
    int n = 0;
    for (char **e = environ; *e && n < 1023; e++)
        if (strncmp(*e, "LD_PRELOAD=", 11) != 0) envp[n++] = *e;
    envp[n] = nullptr;
    char sh[] = "/bin/sh", flag[] = "-c";
    char *argv[] = {sh, flag, const_cast<char *>(run_command), nullptr};
    pid_t pid;
    if (posix_spawn(&pid, sh, nullptr, nullptr, argv, envp) != 0) return;
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
}

// Whether opening the directory at path (relative to dirfd) is to fail; on the
// main thread, runs the command of FAULT_RUN_BEFORE_OPENDIR when its turn has come.
// The round trip of FAULT_DELAY_US, when set.
void delay() {
    if (delay_us <= 0) return;
    struct timespec t = {delay_us / 1000000, (delay_us % 1000000) * 1000};
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

bool opendir_fails(int dirfd, const char *path) {
    if (opendir_suffix && dir_path_ends_with(dirfd, path, opendir_suffix)) {
        errno = opendir_errno;
        return true;
    }
    bool hit = false;
    if (run_suffix && dir_path_ends_with(dirfd, path, run_suffix)) {
        if (gettid() != main_tid) hit = true;
        else if (++run_opens == run_at) run_command_now();
    }
    if (hit) errno = EACCES;
    return hit;
}

// An open that may be of a directory: refused when the fault list says so, counted when it succeeds.
template <typename Open> int counted_open(int dirfd, const char *path, int flags, Open real_open) {
    bool dir = (flags & O_DIRECTORY) != 0;
    if (dir) delay();
    if (dir && opendir_fails(dirfd, path)) return -1;
    int fd = real_open();
    if (dir && fd >= 0) opendir_count++;
    return fd;
}

}  // namespace

extern "C" {

void *malloc(size_t size) noexcept {
    resolve_allocator();
    if (!real_malloc) return boot_alloc(size);
    if (allocation_fails(__builtin_return_address(0))) return nullptr;
    return real_malloc(size);
}

void *calloc(size_t num, size_t size) noexcept {
    resolve_allocator();
    if (!real_calloc) {
        if (size && num > SIZE_MAX / size) return nullptr;
        return boot_alloc(num * size);   // static storage: already zero
    }
    if (allocation_fails(__builtin_return_address(0))) return nullptr;
    return real_calloc(num, size);
}

int posix_memalign(void **memptr, size_t alignment, size_t size) noexcept {
    resolve_allocator();
    if (!real_posix_memalign) return ENOMEM;
    if (allocation_fails(__builtin_return_address(0))) return ENOMEM;
    return real_posix_memalign(memptr, alignment, size);
}

char *strdup(const char *s) noexcept {
    static char *(*real)(const char *);
    if (strdup_after >= 0 && ++strdup_count > strdup_after) {
        errno = ENOMEM;
        return nullptr;
    }
    return next_function(real, "strdup")(s);
}

int pthread_create(pthread_t *thread, const pthread_attr_t *attr, void *(*start)(void *), void *arg) noexcept {
    static int (*real)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *);
    if (threads_after >= 0 && ++thread_count > threads_after) return EAGAIN;
    int made = next_function(real, "pthread_create")(thread, attr, start, arg);
    if (made == 0) threads_made++;
    return made;
}

void *realloc(void *p, size_t size) noexcept {
    resolve_allocator();
    // A block of the boot arena moves out of it; its size is not kept, so
    // everything up to the arena's end that fits is copied.
    if (!real_realloc || in_boot_arena(p)) {
        void *q = real_realloc ? real_malloc(size) : boot_alloc(size);
        if (q && p) {
            size_t room = static_cast<size_t>(boot_arena + sizeof boot_arena - static_cast<char *>(p));
            memcpy(q, p, size < room ? size : room);
        }
        return q;
    }
    if (allocation_fails(__builtin_return_address(0), true)) return nullptr;
    return real_realloc(p, size);
}

void free(void *p) noexcept {
    if (!p || in_boot_arena(p)) return;
    resolve_allocator();
    if (real_free) real_free(p);
}

int fstatat(int dirfd, const char *path, struct stat *sb, int flags) noexcept {
    static int (*real)(int, const char *, struct stat *, int);
    if (strcmp(path, ".") != 0) status_calls++;
    if (!delay_cached) delay();
    maybe_pause(path);
    if (last_component_is(path, lstat_name)) {
        errno = ENOENT;
        return -1;
    }
    return next_function(real, "fstatat")(dirfd, path, sb, flags);
}

int lstat(const char *path, struct stat *sb) noexcept {
    static int (*real)(const char *, struct stat *);
    status_calls++;
    if (!delay_cached) delay();
    maybe_pause(path);
    if (last_component_is(path, lstat_name)) {
        errno = ENOENT;
        return -1;
    }
    return next_function(real, "lstat")(path, sb);
}

// dirvex opens each directory with open(O_DIRECTORY), or openat(O_DIRECTORY)
// relative to a directory a worker holds, before it reads it with getdents64. A worker may also
// stand in a directory of its own: then a relative path is taken from there.
int open(const char *path, int flags, ...) {
    static int (*real)(const char *, int, ...);
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list ap;
        va_start(ap, flags);
        mode = va_arg(ap, mode_t);
        va_end(ap);
    }
    return counted_open(AT_FDCWD, path, flags, [&] { return next_function(real, "open")(path, flags, mode); });
}

int openat(int dirfd, const char *path, int flags, ...) {
    static int (*real)(int, const char *, int, ...);
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list ap;
        va_start(ap, flags);
        mode = va_arg(ap, mode_t);
        va_end(ap);
    }
    return counted_open(dirfd, path, flags, [&] { return next_function(real, "openat")(dirfd, path, flags, mode); });
}

// The read that would return the entry named in FAULT_READDIR fails, and keeps
// failing: the stream is put back before it, as a failed read leaves it, so whoever
// reads the directory on (another thread given it) meets the same failure.
struct dirent *readdir(DIR *dir) {
    static struct dirent *(*real)(DIR *);
    long before = readdir_name ? telldir(dir) : -1;
    struct dirent *ent = next_function(real, "readdir")(dir);
    if (ent && readdir_name && strcmp(ent->d_name, readdir_name) == 0) {
        seekdir(dir, before);
        errno = readdir_errno;
        return nullptr;
    }
    return ent;
}

// A record of getdents64 as the kernel lays it out.
struct kernel_dirent_t {
    ino64_t d_ino;
    off64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[];
};

// The same faults as readdir's for a read straight from the descriptor: the batch
// ends before the entry named in FAULT_READDIR, with the offset put back there, and
// a batch that would begin with it fails. Types are hidden as the knobs say.
ssize_t getdents64(int fd, void *buf, size_t size) noexcept {
    static ssize_t (*real)(int, void *, size_t);
    off_t before = readdir_name ? lseek(fd, 0, SEEK_CUR) : -1;
    if (delay_cached) delay(), delay();
    ssize_t n = next_function(real, "getdents64")(fd, buf, size);
    char *base = static_cast<char *>(buf);
    for (ssize_t pos = 0; pos < n;) {
        auto *k = reinterpret_cast<kernel_dirent_t *>(base + pos);
        if (readdir_name && strcmp(k->d_name, readdir_name) == 0) {
            lseek(fd, before, SEEK_SET);   // before the entry: where the last one returned ends
            if (pos > 0) return pos;
            errno = readdir_errno;
            return -1;
        }
        if (type_unknown || (lstat_name && strcmp(k->d_name, lstat_name) == 0)) k->d_type = DT_UNKNOWN;
        pos += k->d_reclen;
        before = k->d_off;
    }
    return n;
}

ssize_t readlink(const char *path, char *buf, size_t size) noexcept {
    static ssize_t (*real)(const char *, char *, size_t);
    if (last_component_is(path, readlink_name)) {
        errno = EINVAL;
        return -1;
    }
    return next_function(real, "readlink")(path, buf, size);
}

ssize_t readlinkat(int dirfd, const char *path, char *buf, size_t size) noexcept {
    static ssize_t (*real)(int, const char *, char *, size_t);
    if (last_component_is(path, readlink_name)) {
        errno = EINVAL;
        return -1;
    }
    return next_function(real, "readlinkat")(dirfd, path, buf, size);
}

}  // extern "C"
