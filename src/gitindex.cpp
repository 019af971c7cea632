// The git index read for its paths: a header ("DIRC", version, entry count), the
// entries sorted by path, then extensions (a signature and a length each) and the
// file's own hash. Only what a listing needs is kept: path, mode, stage, the
// assume-unchanged flag and the two flags of the extended word. A split index
// names its shared part in the "link" extension; it is refused, so that no one
// takes half a list for whole.
#include "gitindex.h"

#include <algorithm>
#include <cerrno>
#include <new>
#include <string_view>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fd_budget.h"

namespace {

constexpr size_t STAT_BYTES = 40;          // ctime, mtime, dev, ino, mode, uid, gid, size: 32 bits each
constexpr unsigned FLAG_ASSUME_VALID = 0x8000;
constexpr unsigned FLAG_EXTENDED = 0x4000;
constexpr unsigned FLAG_STAGE_SHIFT = 12;
constexpr unsigned FLAG_NAME_MASK = 0x0fff;
constexpr unsigned EXT_SKIP_WORKTREE = 0x4000;
constexpr unsigned EXT_INTENT_TO_ADD = 0x2000;

unsigned be32(const unsigned char *p) { return unsigned(p[0]) << 24 | unsigned(p[1]) << 16 | unsigned(p[2]) << 8 | p[3]; }
unsigned be16(const unsigned char *p) { return unsigned(p[0]) << 8 | p[1]; }

// git's offset varint at *p (below end): each continuation adds one before the shift.
bool varint(const unsigned char **p, const unsigned char *end, size_t *value) {
    if (*p >= end) return false;
    unsigned char c = *(*p)++;
    size_t v = c & 127;
    while (c & 128) {
        if (*p >= end || v > (SIZE_MAX >> 8)) return false;
        c = *(*p)++;
        v = ((v + 1) << 7) | (c & 127);
    }
    *value = v;
    return true;
}

// One entry at *p, its path built on prev (version 4 strips from prev's end); moves *p
// past it, and *path_at to where its path (or, in version 4, its compressed form) starts.
bool one_entry(const unsigned char **p, const unsigned char *end, unsigned version, int hash_bytes,
               const std::string &prev, gitindex_entry_t *e, const unsigned char **path_at) {
    const unsigned char *start = *p;
    size_t fixed = STAT_BYTES + size_t(hash_bytes) + 2;
    if (size_t(end - start) < fixed) return false;
    e->mode = be32(start + 24);
    unsigned flags = be16(start + STAT_BYTES + hash_bytes);
    e->stage = int(flags >> FLAG_STAGE_SHIFT) & 3;
    e->assume_valid = flags & FLAG_ASSUME_VALID;
    const unsigned char *q = start + fixed;
    unsigned ext = 0;
    if (flags & FLAG_EXTENDED) {
        if (version < 3 || end - q < 2) return false;
        ext = be16(q);
        q += 2;
    }
    *path_at = q;
    e->skip_worktree = ext & EXT_SKIP_WORKTREE;
    e->intent_to_add = ext & EXT_INTENT_TO_ADD;
    size_t strip = 0;
    if (version == 4 && (!varint(&q, end, &strip) || strip > prev.size())) return false;
    const unsigned char *nul = static_cast<const unsigned char *>(memchr(q, 0, size_t(end - q)));
    if (!nul) return false;
    if (version == 4) {
        e->path.assign(prev, 0, prev.size() - strip);
        e->path.append(reinterpret_cast<const char *>(q), size_t(nul - q));
        *p = nul + 1;
        return true;
    }
    // The name's length in the flags is capped at 0xfff; the NUL ends longer ones.
    size_t len = size_t(nul - q);
    if (len < FLAG_NAME_MASK && len != (flags & FLAG_NAME_MASK)) return false;
    e->path.assign(reinterpret_cast<const char *>(q), len);
    size_t used = size_t(nul - start);
    size_t padded = (used + 8) & ~size_t(7);   // 1 to 8 NULs, to a multiple of 8
    if (padded > size_t(end - start)) return false;
    *p = start + padded;
    return true;
}

// Whether the extensions from p to end are well formed and none is a split index's link.
bool extensions_ok(const unsigned char *p, const unsigned char *end, std::string *err) {
    while (end - p >= 8) {
        size_t len = be32(p + 4);
        if (memcmp(p, "link", 4) == 0) {
            *err = "split index (core.splitIndex) not read";
            return false;
        }
        if (len > size_t(end - p) - 8) break;
        p += 8 + len;
    }
    return true;
}


// Calls each(entry, where its path starts in data) for every entry of the index
// in data, in order; the entry's path is reused from one call to the next. False, with err, when the
// index is malformed or a split one.
template <typename Each>
bool walk_index(const unsigned char *data, size_t size, int hash_bytes, std::string *err, Each each) {
    if (size < 12 + size_t(hash_bytes) || memcmp(data, "DIRC", 4) != 0) {
        *err = "not an index";
        return false;
    }
    unsigned version = be32(data + 4), count = be32(data + 8);
    if (version < 2 || version > 4) {
        *err = "index version " + std::to_string(version) + " not known";
        return false;
    }
    const unsigned char *p = data + 12, *end = data + size - hash_bytes;
    gitindex_entry_t e;
    std::string prev;
    for (unsigned i = 0; i < count; i++) {
        const unsigned char *path_at;
        if (!one_entry(&p, end, version, hash_bytes, prev, &e, &path_at)) {
            *err = "index entry " + std::to_string(i) + " malformed";
            return false;
        }
        if (version == 4) prev = e.path;
        each(e, path_at);
    }
    return extensions_ok(p, end, err);
}

// The whole regular file at path (from dirfd) into data; an errno value, 0 when read.
int slurp(int dirfd, const char *path, bool draw, std::string *data) {
    if (draw && !fd_take()) return EMFILE;
    // Non-blocking, and regular files only: a FIFO in a listed tree never holds the run.
    int fd = openat(dirfd, path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    int e = fd < 0 ? errno : 0;
    struct stat st;
    if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) e = EINVAL;
    if (!e) {
        data->resize(size_t(st.st_size));
        size_t got = 0;
        while (got < data->size()) {
            ssize_t n = read(fd, &(*data)[got], data->size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += size_t(n);
        }
        data->resize(got);
    }
    if (fd >= 0) close(fd);
    if (draw) fd_give();
    return e;
}

}  // namespace

bool gitindex_parse(const unsigned char *data, size_t size, int hash_bytes,
                    std::vector<gitindex_entry_t> *out, std::string *err) {
    out->clear();
    bool ok = walk_index(data, size, hash_bytes, err, [out](const gitindex_entry_t &e, const unsigned char *) { out->push_back(e); });
    if (!ok) out->clear();
    return ok;
}

bool gitindex_read(int dirfd, const char *path, int hash_bytes, bool draw,
                   std::vector<gitindex_entry_t> *out, std::string *err) {
    out->clear();
    std::string data;
    int e = slurp(dirfd, path, draw, &data);
    if (e == ENOENT) return true;
    if (e) {
        *err = std::string(path) + ": " + strerror(e);
        return false;
    }
    return gitindex_parse(reinterpret_cast<const unsigned char *>(data.data()), data.size(), hash_bytes, out, err);
}

gittracked_t::~gittracked_t() {
    if (map) munmap(map, map_len);
}

namespace {

// Maps the regular file at path (from dirfd) into t; an errno value, 0 when mapped.
int map_index(int dirfd, const char *path, gittracked_t *t) {
    int fd = openat(dirfd, path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return errno;
    struct stat st;
    int e = fstat(fd, &st) != 0 ? errno : !S_ISREG(st.st_mode) || st.st_size == 0 ? EINVAL : 0;
    void *m = e ? MAP_FAILED : mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (!e && m == MAP_FAILED) e = errno;
    close(fd);
    if (e) return e;
    t->map = m;
    t->map_len = size_t(st.st_size);
    return 0;
}

}  // namespace

gittracked_t *gittracked_load(int topfd, bool git_is_file) {
    std::string index = ".git/index";
    if (git_is_file) {   // "gitdir: path", relative to the top: the index is that directory's own
        char line[4096];
        int fd = openat(topfd, ".git", O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        struct stat sb;
        ssize_t n = fd >= 0 && fstat(fd, &sb) == 0 && S_ISREG(sb.st_mode) ? read(fd, line, sizeof line - 1) : -1;
        if (fd >= 0) close(fd);
        if (n < 8) return nullptr;
        line[n] = '\0';
        line[strcspn(line, "\r\n")] = '\0';
        if (strncmp(line, "gitdir: ", 8) != 0) return nullptr;
        index = std::string(line + 8) + "/index";
    }
    return gittracked_load_index(topfd, index.c_str());
}

gittracked_t *gittracked_load_index(int dirfd, const char *path) {
    auto *t = new (std::nothrow) gittracked_t;
    if (!t) return nullptr;
    int e = map_index(dirfd, path, t);
    if (e == ENOENT) return t;
    const auto *data = static_cast<const unsigned char *>(t->map);
    bool v4 = !e && t->map_len >= 8 && be32(data + 4) == 4, sorted = true;
    std::string err, last;
    // Versions 2 and 3 keep each path whole and NUL-ended in the file: it is pointed at, not copied.
    auto add = [&](const gitindex_entry_t &entry, const unsigned char *at) {
        if (!t->starts.empty() && entry.path == last) return;   // the sides of a conflict
        sorted = sorted && last < entry.path;
        last = entry.path;
        if (v4) {
            t->starts.push_back(uint32_t(t->bytes.size()));
            t->bytes.append(entry.path).push_back('\0');
        } else {
            t->starts.push_back(uint32_t(at - data));
        }
    };
    if (e || !walk_index(data, t->map_len, 20, &err, add)) {
        delete t;
        return nullptr;
    }
    t->base = v4 ? t->bytes.data() : static_cast<const char *>(t->map);
    if (!sorted)
        std::sort(t->starts.begin(), t->starts.end(), [t](uint32_t a, uint32_t b) {
            return std::string_view(t->base + a) < std::string_view(t->base + b);
        });
    return t;
}

bool gitindex_each(int dirfd, const char *path, int hash_bytes, void (*each)(const gitindex_entry_t &e, void *arg),
                   void *arg, std::string *err) {
    gittracked_t mapped;   // only for its mapping, unmapped on return
    int e = map_index(dirfd, path, &mapped);
    if (e == ENOENT) return true;
    if (e) {
        *err = std::string(path) + ": " + strerror(e);
        return false;
    }
    return walk_index(static_cast<const unsigned char *>(mapped.map), mapped.map_len, hash_bytes, err,
                      [each, arg](const gitindex_entry_t &entry, const unsigned char *) { each(entry, arg); });
}

std::string_view gittracked_path(const gittracked_t *t, size_t i) { return std::string_view(t->base + t->starts[i]); }

bool gittracked_holds(const gittracked_t *t, const char *path, size_t len) {
    if (!t || t->starts.empty()) return false;
    std::string_view p(path, len);
    auto it = std::lower_bound(t->starts.begin(), t->starts.end(), p,
                               [t](uint32_t a, std::string_view b) { return std::string_view(t->base + a) < b; });
    // A sparse directory ("dir/") sorts before the paths below it.
    if (it != t->starts.begin()) {
        std::string_view q(t->base + it[-1]);
        if (q.size() <= len && q.back() == '/' && p.compare(0, q.size(), q) == 0) return true;
    }
    if (it == t->starts.end()) return false;
    std::string_view q(t->base + *it);
    return q.compare(0, len, p) == 0 && (q.size() == len || q[len] == '/');
}
