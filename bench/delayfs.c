/* delayfs: shows a directory read-only through FUSE, each request answered only
 * after a fixed wait, as a network file system answers after its round trip.
 * For the benchmarks of slow file systems (bench/slowfs); not part of dirvex.
 *
 *     delayfs SOURCE MOUNTPOINT --delay-us=500 [--attr-timeout=S] [--no-default-permissions]
 *             [--readdir-plus] [--stats=FILE] [-o max_threads=64] [-f]
 *
 * Every request that reaches this process (lookup and status, directory open and
 * read, link read, file open and read) sleeps delay microseconds in the thread
 * that serves it, so requests in flight wait side by side, as on a server with
 * that many threads. By default nothing is cached by the kernel (timeouts of 0)
 * and the kernel checks permissions itself (default_permissions): a status call
 * then costs up to three requests (the parent's attributes for the permission
 * check, the lookup, the entry's attributes), the harshest case. --attr-timeout
 * keeps names and attributes for S seconds, as NFS does (3 s and more), and
 * --no-default-permissions leaves the checks to the server, as sshfs and most
 * FUSE file systems do: a status call of a name not seen yet is then one lookup.
 * --readdir-plus answers a directory read with each entry's attributes, as NFS's
 * READDIRPLUS and SFTP's directory read do: with --attr-timeout the status calls
 * after it cost no request (the usual case of ls -l on NFS and sshfs).
 * --stats appends, at unmount, one line of counts to FILE: requests by kind,
 * the most in flight at once, and the mean in flight while any was.
 * The threads are libfuse's own; each request owns what it opens (a DIR or a
 * descriptor in fi->fh) until its release; the counters are under one mutex.
 *
 * Build: cc -O2 -Wall delayfs.c $(pkg-config --cflags --libs fuse3) -o delayfs */
#define FUSE_USE_VERSION 31
#define _GNU_SOURCE
#include <fuse.h>

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

static struct {
    const char *source;     /* the directory shown, absolute */
    int source_fd;          /* open on it for the process's life */
    long delay_us;          /* the wait of each request */
} conf;

static struct options_t {
    long delay_us;
    double attr_timeout;
    int no_default_permissions;
    int readdir_plus;
    const char *stats;
} opts;

static const struct fuse_opt option_spec[] = {
    {"--delay-us=%ld", offsetof(struct options_t, delay_us), 0},
    {"--attr-timeout=%lf", offsetof(struct options_t, attr_timeout), 0},
    {"--no-default-permissions", offsetof(struct options_t, no_default_permissions), 1},
    {"--readdir-plus", offsetof(struct options_t, readdir_plus), 1},
    {"--stats=%s", offsetof(struct options_t, stats), 0},
    FUSE_OPT_END,
};

/* The kinds of request counted. */
enum { R_GETATTR, R_READLINK, R_OPENDIR, R_READDIR, R_OPEN, R_READ, R_KINDS };
static const char *const kind_names[R_KINDS] = {"getattr", "readlink", "opendir", "readdir", "open", "read"};

static struct {
    pthread_mutex_t lock;
    long count[R_KINDS];
    int in_flight, most;
    double busy_since, busy;   /* seconds: since the last time none was in flight; total with one or more */
} stats = {PTHREAD_MUTEX_INITIALIZER, {0}, 0, 0, 0, 0};

static double now_s(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

static void count_in_flight(int kind, int step) {
    pthread_mutex_lock(&stats.lock);
    if (step > 0) {
        stats.count[kind]++;
        if (stats.in_flight++ == 0) stats.busy_since = now_s();
        if (stats.in_flight > stats.most) stats.most = stats.in_flight;
    } else if (--stats.in_flight == 0) {
        stats.busy += now_s() - stats.busy_since;
    }
    pthread_mutex_unlock(&stats.lock);
}

/* The round trip: a sleep that no signal cuts short, counted. */
static void wait_round_trip(int kind) {
    count_in_flight(kind, 1);
    if (conf.delay_us > 0) {
        struct timespec t = {conf.delay_us / 1000000, (conf.delay_us % 1000000) * 1000};
        while (nanosleep(&t, &t) != 0 && errno == EINTR) {
        }
    }
    count_in_flight(kind, -1);
}

static void write_stats(void) {
    FILE *f = opts.stats ? fopen(opts.stats, "a") : NULL;
    if (!f) return;
    long total = 0;
    for (int k = 0; k < R_KINDS; k++) total += stats.count[k];
    fprintf(f, "requests %ld", total);
    for (int k = 0; k < R_KINDS; k++) fprintf(f, " %s %ld", kind_names[k], stats.count[k]);
    double mean = stats.busy > 0 ? (double)total * (double)conf.delay_us / 1e6 / stats.busy : 0;
    fprintf(f, " most_in_flight %d mean_in_flight %.1f busy_s %.3f\n", stats.most, mean, stats.busy);
    fclose(f);
}

/* The path below the source of a path of the mount: "/" is ".", "/a/b" is "a/b". */
static const char *below(const char *path) { return path[1] ? path + 1 : "."; }

static void *delay_init(struct fuse_conn_info *conn, struct fuse_config *cfg) {
    (void)conn;
    cfg->use_ino = 1;
    cfg->entry_timeout = opts.attr_timeout;
    cfg->attr_timeout = opts.attr_timeout;
    cfg->negative_timeout = 0;
    return NULL;
}

static void delay_destroy(void *data) {
    (void)data;
    write_stats();
}

static int delay_getattr(const char *path, struct stat *st, struct fuse_file_info *fi) {
    (void)fi;
    wait_round_trip(R_GETATTR);
    return fstatat(conf.source_fd, below(path), st, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : -errno;
}

static int delay_readlink(const char *path, char *buf, size_t size) {
    wait_round_trip(R_READLINK);
    ssize_t n = readlinkat(conf.source_fd, below(path), buf, size - 1);
    if (n < 0) return -errno;
    buf[n] = '\0';
    return 0;
}

static int delay_opendir(const char *path, struct fuse_file_info *fi) {
    wait_round_trip(R_OPENDIR);
    int fd = openat(conf.source_fd, below(path), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -errno;
    DIR *d = fdopendir(fd);
    if (!d) {
        int err = errno;
        close(fd);
        return -err;
    }
    fi->fh = (uint64_t)(uintptr_t)d;
    return 0;
}

/* The whole directory in one answer (offset 0 throughout), each entry with its
 * inode number and type, as a directory read gives them; with --readdir-plus, as
 * much as the kernel's buffer takes, each entry with its attributes. */
static int delay_readdir(const char *path, void *buf, fuse_fill_dir_t fill, off_t offset,
                         struct fuse_file_info *fi, enum fuse_readdir_flags flags) {
    (void)path;
    wait_round_trip(R_READDIR);
    DIR *d = (DIR *)(uintptr_t)fi->fh;
    const int pieces = opts.readdir_plus;   /* the kernel asks with or without attributes: offsets in both */
    const int plus = pieces && (flags & FUSE_READDIR_PLUS);
    if (pieces && offset) seekdir(d, offset);
    else rewinddir(d);
    for (struct dirent *e; (e = readdir(d));) {
        struct stat st;
        memset(&st, 0, sizeof st);
        st.st_ino = e->d_ino;
        st.st_mode = (mode_t)(DTTOIF(e->d_type));
        /* libfuse passes the attributes on only with offsets: a reply in pieces */
        int full = plus && fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0;
        if (fill(buf, e->d_name, &st, pieces ? telldir(d) : 0, full ? FUSE_FILL_DIR_PLUS : 0)) break;
    }
    return 0;
}

static int delay_releasedir(const char *path, struct fuse_file_info *fi) {
    (void)path;
    closedir((DIR *)(uintptr_t)fi->fh);
    return 0;
}

static int delay_open(const char *path, struct fuse_file_info *fi) {
    wait_round_trip(R_OPEN);
    if ((fi->flags & O_ACCMODE) != O_RDONLY) return -EROFS;
    int fd = openat(conf.source_fd, below(path), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -errno;
    fi->fh = (uint64_t)fd;
    return 0;
}

static int delay_read(const char *path, char *buf, size_t size, off_t off, struct fuse_file_info *fi) {
    (void)path;
    wait_round_trip(R_READ);
    ssize_t n = pread((int)fi->fh, buf, size, off);
    return n < 0 ? -errno : (int)n;
}

static int delay_release(const char *path, struct fuse_file_info *fi) {
    (void)path;
    close((int)fi->fh);
    return 0;
}

static const struct fuse_operations delay_ops = {
    .getattr = delay_getattr,
    .readlink = delay_readlink,
    .open = delay_open,
    .read = delay_read,
    .release = delay_release,
    .opendir = delay_opendir,
    .readdir = delay_readdir,
    .releasedir = delay_releasedir,
    .init = delay_init,
    .destroy = delay_destroy,
};

int main(int argc, char *argv[]) {
    struct fuse_args args = FUSE_ARGS_INIT(argc, argv);
    if (fuse_opt_parse(&args, &opts, option_spec, NULL) == -1) return 1;
    /* The source is the first word that is not an option; the rest go to libfuse. */
    int src = 0;
    for (int i = 1; i < args.argc; i++)
        if (args.argv[i][0] != '-' && (i == 1 || strcmp(args.argv[i - 1], "-o") != 0)) {
            src = i;
            break;
        }
    if (!src) {
        fprintf(stderr, "usage: delayfs SOURCE MOUNTPOINT --delay-us=N [fuse options]\n");
        return 1;
    }
    conf.source = realpath(args.argv[src], NULL);
    conf.source_fd = conf.source ? open(conf.source, O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
    if (conf.source_fd < 0) {
        perror(args.argv[src]);
        return 1;
    }
    conf.delay_us = opts.delay_us;
    if (opts.stats && opts.stats[0] != '/') {   /* the server moves to / when it detaches */
        fprintf(stderr, "delayfs: --stats takes an absolute path\n");
        return 1;
    }
    for (int i = src; i + 1 < args.argc; i++) args.argv[i] = args.argv[i + 1];
    args.argc--;
    fuse_opt_add_arg(&args, opts.no_default_permissions ? "-oro,allow_other" : "-oro,default_permissions,allow_other");
    int status = fuse_main(args.argc, args.argv, &delay_ops, NULL);
    fuse_opt_free_args(&args);
    return status;
}
