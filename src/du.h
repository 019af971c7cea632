// --du: every directory's size is the total of its whole subtree. A summing pass
// runs over each operand before its listing, on threads of its own, and leaves
// a table of totals, one for each place a directory was met at, that every
// thread may read while the operand is listed.
#pragma once

#include "node.h"

#include <atomic>

enum du_mode { DU_OFF, DU_APPARENT, DU_DISK, DU_INODES };
extern int opt_du;   // du_mode: --du, --du=apparent (st_size), --du=disk (st_blocks * 512), --du=inodes (entries)

/// --du=WORD (null for --du alone); false for a word that names no mode.
bool du_set_mode(const char *word);

/// a + b for figures, which are never negative: the largest number rather than a wrap.
inline long long du_add(long long a, long long b) {
    long long r;
    return __builtin_add_overflow(a, b, &r) ? __LONG_LONG_MAX__ : r;
}

/// The same, into *figure, which other threads may be adding to at once.
inline void du_add_to(long long *figure, long long n) {
    std::atomic_ref<long long> at(*figure);
    long long was = at.load(std::memory_order_relaxed);
    while (!at.compare_exchange_weak(was, du_add(was, n), std::memory_order_relaxed)) {}
}

/// An entry's own figure in the run's mode: its apparent or its allocated size
/// (the largest number for one beyond it), or 1 when entries are counted.
inline long long du_own_figure(const struct stat &sb) {
    long long disk;
    if (opt_du == DU_INODES) return 1;
    if (opt_du != DU_DISK) return static_cast<long long>(sb.st_size);
    return __builtin_mul_overflow(static_cast<long long>(sb.st_blocks), 512LL, &disk) ? __LONG_LONG_MAX__ : disk;
}

/// With --du, a directory's total (its own figure for one the pass did not see);
/// other entries their own figure. Any thread, while the operand is listed.
long long du_figure(const struct stat &sb);
/// Whether a directory's total misses something: below it a directory could not
/// be read, or the pass never saw it. Any thread, while the operand is listed.
bool du_total_partial(const struct stat &sb);
inline bool du_partial(const struct stat &sb) { return opt_du && du_total_partial(sb); }

/// The same for the printer's record of a directory, told by its place: a directory
/// met at two places (a loop back to an ancestor) has a figure at each.
long long du_figure(const nodeinfo_t *node);
bool du_total_partial(const nodeinfo_t *node);
inline bool du_partial(const nodeinfo_t *node) { return opt_du && du_total_partial(node); }
/// What the entries of directory dir hold together, each entry's figure added (a file
/// linked twice in it counts twice, as it shows twice): what a share is a part of.
/// 0 for a directory the pass did not see. Any thread, while the operand is listed.
long long du_held(const nodeinfo_t *dir);
/// The newest modification time in node's subtree (its own for a file, or for a
/// directory the pass did not see). Any thread, while the operand is listed.
time_t du_newest(const nodeinfo_t *node);
struct du_known_list_t;
/// Directory dir as the pass read it, its entries' statuses included (du_known.h),
/// null when it kept none: the listing need not read it again. Any thread, while
/// the operand is listed.
const du_known_list_t *du_known_of(const struct stat &dir);
/// Whether the pass already wrote the message for its failure to read directory dir:
/// the printer then writes none of its own. Main thread, while the operand is listed.
bool du_reported(const nodeinfo_t *dir);

/// Written right after the figure of a partial total, in the place of a blank of the
/// long listing's size field, so that the columns stay where they are.
constexpr char DU_PARTIAL_MARK = '+';

/// The size an entry shows in the long listing, JSON, the web page and -z: its
/// own st_size without --du.
inline long long shown_size(const struct stat &sb) { return opt_du ? du_figure(sb) : static_cast<long long>(sb.st_size); }
inline long long shown_size(const nodeinfo_t *node) { return opt_du ? du_figure(node) : static_cast<long long>(node->sb.st_size); }

/// Main thread, after the filters are told of the operand and before its walk:
/// sums the subtree below root on at most threads threads (the main one included),
/// writes what it could not read to standard error, and ends the run on refused memory.
void du_begin_operand(const nodeinfo_t *root, int threads);
/// The threads the pass runs on: a count chosen by the user as it stands, else the walk's default
/// with a floor on a machine of more than one processor.
int du_pass_threads();
/// Main thread, after the operand's listing (no thread reads the table any more).
void du_end_operand();
