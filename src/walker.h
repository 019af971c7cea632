// Read-ahead walker: worker threads read the directories that the printer will
// need next; the main thread takes each directory's entries in read order, or
// reads the directory itself when no worker has started it.
#pragma once

#include <cstddef>
#include <sys/stat.h>

struct nodeinfo_t;

/// What decides whether a directory is read: the same facts on every thread.
struct walk_dir_facts_t {
    int depth;               // records from the root down to the directory, both included
    const char *name;        // its name (the operand text for a root)
    size_t namelen;          // bytes in name
    const struct stat *sb;   // its status, links not followed
    dev_t root_dev;          // device of its root operand
};

/// True when the directory is read at all. The printer and the workers both ask
/// this, so that a directory the printer skips is never opened by any thread.
bool walk_reads_dir(const walk_dir_facts_t &facts);

/// One entry of the directory being read, in the order the directory gave it.
struct walk_item_t {
    const char *name;        // the entry's name
    size_t namelen;          // bytes in name
    const struct stat *sb;   // its status, null when it could not be taken
    const char *link;        // link target ("" when unreadable), null unless a link
};

/// Threads that read directories, the main thread included; 1 reads on the main thread only.
void walker_set_threads(int threads);
/// The thread count when none was set: DIRVEX_THREADS, else what suits this machine.
int walker_default_threads();
/// Starts reading ahead below an operand whose record is root.
void walker_begin_operand(nodeinfo_t *root);
/// True when the printer reads this directory (walk_reads_dir on its record).
bool walk_reads_record(nodeinfo_t *dir);
/// Starts the entries of a directory record whose path is path; false when it cannot be opened.
bool walk_open(nodeinfo_t *dir, const char *path);
/// The next entry of the directory opened last; false at its end.
bool walk_next(walk_item_t *item);
/// Ends the read of the directory opened last (its descriptor is closed).
void walk_close();
/// Every entry below the directory opened by the matching walk_open has been printed.
void walk_leave();
/// Stops and joins every worker; the walk goes on on the main thread. Safe to call twice.
void walker_stop();
