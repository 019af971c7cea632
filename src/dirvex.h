// dirvex: shared records, marks, run settings and the interfaces of every module.
#pragma once

#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "wildmatch.h"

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

/// Bytes between a directory's path and an entry's name: none after a path that is exactly "/".
inline size_t path_separator_len(const char *path, size_t len) { return len == 1 && path[0] == '/' ? 0 : 1; }

constexpr int LAST_BRANCH = 2;   // no later sibling is shown: blank column below
constexpr int NAME_MATCHED = 4;  // the name matched a filename pattern

typedef int (*sort_function_t)(const void *, const void *);

// ---- Run settings (written only while the options are read) ----
extern int opt_verbose;
extern int opt_longprint;
extern int opt_revsort;
extern int opt_dironly;
extern int opt_ncolumns;
extern int opt_maxdepth;
extern int opt_html;
extern sort_function_t sort_function;
extern const char *program_name;

// ---- Pattern list (dirvex.cpp) ----
extern char **opt_fnmatch;
extern int opt_count_fnmatch;
/// Appends a pattern that stays valid for the run; an empty one is ignored.
void add_fnmatch(char *pattern);
/// Appends every non-empty line of a file; usage() when it cannot be opened.
void pattern_file(const char *filename);
/// Hands every non-empty line of a pattern file to add; false, errno set, when it cannot be opened.
bool read_pattern_file(const char *filename, void (*add)(char *pattern));
/// Writes the pattern list, one line per pattern.
void fnmatch_information();

// ---- Driver (dirvex.cpp) ----
/// Writes the usage text to standard error and exits with status 2.
[[noreturn]] void usage(const char *progname);
/// Writes the same usage text to standard output.
void write_usage(const char *progname);
/// Reads the options into the run settings; returns the index of the first operand.
int read_options(int argc, char **argv);
/// The whole run; returns the exit status.
int dirvex_main(int argc, char **argv);

// ---- Records, walk, ordering (node.cpp) ----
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

// ---- Tree output (print.cpp) ----
/// Prints each entry of a chain and the subtree below each directory; returns 0.
/// ahead, when given, holds the first count records of the chain in its order
/// (only fetched ahead of their turn: a shorter chain or other records do no harm).
int print_nodeinfo(nodeinfo_t *node, nodeinfo_t *const *ahead = nullptr, int count = 0);
/// Counts one entry, writes its line when shown, descends into a directory.
void print_node_type(nodeinfo_t *node);
/// Writes the line of one entry, newline included, in the run's format.
void print_tree(nodeinfo_t *node);
/// What a format writes around and within the text tree's line (the text tree, the HTML fragment).
struct text_line_t {
    void (*open)(nodeinfo_t *node);               // after the indentation, before the branch
    void (*branch)(bool last);                    // in front of a child's name
    int branch_width;                             // columns the branch takes
    void (*text)(const char *text, size_t len);   // a name or a link target
    void (*close)();                              // after the name and the link target
};
/// Writes the line of one entry as the text tree shows it.
void print_text_line(nodeinfo_t *node);
/// The same line with a format's parts in it.
void print_text_line_as(nodeinfo_t *node, const text_line_t &line);
/// Counts an entry that a hide row keeps from its line (-d, -f) by its type, and in
/// --summary when in_summary (the rows that hide it say so): the printer's own count
/// of one it meets, and the cut's of one that --filelimit leaves out.
void print_count_unshown(const nodeinfo_t *node, bool in_summary);
/// Writes the line that ends a directory cut short by --filelimit: how many more entries it holds.
void print_more_line(nodeinfo_t *parent, long more);
/// That line as the text tree shows it.
void print_text_more(nodeinfo_t *parent, long more);
/// The same line with a format's branch in it.
void print_text_more_as(nodeinfo_t *parent, long more, const text_line_t &line);
/// Writes the indentation for the children of node; returns the width left.
int print_dir_indent(nodeinfo_t *node);
/// Drops what the printer keeps about a record that is being freed.
void print_forget_record(const nodeinfo_t *node);
/// Writes the counts of entries by type.
void print_node_count();
/// Writes a name or pattern of verbose text to standard output, escaped as the run's format needs.
void put_text(const char *text);
