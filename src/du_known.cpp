// The statuses the summing pass kept for the listing. See du_known.h.
//
// Ownership: each thread of the pass notes into a scratch of its own (thread_local,
// freed when the thread ends); a sealed list belongs to the place (du_dir_t) it
// hangs from, read-only once the pass is over, and is freed with the table. The
// byte count below is the one thing the threads share.
#include "du_known.h"

#include "settings.h"
#include "status_need.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <dirent.h>

namespace {

std::atomic<size_t> kept_bytes;   // of every sealed list not yet freed

// The statuses of the directory a thread is summing.
struct scratch_t {
    du_known_t *items = nullptr;
    size_t count = 0, cap = 0;
    bool failed = false;     // memory was refused: this directory keeps none
    ~scratch_t() { free(items); }
};
thread_local scratch_t scratch;
constexpr size_t SCRATCH_KEPT = 4096;   // entries a scratch keeps room for between directories

size_t list_bytes(size_t count) { return sizeof(du_known_list_t) + count * sizeof(du_known_t); }

}  // namespace

bool du_known_wanted(int depth) { return status_needed() && (opt_maxdepth == 0 || depth < opt_maxdepth); }

void du_known_note(uint64_t ino, dev_t dev, const struct stat &sb) {
    scratch_t *s = &scratch;
    if (s->failed || sb.st_ino != ino || sb.st_dev != dev) return;
    if (s->count == s->cap) {
        size_t cap = s->cap ? 2 * s->cap : 64;
        auto *items = static_cast<du_known_t *>(realloc(s->items, cap * sizeof(du_known_t)));
        if (!items) {
            s->failed = true;
            return;
        }
        s->items = items;
        s->cap = cap;
    }
    uint32_t nlink = sb.st_nlink > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(sb.st_nlink);
    s->items[s->count++] = {ino, sb.st_size, sb.st_blocks, sb.st_mtim.tv_sec,
                            static_cast<uint32_t>(sb.st_mtim.tv_nsec), sb.st_mode, nlink, sb.st_uid, sb.st_gid};
}

// Empties the scratch; one grown for a large directory goes back to the system.
static void forget(scratch_t *s) {
    s->count = 0;
    s->failed = false;
    if (s->cap <= SCRATCH_KEPT) return;
    free(s->items);
    s->items = nullptr;
    s->cap = 0;
}

du_known_list_t *du_known_seal(bool partly) {
    scratch_t *s = &scratch;
    size_t n = s->count, bytes = list_bytes(n);
    bool wanted = n > 0 && !partly && !s->failed;
    if (wanted && kept_bytes.fetch_add(bytes, std::memory_order_relaxed) + bytes > KNOWN_LIMIT) {
        kept_bytes.fetch_sub(bytes, std::memory_order_relaxed);
        wanted = false;
    }
    auto *l = wanted ? static_cast<du_known_list_t *>(malloc(bytes)) : nullptr;
    if (wanted && !l) kept_bytes.fetch_sub(bytes, std::memory_order_relaxed);
    if (l) {
        l->count = n;
        memcpy(l->items, s->items, n * sizeof(du_known_t));
        std::sort(l->items, l->items + n, [](const du_known_t &a, const du_known_t &b) { return a.ino < b.ino; });
    }
    forget(s);
    return l;
}

void du_known_free(du_known_list_t *l) {
    if (!l) return;
    kept_bytes.fetch_sub(list_bytes(l->count), std::memory_order_relaxed);
    free(l);
}

bool du_known_find(const du_known_list_t *l, uint64_t ino, unsigned char type, dev_t dev, struct stat *out) {
    if (!l) return false;
    const du_known_t *end = l->items + l->count;
    const du_known_t *k = std::lower_bound(l->items, end, ino, [](const du_known_t &a, uint64_t i) { return a.ino < i; });
    if (k == end || k->ino != ino) return false;
    if (type != DT_UNKNOWN && static_cast<uint32_t>(DTTOIF(type)) != (k->mode & S_IFMT)) return false;   // not the file the pass saw
    memset(out, 0, sizeof *out);
    out->st_dev = dev;
    out->st_ino = k->ino;
    out->st_mode = k->mode;
    out->st_nlink = k->nlink;
    out->st_uid = k->uid;
    out->st_gid = k->gid;
    out->st_size = k->size;
    out->st_blocks = k->blocks;
    out->st_mtim.tv_sec = k->mtime;
    out->st_mtim.tv_nsec = k->mtime_ns;
    return true;
}
