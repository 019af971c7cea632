// Reading a directory with getdents64. See dirread.h.
#include "dirread.h"

#include "du_known.h"
#include "walk_pace.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <unistd.h>

namespace {

// A record of getdents64 as the kernel lays it out.
struct kernel_dirent_t {
    ino_t d_ino;
    off_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[];
};

bool is_dot_or_dotdot(const char *n) { return n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0')); }

}  // namespace

void dirread_start(dirread_t *d, int fd, bool searchable) {
    d->fd = fd;
    d->pos = d->end = 0;
    d->next_off = 0;
    d->end_off = -1;
    d->given = 0;
    d->searchable = searchable;
    d->replay = nullptr;
    d->replay_next = 0;
}

void dirread_replay(dirread_t *d, const du_known_list_t *list) { d->replay = list; }

namespace {

// dirread_next from the pass's reading: the offsets are the directory's own, so
// that dirread_unread leaves the descriptor where the next entry begins.
bool replay_next(dirread_t *d, dirread_entry_t *e) {
    if ((d->end_off >= 0 && d->next_off >= d->end_off) || d->replay_next >= d->replay->count) {
        errno = 0;
        return false;
    }
    const du_known_t *k = &d->replay->items[d->replay_next++];
    d->next_off = k->off;
    d->given++;
    e->name = d->replay->names + k->name;
    e->namelen = k->namelen;
    e->type = k->type;
    e->ino = k->ino;
    e->known = k;
    return true;
}

}  // namespace

bool dirread_next(dirread_t *d, dirread_entry_t *e) {
    if (d->replay) return replay_next(d, e);
    for (;;) {
        if (d->end_off >= 0 && d->next_off >= d->end_off) {
            errno = 0;
            return false;
        }
        if (d->pos >= d->end) {
            // The glibc wrapper, not syscall(): a preloaded library can stand in for it.
            // Timed until the file system is judged, to tell what its names cost.
            const bool timed = !walk::pace_slow();
            long took = timed ? -walk::pace_now_ns() : 0;
            ssize_t n = getdents64(d->fd, d->buf, sizeof d->buf);
            if (timed) walk::pace_note_read(took + walk::pace_now_ns());
            if (n <= 0) {
                if (n == 0) errno = 0;
                return false;
            }
            d->pos = 0;
            d->end = static_cast<size_t>(n);
        }
        auto *k = reinterpret_cast<const kernel_dirent_t *>(d->buf + d->pos);
        d->pos += k->d_reclen;
        d->next_off = k->d_off;
        d->given++;
        if (is_dot_or_dotdot(k->d_name)) continue;
        e->name = k->d_name;
        e->namelen = strlen(k->d_name);
        e->type = k->d_type;
        e->ino = k->d_ino;
        e->known = nullptr;
        return true;
    }
}

void dirread_unread(dirread_t *d) {
    lseek(d->fd, d->next_off, SEEK_SET);
    d->pos = d->end = 0;
}
