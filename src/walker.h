// Read-ahead walker: worker threads read the directories that the printer will
// need next; the main thread takes each directory's entries in read order, or
// reads the directory itself when no worker has started it. Which directories
// are read at all and which entries are left out is the filters' decision
// (filter.h), asked on every thread alike: the workers ask them of records of
// their own that mirror the printer's (name, status, parent chain).
#pragma once

#include "walk_threads.h"   // the thread counts, which the driver and the --du pass read too

#include <cstddef>
#include <sys/stat.h>

struct nodeinfo_t;
struct nodestack_t;

/// One entry of the directory being read, in the order the directory gave it.
struct walk_item_t {
    const char *name;        // the entry's name
    size_t namelen;          // bytes in name
    const struct stat *sb;   // its status, null when it could not be taken
    const char *link;        // link target ("" when unreadable), null unless a link
    int index;               // place among the entries of the directory, from 0
    bool typed;              // sb holds the type alone (a listed path); walk_next leaves it as it was
};

/// Starts reading ahead below an operand whose record is root.
void walker_begin_operand(nodeinfo_t *root);
/// Starts the entries of a directory record whose path is path; false when it cannot be opened.
bool walk_open(nodeinfo_t *dir, const char *path);
/// The next entry of the directory opened last; false at its end.
bool walk_next(walk_item_t *item);
/// Ends the read of the directory opened last. One the main thread read itself stays open, for
/// opening its subdirectories by name, until the main thread reads another one or the walk stops.
void walk_close();
/// After walk_close: the place of each entry (by index) in the order the printer
/// sorts the directory listed innermost, -1 for one without status; null when no
/// worker ranked them. *count gets the number of entries.
const int *walk_ranks(int *count);
/// Every entry below the directory opened by the matching walk_open has been printed.
void walk_leave();
/// The entries of a directory read quietly for a look-ahead, or null as
/// read_dir_quietly; descriptors held by the walk are given up before a refused
/// open counts as a failure.
nodestack_t *walk_look(nodeinfo_t *dir, const char *path);
/// Stops and joins every worker; the walk goes on on the main thread. Safe to call twice.
void walker_stop();
