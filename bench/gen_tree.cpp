// gen_tree: builds the reproducible directory trees that the benchmarks walk.
// The same shape, size and seed give the same names, types, sizes, link
// targets and modification times on every machine. Files are sparse
// (ftruncate), so a tree of a million entries costs inodes, not data blocks.
//
//   gen_tree wide      DIR ENTRIES            dirs of 10-200 entries, depth <= 8
//   gen_tree deep      DIR ENTRIES CHAINS LEVELS   long chains, paths near 960 bytes
//   gen_tree flat      DIR ENTRIES            one directory
//   gen_tree behind    DIR ENTRIES            two directories of ENTRIES each, a/ and b/
//   gen_tree longnames DIR ENTRIES            names of 255 bytes, for the matcher
//   gen_tree spread    DIR ENTRIES DIRS       DIRS directories, the files spread evenly
//
// DIR must not exist; the tree is built in DIR.tmp and renamed at the end, so a
// tree that exists is complete. A summary line goes to standard output.

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// ---------------------------------------------------------------- state

static uint64_t rng_state = 0x5eed2026dcafULL; // splitmix64 state, fixed seed
static long count_dirs = 0;                     // directories made, root excluded
static long count_files = 0;                    // regular files made
static long count_links = 0;                    // symbolic links made
static size_t max_path = 0;                     // longest path below the root, in bytes

// Time range of modification times: 2012-01-01 to 2026-12-01 UTC.
static const int64_t time_first = 1325376000;
static const int64_t time_last = 1795996800;

// ---------------------------------------------------------------- helpers

// Returns the next pseudo-random 64-bit value (splitmix64: same on every platform).
static uint64_t next_random()
{
    uint64_t z = (rng_state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

// Returns a value in [low, high], both included.
static long random_between(long low, long high)
{
    return low + static_cast<long>(next_random() % static_cast<uint64_t>(high - low + 1));
}

// Returns true with the given probability in per mille.
static bool random_permille(int permille)
{
    return static_cast<int>(next_random() % 1000) < permille;
}

static void die(const char *what, const std::string &path)
{
    std::fprintf(stderr, "gen_tree: %s %s: %s\n", what, path.c_str(), std::strerror(errno));
    std::exit(1);
}

// A size spread over orders of magnitude: many small files, a few of gigabytes.
static off_t random_size()
{
    if (random_permille(80))
        return 0;
    int bits = static_cast<int>(random_between(0, 33));
    uint64_t top = 1ULL << bits;
    return static_cast<off_t>(top + next_random() % top);
}

// Access and modification time, both set to one random moment of the range.
static void random_times(struct timespec times[2])
{
    times[0].tv_sec = static_cast<time_t>(random_between(time_first, time_last));
    times[0].tv_nsec = static_cast<long>(random_between(0, 999999999));
    times[1] = times[0];
}

static void note_path(size_t length)
{
    if (length > max_path)
        max_path = length;
}

// ---------------------------------------------------------------- names

static const char *const stems[] = {
    "main", "util", "test", "core", "lib", "src", "data", "config", "index", "parser",
    "node", "print", "buffer", "cache", "log", "net", "io", "file", "tree", "list",
    "Makefile", "README", "image", "photo", "report", "draft", "module", "handler",
    "x", "a", "build", "vendor", "include", "docs", "tmp", "backup", "archive", "t"};
static const char *const extensions[] = {
    ".c", ".h", ".cpp", ".o", ".txt", ".md", ".py", ".js", ".json", ".png",
    ".jpg", ".so", ".a", ".tar.gz", ".log", ".html", ".sh", "", "", ""};

template <typename T, size_t N> static const T &pick(const T (&table)[N])
{
    return table[next_random() % N];
}

// A plausible file or directory name, unique within `taken`.
static std::string random_name(std::unordered_set<std::string> &taken, bool is_dir)
{
    std::string name;
    if (random_permille(15))
        name = ".";
    name += pick(stems);
    if (random_permille(500))
        name += (random_permille(500) ? "_" : "-") + std::to_string(random_between(0, 999));
    if (!is_dir)
        name += pick(extensions);
    std::string unique = name;
    for (long n = 2; !taken.insert(unique).second; n++)
        unique = name + "." + std::to_string(n);
    return unique;
}

// ---------------------------------------------------------------- making entries

static void make_file(int dirfd, const std::string &name, const std::string &path)
{
    mode_t mode = random_permille(50) ? 0755 : 0644;
    int fd = openat(dirfd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0)
        die("cannot create", path);
    off_t size = random_size();
    if (size > 0 && ftruncate(fd, size) != 0)
        die("cannot size", path);
    struct timespec times[2];
    random_times(times);
    if (futimens(fd, times) != 0)
        die("cannot set times of", path);
    close(fd);
    count_files++;
}

// A link to a sibling, to a place one level up, or to nothing at all.
static void make_link(int dirfd, const std::string &name, const std::string &path,
                      const std::vector<std::string> &siblings)
{
    std::string target;
    long kind = random_between(0, 3);
    if (kind == 0 || siblings.empty())
        target = "missing/" + name;
    else if (kind == 1)
        target = "../" + siblings[next_random() % siblings.size()];
    else
        target = siblings[next_random() % siblings.size()];
    if (symlinkat(target.c_str(), dirfd, name.c_str()) != 0)
        die("cannot link", path);
    struct timespec times[2];
    random_times(times);
    utimensat(dirfd, name.c_str(), times, AT_SYMLINK_NOFOLLOW);
    count_links++;
}

static void make_dir(int dirfd, const std::string &name, const std::string &path)
{
    if (mkdirat(dirfd, name.c_str(), 0755) != 0)
        die("cannot make directory", path);
    count_dirs++;
}

// Gives a directory its own time once every entry in it has been made.
static void stamp_dir(int fd, const std::string &path)
{
    struct timespec times[2];
    random_times(times);
    if (futimens(fd, times) != 0)
        die("cannot set times of", path);
}

static int open_dir(const std::string &path)
{
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        die("cannot open", path);
    return fd;
}

// Fills one directory with `files` non-directories (2% of them links) and the
// named subdirectories; `rel` is its path below the root, for the path length.
static void fill_dir(const std::string &path, const std::string &rel, long files,
                     const std::vector<std::string> &subdirs,
                     std::unordered_set<std::string> &taken)
{
    int fd = open_dir(path);
    std::vector<std::string> made(subdirs);
    for (const std::string &sub : subdirs) {
        make_dir(fd, sub, path + "/" + sub);
        note_path(rel.size() + 1 + sub.size());
    }
    for (long i = 0; i < files; i++) {
        std::string name = random_name(taken, false);
        if (random_permille(20))
            make_link(fd, name, path + "/" + name, made);
        else
            make_file(fd, name, path + "/" + name);
        note_path(rel.size() + 1 + name.size());
        made.push_back(name);
    }
    stamp_dir(fd, path);
    close(fd);
}

// ---------------------------------------------------------------- shapes

// Directories of 10 to 200 entries (105 on average), entries never deeper than
// 8 levels. The directories form a random recursive tree first (each one hangs
// below a directory picked at random among those made before it), which mixes
// wide and narrow, deep and shallow branches; then each directory draws its
// number of entries, and the draws are nudged until they add up to `entries`.
static void gen_wide(const std::string &root, long entries)
{
    const int max_depth = 8;
    long ndirs = std::max(1L, entries / 105);
    std::vector<long> parent(1, -1), depth(1, 0), hosts(1, 0);
    std::vector<std::vector<long>> children(1);
    for (long d = 1; d < ndirs; d++) {
        long up = hosts[next_random() % hosts.size()];
        parent.push_back(up);
        depth.push_back(depth[up] + 1);
        children.push_back({});
        children[up].push_back(d);
        if (depth[d] + 1 < max_depth)
            hosts.push_back(d);
    }
    std::vector<long> size(ndirs);
    long total = 0;
    for (long d = 0; d < ndirs; d++) {
        size[d] = std::max(random_between(10, 200), static_cast<long>(children[d].size()));
        total += size[d];
    }
    if (ndirs == 1)
        size[0] = total = entries; // a tiny tree: the root holds everything
    while (total != entries) {
        long d = static_cast<long>(next_random() % ndirs);
        long low = std::max(10L, static_cast<long>(children[d].size()));
        if (total < entries && size[d] < 200)
            size[d]++, total++;
        else if (total > entries && size[d] > low)
            size[d]--, total--;
    }
    std::vector<std::string> rel(ndirs);
    for (long d = 0; d < ndirs; d++) {
        std::unordered_set<std::string> taken;
        std::vector<std::string> subdirs;
        for (long c : children[d]) {
            subdirs.push_back(random_name(taken, true));
            rel[c] = rel[d] + "/" + subdirs.back();
        }
        long files = size[d] - static_cast<long>(subdirs.size());
        fill_dir(root + rel[d], rel[d], files, subdirs, taken);
    }
}

// Name of one level of a chain: one letter, two on every third level, so that
// 400 levels make a path of about 930 bytes.
static std::string level_name(long level)
{
    std::string name(1, static_cast<char>('a' + next_random() % 26));
    if (level % 3 == 0)
        name += static_cast<char>('a' + next_random() % 26);
    return name;
}

// `chains` chains of `levels` nested directories under the root, the other
// entries spread at random over the levels.
static void gen_deep(const std::string &root, long entries, long chains, long levels)
{
    long files = entries - chains * levels;
    if (files < 0) {
        std::fprintf(stderr, "gen_tree: %ld entries cannot hold %ld chains of %ld levels\n",
                     entries, chains, levels);
        std::exit(2);
    }
    std::vector<long> per_dir(static_cast<size_t>(chains * levels), 0);
    for (long i = 0; i < files; i++)
        per_dir[next_random() % per_dir.size()]++;
    std::vector<std::string> tops;
    for (long c = 0; c < chains; c++)
        tops.push_back("c" + std::to_string(c));
    std::unordered_set<std::string> root_taken(tops.begin(), tops.end());
    fill_dir(root, "", 0, tops, root_taken);
    for (long c = 0; c < chains; c++) {
        std::string rel = "/" + tops[static_cast<size_t>(c)];
        for (long l = 0; l < levels; l++) {
            std::unordered_set<std::string> taken;
            std::vector<std::string> next;
            if (l + 1 < levels)
                next.push_back(level_name(l + 1));
            taken.insert(next.begin(), next.end());
            fill_dir(root + rel, rel, per_dir[static_cast<size_t>(c * levels + l)], next, taken);
            if (!next.empty())
                rel += "/" + next[0];
        }
    }
}

static void gen_flat(const std::string &root, long entries)
{
    std::unordered_set<std::string> taken;
    fill_dir(root, "", entries, {}, taken);
}

// A large directory behind a busy sibling: a/ and b/, each of `entries`
// entries, so that b/ can be read ahead while a/ is still being printed.
static void gen_behind(const std::string &root, long entries)
{
    std::unordered_set<std::string> root_taken{"a", "b"};
    fill_dir(root, "", 0, {"a", "b"}, root_taken);
    for (const char *sub : {"a", "b"}) {
        std::unordered_set<std::string> taken;
        fill_dir(root + "/" + sub, std::string("/") + sub, entries, {}, taken);
    }
}

// Subdirectories that tie under -t and -z: `entries` empty directories, all
// with one modification time, as a tarball or a script leaves them.
static void gen_ties(const std::string &root, long entries)
{
    const struct timespec times[2] = {{time_first, 0}, {time_first, 0}};
    for (long i = 0; i < entries; i++) {
        char name[24];
        std::snprintf(name, sizeof name, "d%06ld", (i * 7919) % entries);
        std::string path = root + "/" + name;
        if (mkdir(path.c_str(), 0755) != 0 || utimensat(AT_FDCWD, path.c_str(), times, 0) != 0)
            die("cannot make directory", path);
        count_dirs++;
        max_path = std::max(max_path, path.size() - root.size());
    }
}

// A name of exactly 255 bytes: a unique six-digit prefix, then a run of 'a',
// of 'a' and 'b', or of mixed characters, and an extension.
static std::string long_name(long index)
{
    static const char *const exts[] = {".c", ".h", ".o", ""};
    static const char mixed[] = "abcdefghijklmnopqrstuvwxyz0123456789_-";
    char prefix[24];
    std::snprintf(prefix, sizeof prefix, "%06ld", index);
    std::string ext = pick(exts);
    std::string name = prefix;
    long kind = random_between(0, 9);
    while (name.size() < 255 - ext.size()) {
        if (kind < 4)
            name += 'a';
        else if (kind < 7)
            name += static_cast<char>('a' + next_random() % 2);
        else
            name += mixed[next_random() % (sizeof mixed - 1)];
    }
    return name + ext;
}

// Regular files with 255-byte names, in directories of 500.
static void gen_longnames(const std::string &root, long entries)
{
    const long per_dir = 500;
    long dirs = (entries + per_dir) / (per_dir + 1);
    std::vector<std::string> subdirs;
    for (long d = 0; d < dirs; d++)
        subdirs.push_back("d" + std::to_string(d));
    std::unordered_set<std::string> root_taken(subdirs.begin(), subdirs.end());
    fill_dir(root, "", 0, subdirs, root_taken);
    long left = entries - dirs, index = 0;
    for (long d = 0; d < dirs; d++) {
        std::string rel = "/" + subdirs[static_cast<size_t>(d)];
        int fd = open_dir(root + rel);
        long here = (d == dirs - 1) ? left : std::min(left, per_dir);
        for (long i = 0; i < here; i++) {
            std::string name = long_name(index++);
            make_file(fd, name, root + rel + "/" + name);
            note_path(rel.size() + 1 + name.size());
        }
        left -= here;
        stamp_dir(fd, root + rel);
        close(fd);
    }
}

// DIRS directories below the root in a tree of fan-out 16 (directory i hangs below
// (i - 1) / 16, the root being 0), named d1, d2, ..., and the other entries spread
// evenly over the root and them: the same DIRS with ten times the ENTRIES gives
// the same directories with ten times the files in each.
static void gen_spread(const std::string &root, long entries, long dirs)
{
    const long fanout = 16;
    long files = std::max(0L, entries - dirs), per_dir = files / (dirs + 1);
    std::vector<std::string> rels(static_cast<size_t>(dirs + 1));
    for (long i = 0; i <= dirs; i++) {
        std::vector<std::string> subdirs;
        for (long c = fanout * i + 1; c <= std::min(dirs, fanout * i + fanout); c++) {
            subdirs.push_back("d" + std::to_string(c));
            rels[static_cast<size_t>(c)] = rels[static_cast<size_t>(i)] + "/" + subdirs.back();
        }
        std::unordered_set<std::string> taken(subdirs.begin(), subdirs.end());
        long here = i == 0 ? files - per_dir * dirs : per_dir;
        fill_dir(root + rels[static_cast<size_t>(i)], rels[static_cast<size_t>(i)], here, subdirs, taken);
    }
}

// ---------------------------------------------------------------- driver

static long number_arg(const char *text)
{
    char *end = nullptr;
    long value = std::strtol(text, &end, 10);
    if (*text == '\0' || *end != '\0' || value < 0) {
        std::fprintf(stderr, "gen_tree: not a count: %s\n", text);
        std::exit(2);
    }
    return value;
}

static void usage()
{
    std::fputs("usage: gen_tree wide|flat|behind|longnames|ties DIR ENTRIES\n"
               "       gen_tree deep DIR ENTRIES CHAINS LEVELS\n"
               "       gen_tree spread DIR ENTRIES DIRS\n", stderr);
    std::exit(2);
}

int main(int argc, char **argv)
{
    if (argc < 4)
        usage();
    std::string shape = argv[1], dir = argv[2], tmp = dir + ".tmp";
    long entries = number_arg(argv[3]);
    struct stat sb;
    if (lstat(dir.c_str(), &sb) == 0 || lstat(tmp.c_str(), &sb) == 0) {
        std::fprintf(stderr, "gen_tree: %s or %s exists already\n", dir.c_str(), tmp.c_str());
        return 2;
    }
    if (mkdir(tmp.c_str(), 0755) != 0)
        die("cannot make directory", tmp);
    if (shape == "wide" && argc == 4)
        gen_wide(tmp, entries);
    else if (shape == "deep" && argc == 6)
        gen_deep(tmp, entries, number_arg(argv[4]), number_arg(argv[5]));
    else if (shape == "spread" && argc == 5)
        gen_spread(tmp, entries, number_arg(argv[4]));
    else if (shape == "flat" && argc == 4)
        gen_flat(tmp, entries);
    else if (shape == "behind" && argc == 4)
        gen_behind(tmp, entries);
    else if (shape == "longnames" && argc == 4)
        gen_longnames(tmp, entries);
    else if (shape == "ties" && argc == 4)
        gen_ties(tmp, entries);
    else
        usage();
    char summary[256];
    std::snprintf(summary, sizeof summary,
                  "shape=%s entries=%ld dirs=%ld files=%ld links=%ld max_path_below_root=%zu\n",
                  shape.c_str(), count_dirs + count_files + count_links, count_dirs,
                  count_files, count_links, max_path);
    FILE *info = std::fopen((dir + ".info").c_str(), "w");
    if (!info || std::fputs(summary, info) < 0 || std::fclose(info) != 0)
        die("cannot write", dir + ".info");
    if (rename(tmp.c_str(), dir.c_str()) != 0)
        die("cannot rename", tmp);
    std::fputs(summary, stdout);
    return 0;
}
