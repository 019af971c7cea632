// Sources of directory contents: the file system, read by the walker
// (walker.h), or a list of paths (fromfile.h). One is chosen once after the
// options are read, as the format is; the driver and the printer read
// operands and directories only through it, so neither knows which it is.
#pragma once

#include "walker.h"

struct nodeinfo_t;
struct nodestack_t;

struct source_t {
    char **(*operands)(char **given);                 // the roots to list, null-ended; given: the command line's
    nodeinfo_t *(*root)(const char *operand);         // an operand's record, null when it is missing
    void (*begin_operand)(nodeinfo_t *root);          // before its walk
    // The entries of one directory, as walker.h describes walk_open and the rest.
    bool (*open)(nodeinfo_t *dir, const char *path);
    bool (*next)(walk_item_t *item);
    void (*close)();
    const int *(*ranks)(int *count);
    void (*leave)();
    void (*stop)();                                   // after the last operand
    nodestack_t *(*look)(nodeinfo_t *dir, const char *path);   // a quiet read for a look-ahead (read_listed_dir)
};

/// The source of this run: the file system until source_choose runs.
extern const source_t *source;

extern const source_t source_walker;   // the file system (source.cpp)
extern const source_t source_list;     // --fromfile (fromfile.cpp)

/// Sets source by the options read; call once they are all read and checked.
void source_choose();
