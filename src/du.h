// --du: every directory's size is the total of its whole subtree. A summing pass
// runs over each operand before its listing, on threads of its own, and leaves
// a table of totals keyed by device and inode that every thread may read while
// the operand is listed.
#pragma once

#include "dirvex.h"

enum du_mode { DU_OFF, DU_APPARENT, DU_DISK };
extern int opt_du;   // du_mode: --du, --du=apparent (st_size), --du=disk (st_blocks * 512)

/// --du=WORD (null for --du alone); false for a word that names no mode.
bool du_set_mode(const char *word);

/// An entry's own figure in the run's mode: its apparent or its allocated size.
inline long long du_own_figure(const struct stat &sb) {
    return opt_du == DU_DISK ? static_cast<long long>(sb.st_blocks) * 512 : static_cast<long long>(sb.st_size);
}

/// With --du, a directory's total (its own figure for one the pass did not see);
/// other entries their own figure. Any thread, while the operand is listed.
long long du_figure(const struct stat &sb);
/// Whether a directory's total misses something: below it a directory could not
/// be read, or the pass never saw it. Any thread, while the operand is listed.
bool du_total_partial(const struct stat &sb);
inline bool du_partial(const struct stat &sb) { return opt_du && du_total_partial(sb); }

/// Written right after the figure of a partial total, in the place of a blank of the
/// long listing's size field, so that the columns stay where they are.
constexpr char DU_PARTIAL_MARK = '+';

/// The size an entry shows in the long listing, JSON, the web page and -z: its
/// own st_size without --du.
inline long long shown_size(const struct stat &sb) { return opt_du ? du_figure(sb) : static_cast<long long>(sb.st_size); }

/// Main thread, after the filters are told of the operand and before its walk:
/// sums the subtree below root on threads threads (the main one included).
void du_begin_operand(const nodeinfo_t *root, int threads);
/// The threads the pass runs on: a count chosen by the user as it stands, else the walk's default
/// with a floor on a machine of more than one processor.
int du_pass_threads();
/// Main thread, after the operand's listing (no thread reads the table any more).
void du_end_operand();
