// Orderings of a directory's entries, each described once: what it compares,
// which way, whether directories come first, and how ties fall. The printer's
// sort, the readers that rank a directory's entries ahead of the printer and the
// lists of subdirectories that become the readers' jobs all order through these,
// so no two of them can disagree about where an entry goes.
#pragma once

#include "node.h"
#include "du.h"

#include <cstring>

enum order_key {
    ORDER_OTHER,   // a comparator outside the table: only the printer sorts by it, stably
    ORDER_NAME,    // the name's bytes, unsigned, ascending
    ORDER_MTIME,   // modification time in whole seconds, newest first
    ORDER_SIZE,    // size in bytes, largest first
    ORDER_VERSION, // the name with its digit runs read as numbers (order_versions), ascending
    ORDER_NONE,    // the order the directory gave its entries in: nothing compared, nothing ranked
};

/// An ordering as the run uses it: its key, -r, and --dirs-first (directories
/// ahead of every other type, each group in the key's order).
struct order_t {
    order_key key;
    bool reverse;
    bool dirs_first = false;
};

/// The ordering that a comparator of the printer stands for (ORDER_OTHER for one
/// outside the table), with -r.
order_t order_of(sort_function_t compare);

/// The comparator of --dirs-first over within, the ordering of each group: it
/// stands for within's ordering with dirs_first set. Called while the options are read.
sort_function_t order_dirs_first(sort_function_t within);

/// Sorts records into the ordering of compare. They come as a directory's list
/// holds them, last read first, and ties keep that order (order_tie_first).
void order_records(nodeinfo_t **recs, int count, sort_function_t compare);
/// The same for records that come in read order (the subdirectories a reader
/// meets): they fall exactly where order_records puts the records of that directory.
void order_records_read(nodeinfo_t **recs, int count, sort_function_t compare);

/// The number an ordering by time or size compares: the size is the one shown (with --du a directory's total).
inline long long order_number(order_key key, const struct stat &sb) {
    return key == ORDER_MTIME ? static_cast<long long>(sb.st_mtim.tv_sec) : shown_size(sb);
}

/// Two numbers in their ordering's direction: the larger first. -1, 0 or 1.
inline int order_numbers(long long a, long long b) { return (a < b) - (a > b); }

/// Two names in their ordering's direction: by bytes. -1, 0 or 1.
inline int order_names(const char *a, const char *b) {
    int c = strcmp(a, b);
    return (c > 0) - (c < 0);
}

/// Two names as version strings: a leading "." first, then a trailing run of
/// suffixes (".tar.gz", "~") set aside unless all else is equal; digit runs compare
/// as numbers (leading zeros ignored), '~' below everything (even the end), letters
/// below every other byte. Names equal that way fall back to their bytes. -1, 0 or 1.
int order_versions(const char *a, const char *b);

/// Whether an entry of this mode, or a record, comes first in --dirs-first's groups (a directory).
inline bool order_group_first_mode(mode_t mode) { return S_ISDIR(mode); }
inline bool order_group_first(const struct stat &sb) { return order_group_first_mode(sb.st_mode); }

/// True when the run keeps each directory's read order (--sort=none), grouped or not.
extern bool order_read_kept;

/// A comparison turned round by -r.
inline int order_directed(bool reverse, int c) { return reverse ? -c : c; }

/// order_directed(reverse, order_names(a, b)) < 0, as a sort asks it.
inline bool order_names_before(bool reverse, const char *a, const char *b) {
    int c = strcmp(a, b);
    return reverse ? c > 0 : c < 0;
}

/// order_directed(reverse, order_numbers(a, b)) < 0, as a sort asks it.
inline bool order_numbers_before(bool reverse, long long a, long long b) { return reverse ? a < b : a > b; }

/// Ties: entries of equal keys keep the order of the list they are in, as a
/// stable sort leaves them; the list holds a directory's entries last read first,
/// so of two equal keys the one read later (the larger read index) comes first.
inline bool order_tie_first(int read_index_a, int read_index_b) { return read_index_a > read_index_b; }
