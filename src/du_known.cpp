// The directories the summing pass kept for the listing. See du_known.h.
//
// Ownership: each thread of the pass notes into a scratch of its own (thread_local,
// freed when the thread ends); a sealed list belongs to the place (du_dir_t) it
// hangs from, read-only once the pass is over, and is freed with the table. The
// byte count below is the one thing the threads share.
#include "du_known.h"

#include "grow.h"
#include "settings.h"
#include "status_need.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

std::atomic<size_t> kept_bytes;   // of every sealed list not yet freed

// The entries of the directory a thread is summing.
struct scratch_t {
    du_known_t *items = nullptr;
    size_t count = 0, cap = 0;
    char *names = nullptr;
    size_t used = 0, room = 0;   // bytes of names
    bool failed = false;         // memory was refused: this directory keeps nothing
    ~scratch_t() {
        free(items);
        free(names);
    }
};
thread_local scratch_t scratch;
constexpr size_t SCRATCH_KEPT = 4096;   // entries a scratch keeps room for between directories

size_t list_bytes(size_t count, size_t names) { return sizeof(du_known_list_t) + count * sizeof(du_known_t) + names; }

// Empties the scratch; one grown for a large directory goes back to the system.
void forget(scratch_t *s) {
    s->count = s->used = 0;
    s->failed = false;
    if (s->cap <= SCRATCH_KEPT) return;
    free(s->items);
    free(s->names);
    *s = scratch_t{};
}

}  // namespace

bool du_known_wanted(int depth) { return status_needed() && (opt_maxdepth == 0 || depth < opt_maxdepth); }

void du_known_note(uint64_t ino, int64_t off, unsigned char type, const char *name, size_t namelen) {
    scratch_t *s = &scratch;
    if (s->failed) return;
    if (!grow_array(s->items, s->cap, s->count + 1) || !grow_array(s->names, s->room, s->used + namelen + 1)) {
        s->failed = true;
        return;
    }
    du_known_t *k = &s->items[s->count++];
    memset(k, 0, sizeof *k);
    k->ino = ino;
    k->off = off;
    k->name = static_cast<uint32_t>(s->used);
    k->namelen = static_cast<uint16_t>(namelen);
    k->type = type;
    memcpy(s->names + s->used, name, namelen + 1);
    s->used += namelen + 1;
}

void du_known_status(dev_t dev, const struct stat &sb) {
    scratch_t *s = &scratch;
    if (s->failed || s->count == 0) return;
    du_known_t *k = &s->items[s->count - 1];
    if (sb.st_ino != k->ino || sb.st_dev != dev) return;
    k->size = sb.st_size;
    k->blocks = sb.st_blocks;
    k->mtime = sb.st_mtim.tv_sec;
    k->mtime_ns = static_cast<uint32_t>(sb.st_mtim.tv_nsec);
    k->mode = sb.st_mode;
    k->nlink = sb.st_nlink > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(sb.st_nlink);
    k->uid = sb.st_uid;
    k->gid = sb.st_gid;
    k->has_status = true;
}

du_known_list_t *du_known_seal(bool partly) {
    scratch_t *s = &scratch;
    size_t n = s->count, bytes = list_bytes(n, s->used);
    bool wanted = n > 0 && !partly && !s->failed && s->used <= UINT32_MAX;
    if (wanted && kept_bytes.fetch_add(bytes, std::memory_order_relaxed) + bytes > KNOWN_LIMIT) {
        kept_bytes.fetch_sub(bytes, std::memory_order_relaxed);
        wanted = false;
    }
    auto *l = wanted ? static_cast<du_known_list_t *>(malloc(bytes)) : nullptr;
    if (wanted && !l) kept_bytes.fetch_sub(bytes, std::memory_order_relaxed);
    if (l) {
        l->count = n;
        memcpy(l->items, s->items, n * sizeof(du_known_t));
        char *names = reinterpret_cast<char *>(l->items + n);
        memcpy(names, s->names, s->used);
        l->names = names;
    }
    forget(s);
    return l;
}

void du_known_free(du_known_list_t *l) {
    if (!l) return;
    size_t names = 0;
    if (l->count) names = l->items[l->count - 1].name + l->items[l->count - 1].namelen + 1u;
    kept_bytes.fetch_sub(list_bytes(l->count, names), std::memory_order_relaxed);
    free(l);
}

void du_known_fill(const du_known_t *k, dev_t dev, struct stat *out) {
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
}
