// Records of file-system entries, their marks and buffers, and the reader's
// interface (node.cpp): records, paths, reading directories, ordering.
#pragma once

#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

/// One file-system entry: a root operand or an entry read from a directory.
struct nodeinfo_t {
    int flag;            // marks: LAST_BRANCH, NAME_MATCHED; 0 when created
    int namelen;         // bytes in name, 0 until known; fills padding, size unchanged
    char *name;          // owned: operand text for a root, d_name otherwise
    char *symlink;       // owned: link target text, null unless a symbolic link
    struct stat sb;      // lstat of the entry itself, links never followed
    nodeinfo_t *parent;  // borrowed: the directory's record, null for a root
    nodeinfo_t *link;    // next sibling, null at the end of a list
};

/// The entries of one directory, alive only while it is listed.
struct nodestack_t {
    int count;           // number of records chained from link
    nodeinfo_t *link;    // first record, null while empty
};

static_assert(__builtin_offsetof(nodeinfo_t, name) == 2 * sizeof(int), "namelen must stay in padding");

/// Length of a record's name, remembered in the record.
inline int node_name_len(nodeinfo_t *node) {
    if (node->namelen == 0) node->namelen = static_cast<int>(strlen(node->name));
    return node->namelen;
}

constexpr int PATH_BUFFER = 1024;   // composed entry path, terminator included
constexpr int LINK_BUFFER = 1024;   // link target, terminator included

constexpr int LAST_BRANCH = 2;   // no later sibling is shown: blank column below
constexpr int NAME_MATCHED = 4;  // the name matched a filename pattern

/// Compares two records through pointers to them, as qsort hands them.
typedef int (*sort_function_t)(const void *, const void *);

/// Text of a record's chain: mode 0 its path, 'h' or 'H' its link target; free with xfree.
char *make_chain_text(nodeinfo_t *node, int mode);
/// New string with the record's path, null for null; free with xfree.
char *make_pathname(nodeinfo_t *node);
/// New record for an entry, or null when its status cannot be taken.
nodeinfo_t *alloc_nodeinfo(nodeinfo_t *parent, const char *node_name);
/// New record for an entry a source handed over (walker.h), or null as alloc_nodeinfo.
nodeinfo_t *alloc_item_record(nodeinfo_t *parent, const struct walk_item_t *item);
/// Opens a directory only as the very entry whose status sb holds: its descriptor, or -1 (errno set).
/// With searchable, also whether names can be looked up in it (it can be read but not searched).
int open_listed_dir(const char *path, const struct stat *sb, int at = AT_FDCWD, bool *searchable = nullptr);
/// Reads a link's target (relative to dirfd, or by path when dirfd < 0) into a buffer
/// of LINK_BUFFER bytes; "" when it cannot be read, cut to LINK_BUFFER - 1 bytes. Returns its length.
size_t read_link_text(int dirfd, const char *path, char *buf);
/// Drops what the path builder keeps about a record that is being freed.
void forget_chain_plan(const nodeinfo_t *node);
/// Frees a chain of records along link; accepts null.
void free_nodeinfo(nodeinfo_t *node);
/// Opens a directory at path and reads it into a new unordered list; null when it cannot
/// be opened. look_ahead: no messages, and only directories have a status record.
nodestack_t *read_listed_dir(nodeinfo_t *dir, const char *path, bool look_ahead);
/// read_listed_dir's look-ahead on the file system: the directory opened by path, quietly.
nodestack_t *read_dir_quietly(nodeinfo_t *dir, const char *path);
/// Reads the entries of the directory the run's source opened last into a new unordered list.
nodestack_t *read_opened_entries(nodeinfo_t *dir);
/// Reads, orders, prints and frees the entries of a directory; returns 0.
int do_list_tree(nodeinfo_t *parent);
/// Set for the last operand of a run that prints no pool report: the entries of its
/// top directory are left unfreed, the run ending right after.
void keep_last_entries(bool keep);
/// Number of records from node up to its root, both included; 0 for null.
int get_depth(nodeinfo_t *node);
/// Depth of dir (1 for a root) when it is the directory being listed innermost, else 0;
/// serial, when given, gets a number unique to this stay of it on the stack of
/// directories being listed (chain_text.h).
int dir_stack_depth_of(const nodeinfo_t *dir, unsigned long *serial);
/// The record listed at depth (1 to the innermost), null when unknown, and its serial.
const nodeinfo_t *dir_stack_at(int depth, unsigned long *serial);
/// Orders a list of at least one record and sets the marks.
void sort_node(nodestack_t *nodestack, sort_function_t func);
int sort_by_name(const void *a, const void *b);
int sort_by_mtime(const void *a, const void *b);
int sort_by_size(const void *a, const void *b);
int sort_by_version(const void *a, const void *b);
int sort_by_none(const void *a, const void *b);
/// Index of the last directory in the array, -1 when there is none.
int find_last_dir(nodeinfo_t **nodea, int count);
