// Entries and chunks: subdirectory records and the status of an entry. See walk_chunk.h.
#include "walk_chunk.h"
#include "acl.h"

#include "grow.h"

#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>

namespace walk {

void subdirs_add(subdirs_t *subs, const packed_entry_t *e) {
    if (subs->failed) return;
    if (!grow_array(subs->list, subs->capacity, subs->count + 1)) {
        subs->failed = true;
        return;
    }
    auto *rec = static_cast<nodeinfo_t *>(malloc(sizeof(nodeinfo_t) + e->namelen + 1));
    if (!rec) {
        subs->failed = true;
        return;
    }
    memset(rec, 0, sizeof *rec);
    rec->name = reinterpret_cast<char *>(rec + 1);
    memcpy(rec->name, entry_text(e), e->namelen + 1u);
    rec->namelen = e->namelen;
    rec->sb = *entry_status(e);   // a directory always has one
    subs->list[subs->count++] = rec;
}

void subdirs_free(subdirs_t *subs) {
    for (int i = 0; i < subs->count; i++) free(subs->list[i]);
    free(subs->list);
    *subs = subdirs_t{};
}

// Takes the status of an entry (and reads its target when it is a link) relative
// to the directory fd, or makes it from the type alone. Inline, the target follows
// the name in the chunk; else it goes to a block of its own. False when that block
// cannot be had: the entry is then left to the main thread, without status.
bool take_status(int fd, packed_entry_t *e, bool inline_link, bool known) {
    e->ok = true;
    if (!entry_has_status(e)) return true;   // the type stands for it
    struct stat *sb = entry_status(e);
    const char *name = entry_text(e);
    if (e->type_only != DT_UNKNOWN) {
        memset(sb, 0, sizeof *sb);
        sb->st_mode = DTTOIF(e->type_only);
    } else if (known) {
        acl_note(fd, name, sb);
    } else {
        e->ok = fstatat(fd, name, sb, AT_SYMLINK_NOFOLLOW) == 0;
        if (e->ok) acl_note(fd, name, sb);
    }
    if (!e->ok || !S_ISLNK(sb->st_mode)) return true;
    char buf[LINK_BUFFER];
    char *target = inline_link ? entry_text(e) + e->namelen + 1 : buf;
    size_t len = read_link_text(fd, name, target);
    if (!inline_link) {
        e->own_link = static_cast<char *>(malloc(len + 1));
        if (!e->own_link) {
            e->ok = false;
            e->later = LATER_STATUS;
            return false;
        }
        memcpy(e->own_link, buf, len + 1);
    }
    e->linklen = static_cast<int16_t>(len);
    return true;
}

void collect_subdirs(const chunk_t *c, subdirs_t *subs) {
    for (size_t pos = 0; pos < c->used;) {
        auto *e = reinterpret_cast<const packed_entry_t *>(c->data + pos);
        if (e->ok && S_ISDIR(entry_mode(e))) subdirs_add(subs, e);
        pos += entry_size(e);
    }
}

void free_own_links(chunk_t *c) {
    if (!c->own_links) return;
    for (size_t pos = 0; pos < c->used;) {
        auto *e = reinterpret_cast<packed_entry_t *>(c->data + pos);
        free(e->own_link);
        pos += entry_size(e);
    }
}

}  // namespace walk
