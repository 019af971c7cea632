// --du: the directories as the summing pass read them, kept so that the listing
// that follows reads each one from here (names, types and statuses, in the order
// the directory gave them) instead of reading it and asking each entry's status
// again. Bounded: past KNOWN_LIMIT bytes in all, a directory keeps nothing and the
// listing reads it as it would without.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/stat.h>

/// One entry as the pass read it: what the directory gave, and the part of its
/// status that the listing reads, when the pass took it and it is the entry's own
/// (a mount point's is the mounted root's: not kept, the listing asks).
struct du_known_t {
    uint64_t ino;        // d_ino
    int64_t off;         // d_off: where the entry after it begins
    int64_t size;        // st_size
    int64_t blocks;      // st_blocks
    int64_t mtime;       // st_mtim.tv_sec
    uint32_t mtime_ns;   // st_mtim.tv_nsec
    uint32_t mode;       // st_mode
    uint32_t nlink;      // st_nlink, the largest 32-bit number for more
    uint32_t uid, gid;
    uint32_t name;       // where its name begins in the list's names
    uint16_t namelen;
    uint8_t type;        // d_type
    bool has_status;     // the fields from size on hold its status
};

/// A directory as the pass read it, every entry but "." and "..", the ones the
/// filters left out too; one malloc'd block: this, the entries, their names.
struct du_known_list_t {
    size_t count;
    const char *names;   // each name ended by a NUL
    du_known_t items[];
};

/// Bytes that all the kept lists may take together.
constexpr size_t KNOWN_LIMIT = size_t{256} << 20;

/// Whether the listing reads the statuses of the entries of a directory at depth
/// (0 for the operand): it needs statuses and goes that deep. Settled options.
bool du_known_wanted(int depth);
/// Notes, for the directory the calling thread is summing, an entry as the
/// directory gave it: inode ino, type, name, and off where the next one begins.
void du_known_note(uint64_t ino, int64_t off, unsigned char type, const char *name, size_t namelen);
/// Notes sb as the status of the entry noted last, of a directory on dev.
void du_known_status(dev_t dev, const struct stat &sb);
/// The calling thread's entries noted since its last seal, as a list, and forgets
/// them; null when there are none, partly (the directory was read or summed in
/// part on this thread), memory was refused, or the limit is reached.
du_known_list_t *du_known_seal(bool partly);
/// Frees a sealed list (null too) and gives its bytes back to the limit.
void du_known_free(du_known_list_t *l);
/// The kept status of entry k, of a directory on dev, into out.
void du_known_fill(const du_known_t *k, dev_t dev, struct stat *out);
