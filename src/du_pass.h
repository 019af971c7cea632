// The summing pass of --du: reads an operand's subtree on threads of its own and
// hands the table (du.cpp) one record per place a directory was met at, the
// sightings of files with several links, and whether any place was a loop.
#pragma once

#include "du.h"
#include "du_known.h"

/// One place a directory was met at, and what it holds once the pass is over.
struct du_dir_t {
    dev_t dev;
    ino_t ino;
    du_dir_t *up;        // the enclosing place, null for the operand
    long long total;     // its own figure, then (du.cpp) what lies below it too; saturates
    long long held;      // its entries' figures added, each as it shows (du.cpp adds the subdirectories'); saturates
    time_t newest;       // the newest modification time of it and its entries, then (du.cpp) of all below it
    int depth;           // 0 for the operand
    bool partial;        // it, or something below it, could not be read
    bool reported;       // the pass wrote the message for this directory's own read
    bool loop;           // the very directory of a place above it: not entered, adds nothing above
    unsigned stamp;      // the last hard-linked file added through it (du.cpp)
    du_known_list_t *known;   // the directory as its reader read it, for the listing; null when not kept
    du_dir_t *next;      // the pass's list, then the table's bucket
};

/// A file with more than one link, seen in a directory: it counts once in each
/// directory above any of the places it is seen in.
struct du_link_t {
    dev_t dev;
    ino_t ino;
    long long figure;
    du_dir_t *dir;
};

/// What the pass gathered, owned by the caller: dirs chained along next (free each),
/// links one malloc'd array.
struct du_gathered_t {
    du_dir_t *dirs;
    size_t ndirs;
    du_link_t *links;
    size_t nlinks;
    bool loops;          // some place is a loop: places must be told apart by their chain
};

/// Main thread: sums the subtree below root on at most threads threads (the main one
/// included, fewer when the descriptor budget is small). What could not be read is
/// written to standard error, in the order of the paths, before it returns; refused
/// memory ends the run ("Abort Memory exhaust.") once every thread has stopped.
void du_pass_run(const nodeinfo_t *root, int threads, du_gathered_t *out);
