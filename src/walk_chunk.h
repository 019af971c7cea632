// Entries and chunks: the format in which a directory's reader hands its entries
// to the printer, both sides read it; and the subdirectory records a reader keeps
// to rank its children. A chunk belongs to the worker that fills it until it is
// published, then to the main thread (see walker.cpp).
#pragma once

#include "node.h"
#include "settings.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <dirent.h>

namespace walk {

inline void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// An entry in a chunk: this header, then its status unless the type alone stands
// for it (most entries of a run that needs no status: a fifth of the bytes), then
// its name, NUL, and unless own_link is set the link target, NUL.
struct packed_entry_t {
    char *own_link;         // link target in a block of its own (status split among workers), or null
    uint16_t namelen;       // bytes of the name
    int16_t linklen;        // bytes of the link target, -1 unless a link
    bool ok;                // the status could be taken
    uint8_t later;          // later_work: what the main thread does itself (a worker lacked memory)
    uint8_t type_only;      // DT_* when nothing needs more than the type the directory gave
                            // (a link's status then holds that type alone), else DT_UNKNOWN:
                            // a status call. Set before the name is written: it places the name.
};

// A link keeps room for a status even when typed: the main thread takes it there
// when a worker could not store the target.
inline bool entry_has_status(const packed_entry_t *e) { return e->type_only == DT_UNKNOWN || e->type_only == DT_LNK; }
inline struct stat *entry_status(packed_entry_t *e) { return reinterpret_cast<struct stat *>(e + 1); }
inline const struct stat *entry_status(const packed_entry_t *e) { return reinterpret_cast<const struct stat *>(e + 1); }
inline char *entry_text(packed_entry_t *e) {
    return reinterpret_cast<char *>(e + 1) + (entry_has_status(e) ? sizeof(struct stat) : 0);
}
inline const char *entry_text(const packed_entry_t *e) { return entry_text(const_cast<packed_entry_t *>(e)); }
inline mode_t entry_mode(const packed_entry_t *e) {
    return entry_has_status(e) ? entry_status(e)->st_mode : DTTOIF(e->type_only);
}

// Work a worker could not do for want of memory, left to the main thread.
enum later_work : uint8_t { LATER_NONE, LATER_STATUS, LATER_EXCLUDE };

constexpr size_t ENTRY_ALIGN = alignof(packed_entry_t);
constexpr size_t STATUS_ENTRY = sizeof(packed_entry_t) + sizeof(struct stat);   // header and status
constexpr size_t MAX_ENTRY = (STATUS_ENTRY + 256 + LINK_BUFFER + ENTRY_ALIGN) & ~(ENTRY_ALIGN - 1);
constexpr size_t CHUNK_FIRST = 2048;        // bytes of a job's first chunk (a few entries: most directories
                                            // of a deep chain hold one); each next one doubles
// Largest chunk, also the main thread's own: with its header below 64 KiB, so that
// freeing one never makes the C library consolidate and trim its heap (a trim
// flushes the TLB of every core that runs a worker).
constexpr size_t CHUNK_LAST = 64 * 1024 - 256;

struct chunk_t {
    std::atomic<chunk_t *> next;   // the chunk published after this one, null until then
    size_t used;                   // bytes of entries in data
    size_t size;                   // capacity of data
    bool own_links;                // some entry's own_link may be set
    chunk_t *next_spent;           // consumed: the chunk handed back before it
    alignas(ENTRY_ALIGN) char data[];
};

inline size_t entry_size(const packed_entry_t *e) {
    size_t n = (entry_has_status(e) ? STATUS_ENTRY : sizeof(packed_entry_t)) + e->namelen + 1 +
               (e->linklen >= 0 && !e->own_link ? e->linklen + 1 : 0);
    return (n + ENTRY_ALIGN - 1) & ~(ENTRY_ALIGN - 1);
}

// Subdirectories met while reading, copied out as record look-alikes so that
// sort_function ranks them as the printer will rank the records.
struct subdirs_t {
    nodeinfo_t **list;      // malloc'ed records, each followed by its name
    int count;              // records in list
    int capacity;           // room in list
    bool failed;            // memory ran short: no read-ahead below this directory
};

/// Adds a record of the subdirectory entry e to subs (failed set when memory is refused).
void subdirs_add(subdirs_t *subs, const packed_entry_t *e);
/// Frees the records left in subs and the list.
void subdirs_free(subdirs_t *subs);
/// Copies the subdirectories of a complete chunk to subs.
void collect_subdirs(const chunk_t *c, subdirs_t *subs);
/// Frees the link targets that entries of a chunk hold in blocks of their own.
void free_own_links(chunk_t *c);
/// Takes the status of an entry (and its link target) relative to the directory fd,
/// or makes it from type_only; false when a block of its own for the target is
/// refused: the entry is then left to the main thread (LATER_STATUS), without status.
/// With known, the status is in the entry already (--du's pass took it): no call is made for it.
bool take_status(int fd, packed_entry_t *e, bool inline_link, bool known = false);

// Entries of a chunk that take a status call (the split of a large directory counts them).
constexpr int MAX_CHUNK_ENTRIES = CHUNK_LAST / STATUS_ENTRY + 1;

}  // namespace walk
