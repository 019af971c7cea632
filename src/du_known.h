// --du: the statuses the summing pass took, kept per directory so that the
// listing that follows reads each entry's status from them instead of asking the
// file system again. Bounded: past KNOWN_LIMIT bytes in all, a directory keeps
// none and the listing asks as it would without them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/stat.h>

/// The part of an entry's status that the listing reads, keyed by the inode its
/// directory records for it (which is its own: entries whose status says
/// otherwise, mount points, are not kept).
struct du_known_t {
    uint64_t ino;
    int64_t size;        // st_size
    int64_t blocks;      // st_blocks
    int64_t mtime;       // st_mtim.tv_sec
    uint32_t mtime_ns;   // st_mtim.tv_nsec
    uint32_t mode;       // st_mode
    uint32_t nlink;      // st_nlink, the largest 32-bit number for more
    uint32_t uid, gid;
};

/// A directory's kept statuses, sorted by inode; one malloc'd block.
struct du_known_list_t {
    size_t count;
    du_known_t items[];
};

/// Bytes that all the kept lists may take together.
constexpr size_t KNOWN_LIMIT = size_t{256} << 20;

/// Whether the listing reads the statuses of the entries of a directory at depth
/// (0 for the operand): it needs statuses and goes that deep. Settled options.
bool du_known_wanted(int depth);
/// Notes, for the directory the calling thread is summing, the status sb of an
/// entry that the directory records as inode ino; dev is the directory's device.
void du_known_note(uint64_t ino, dev_t dev, const struct stat &sb);
/// The calling thread's statuses noted since its last seal, as a list, and forgets
/// them; null when there are none, partly (the directory was summed in part on
/// this thread), memory was refused, or the limit is reached.
du_known_list_t *du_known_seal(bool partly);
/// Frees a sealed list (null too) and gives its bytes back to the limit.
void du_known_free(du_known_list_t *l);
/// The kept status of the entry that the directory records as inode ino, of type
/// type (DT_UNKNOWN when the directory does not say), on dev, into out; false when
/// none is kept or the type differs. Any thread.
bool du_known_find(const du_known_list_t *l, uint64_t ino, unsigned char type, dev_t dev, struct stat *out);
