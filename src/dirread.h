// Reading a directory's entries straight from its descriptor with getdents64:
// a buffer of the kernel's records and a cursor in it, without the C library's
// directory stream (which costs a second fstat, F_GETFL and F_SETFD per open).
// A reader belongs to one thread at a time; the caller owns the descriptor.
// Under --du a reader may give out the entries of a directory as the summing
// pass read it instead (du_known.h): the same entries in the same order.
#pragma once

#include <cstddef>
#include <sys/types.h>

struct du_known_list_t;
struct du_known_t;

constexpr size_t DIRREAD_BUFFER = 32 * 1024;   // as much as the C library reads at a time

struct dirread_t {
    int fd;                         // the open directory, -1 when none
    size_t pos, end;                // the records of buf not given out yet
    off_t next_off;                 // where the entry after the last one given out begins
    off_t end_off;                  // no entry from this offset on is given out (-1: to the end)
    long given;                     // entries given out, "." and ".." too
    bool searchable;                // names can be looked up in fd (its opener found out, or a status relative to it succeeded)
    const du_known_list_t *replay;  // the pass's reading of the directory, given out instead of reading it; or null
    size_t replay_next;             // its entries given out
    alignas(8) char buf[DIRREAD_BUFFER];
};

/// One entry as the directory gives it.
struct dirread_entry_t {
    const char *name;               // in the reader's buffer, valid until the next call
    size_t namelen;                 // bytes in name
    unsigned char type;             // DT_REG, DT_DIR, ... or DT_UNKNOWN
    ino_t ino;                      // inode number the directory records
    const du_known_t *known;        // what the pass kept of it, status included when it took one; or null
};

/// Starts reading the directory open at fd from where its offset stands; searchable
/// when the caller knows that names can be looked up in it.
void dirread_start(dirread_t *d, int fd, bool searchable = false);
/// Gives out the entries of list from now on instead of reading the descriptor
/// (nothing changes for a null list). Right after dirread_start.
void dirread_replay(dirread_t *d, const du_known_list_t *list);
/// The next entry other than "." and ".."; false at the end, at end_off, or on an
/// error (errno is 0 at the end). An error leaves the reader where it was.
bool dirread_next(dirread_t *d, dirread_entry_t *e);
/// Puts the descriptor's offset back after the last entry given out (the start of a
/// descriptor read from its start), so that another reader goes on from there.
void dirread_unread(dirread_t *d);
