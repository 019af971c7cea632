// Fault injection for the end-to-end tests: a library preloaded into dirvex
// (LD_PRELOAD) that makes chosen file-system calls and allocations fail, for
// faults that a real tree cannot produce on demand. Each fault is switched on
// by an environment variable and is off when that variable is unset:
//
//   FAULT_LSTAT_NAME=name       fstatat and lstat of a path whose last component
//                               is name fail with ENOENT (the entry "vanished")
//   FAULT_OPENDIR=suffix        open(O_DIRECTORY) of a path ending in suffix fails with EACCES
//   FAULT_OPENDIR_ERRNO=name    ... with that errno instead (EACCES, EIO or ENOMEM)
//   FAULT_READDIR=name          readdir fails with EIO where it would return the entry name
//                               (the entries it returned before stay returned)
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
#include <sys/stat.h>
#include <unistd.h>

namespace {

using malloc_fn = void *(*)(size_t);
using calloc_fn = void *(*)(size_t, size_t);
using memalign_fn = int (*)(void **, size_t, size_t);
using free_fn = void (*)(void *);

malloc_fn real_malloc;             // the allocator behind this library
calloc_fn real_calloc;
memalign_fn real_posix_memalign;
free_fn real_free;
bool resolving;                    // dlsym is running: serve allocations from boot_arena

alignas(64) char boot_arena[64 * 1024];   // allocations made while dlsym runs; never freed
size_t boot_used;

const char *lstat_name;            // FAULT_LSTAT_NAME, null when unset
const char *opendir_suffix;        // FAULT_OPENDIR
int opendir_errno = EACCES;        // FAULT_OPENDIR_ERRNO
const char *readdir_name;          // FAULT_READDIR
int readdir_errno = EIO;           // FAULT_READDIR_ERRNO
const char *readlink_name;         // FAULT_READLINK
long malloc_after = -1;            // FAULT_MALLOC_AFTER, -1 when unset
long malloc_after_opendir = -1;    // FAULT_MALLOC_AFTER_OPENDIR, -1 when unset
long strdup_after = -1;            // FAULT_STRDUP_AFTER, -1 when unset
long worker_malloc_after = -1;     // FAULT_WORKER_MALLOC_AFTER, -1 when unset
long threads_after = -1;           // FAULT_THREADS_AFTER, -1 when unset
std::atomic<long> strdup_count;    // calls of strdup so far
std::atomic<long> thread_count;    // calls of pthread_create so far
pid_t main_tid;                    // the main thread, when worker allocations are to fail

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
    malloc_fn m = reinterpret_cast<malloc_fn>(dlsym(RTLD_NEXT, "malloc"));
    resolving = false;
    real_malloc = m;
}

template <typename F> F next_function(F &cache, const char *name) {
    if (!cache) cache = reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
    return cache;
}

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
    malloc_after = env_number("FAULT_MALLOC_AFTER");
    malloc_after_opendir = env_number("FAULT_MALLOC_AFTER_OPENDIR");
    strdup_after = env_number("FAULT_STRDUP_AFTER");
    worker_malloc_after = env_number("FAULT_WORKER_MALLOC_AFTER");
    threads_after = env_number("FAULT_THREADS_AFTER");
    if (worker_malloc_after >= 0) main_tid = gettid();
    if (malloc_after >= 0 || malloc_after_opendir >= 0 || worker_malloc_after >= 0)
        dl_iterate_phdr(find_executable, nullptr);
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

// True when an allocation called from address caller must fail.
bool allocation_fails(const void *caller) {
    uintptr_t a = reinterpret_cast<uintptr_t>(caller);
    if (malloc_after < 0 && malloc_after_opendir < 0 && worker_malloc_after < 0) return false;
    if (a < exe_low || a >= exe_high) return false;
    long n = ++program_allocs;
    if (malloc_after >= 0 && n > malloc_after) return true;
    if (worker_malloc_after >= 0 && gettid() != main_tid && ++worker_allocs > worker_malloc_after) return true;
    return malloc_after_opendir >= 0 && opendir_count >= malloc_after_opendir;
}


// Whether opening the directory at path (relative to dirfd) is to fail: the
// path as given, or, relative to a descriptor or to a thread's own working
// directory, the full path it stands for, ends with the suffix.
bool opendir_fails(int dirfd, const char *path) {
    if (!opendir_suffix) return false;
    bool hit = ends_with(path, opendir_suffix);
    if (!hit && path[0] != '/') {
        char link[64], base[4096], process[4096];
        snprintf(link, sizeof link, dirfd == AT_FDCWD ? "/proc/thread-self/cwd" : "/proc/self/fd/%d", dirfd);
        ssize_t n = readlink(link, base, sizeof base - 1);
        ssize_t m = dirfd == AT_FDCWD ? readlink("/proc/self/cwd", process, sizeof process - 1) : -1;
        bool moved = n >= 0 && (dirfd != AT_FDCWD || m != n || memcmp(base, process, n) != 0);
        if (moved) {
            char full[8192];
            snprintf(full, sizeof full, "%.*s/%s", static_cast<int>(n), base, path);
            hit = ends_with(full, opendir_suffix);
        }
    }
    if (hit) errno = opendir_errno;
    return hit;
}

// An open that may be of a directory: refused when the fault list says so, counted when it succeeds.
template <typename Open> int counted_open(int dirfd, const char *path, int flags, Open real_open) {
    bool dir = (flags & O_DIRECTORY) != 0;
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
    return next_function(real, "pthread_create")(thread, attr, start, arg);
}

void free(void *p) noexcept {
    if (!p || in_boot_arena(p)) return;
    resolve_allocator();
    if (real_free) real_free(p);
}

int fstatat(int dirfd, const char *path, struct stat *sb, int flags) noexcept {
    static int (*real)(int, const char *, struct stat *, int);
    if (last_component_is(path, lstat_name)) {
        errno = ENOENT;
        return -1;
    }
    return next_function(real, "fstatat")(dirfd, path, sb, flags);
}

int lstat(const char *path, struct stat *sb) noexcept {
    static int (*real)(const char *, struct stat *);
    if (last_component_is(path, lstat_name)) {
        errno = ENOENT;
        return -1;
    }
    return next_function(real, "lstat")(path, sb);
}

// dirvex opens each directory with open(O_DIRECTORY), or openat(O_DIRECTORY)
// relative to a directory a worker holds, before fdopendir. A worker may also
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

// The entry named in FAULT_READDIR is read, then reported as a failure of the read.
struct dirent *readdir(DIR *dir) {
    static struct dirent *(*real)(DIR *);
    struct dirent *ent = next_function(real, "readdir")(dir);
    if (ent && readdir_name && strcmp(ent->d_name, readdir_name) == 0) {
        errno = readdir_errno;
        return nullptr;
    }
    return ent;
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
