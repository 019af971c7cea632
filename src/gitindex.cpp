// The git index read for its paths: a header ("DIRC", version, entry count), the
// entries sorted by path, then extensions (a signature and a length each) and the
// file's own hash. Only what a listing needs is kept: path, mode, stage and the
// two flags of the extended word. A split index names its shared part in the
// "link" extension; it is refused, so that no one takes half a list for whole.
#include "gitindex.h"

#include <algorithm>
#include <cerrno>
#include <new>
#include <string_view>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fd_budget.h"

namespace {

constexpr size_t STAT_BYTES = 40;          // ctime, mtime, dev, ino, mode, uid, gid, size: 32 bits each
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

// One entry at *p, its path built on prev (version 4 strips from prev's end); moves *p past it.
bool one_entry(const unsigned char **p, const unsigned char *end, unsigned version, int hash_bytes,
               const std::string &prev, gitindex_entry_t *e) {
    const unsigned char *start = *p;
    size_t fixed = STAT_BYTES + size_t(hash_bytes) + 2;
    if (size_t(end - start) < fixed) return false;
    e->mode = be32(start + 24);
    unsigned flags = be16(start + STAT_BYTES + hash_bytes);
    e->stage = int(flags >> FLAG_STAGE_SHIFT) & 3;
    const unsigned char *q = start + fixed;
    unsigned ext = 0;
    if (flags & FLAG_EXTENDED) {
        if (version < 3 || end - q < 2) return false;
        ext = be16(q);
        q += 2;
    }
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

}  // namespace

bool gitindex_parse(const unsigned char *data, size_t size, int hash_bytes,
                    std::vector<gitindex_entry_t> *out, std::string *err) {
    out->clear();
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
    std::string prev;
    for (unsigned i = 0; i < count; i++) {
        gitindex_entry_t e;
        if (!one_entry(&p, end, version, hash_bytes, prev, &e)) {
            *err = "index entry " + std::to_string(i) + " malformed";
            out->clear();
            return false;
        }
        prev = e.path;
        out->push_back(std::move(e));
    }
    if (!extensions_ok(p, end, err)) {
        out->clear();
        return false;
    }
    return true;
}

bool gitindex_read(int dirfd, const char *path, int hash_bytes, bool draw,
                   std::vector<gitindex_entry_t> *out, std::string *err) {
    out->clear();
    if (draw && !fd_take()) {
        *err = "no descriptor free";
        return false;
    }
    // Non-blocking, and regular files only: a FIFO in a listed tree never holds the run.
    int fd = openat(dirfd, path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    std::string data;
    bool ok = fd >= 0;
    int open_errno = errno;
    struct stat st;
    if (ok && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        ok = false;
        open_errno = EINVAL;
    }
    if (ok) {
        data.resize(size_t(st.st_size));
        size_t got = 0;
        while (got < data.size()) {
            ssize_t n = read(fd, &data[got], data.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += size_t(n);
        }
        data.resize(got);
    }
    if (fd >= 0) close(fd);
    if (draw) fd_give();
    if (!ok) {
        if (open_errno == ENOENT) return true;
        *err = std::string(path) + ": " + strerror(open_errno);
        return false;
    }
    return gitindex_parse(reinterpret_cast<const unsigned char *>(data.data()), data.size(), hash_bytes, out, err);
}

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
    std::vector<gitindex_entry_t> entries;
    std::string err;
    if (!gitindex_read(topfd, index.c_str(), 20, false, &entries, &err)) return nullptr;
    auto *t = new (std::nothrow) gittracked_t;
    if (!t) return nullptr;
    t->paths.reserve(entries.size());
    for (auto &e : entries) {
        if (!e.path.empty() && e.path.back() == '/') e.path.pop_back();   // a sparse directory: all below is tracked
        t->paths.push_back(std::move(e.path));
    }
    std::sort(t->paths.begin(), t->paths.end());
    return t;
}

bool gittracked_holds(const gittracked_t *t, const char *path, size_t len) {
    if (!t) return false;
    std::string_view p(path, len);
    auto it = std::lower_bound(t->paths.begin(), t->paths.end(), p,
                               [](const std::string &a, std::string_view b) { return std::string_view(a) < b; });
    if (it == t->paths.end()) return false;
    std::string_view q(*it);
    return q == p || (q.size() > len && q.compare(0, len, p) == 0 && q[len] == '/');
}
