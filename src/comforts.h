// Comforts of the printed tree: sizes at a glance, directories before files, and a summary
// line of what each operand's tree shows.
#pragma once

#include "node.h"
#include "gitcol.h"

extern int opt_human_readable;   // --human-readable: sizes as 1.0K, 14K, 2.3M
extern int opt_dirs_first;       // --dirs-first: directories ahead of the other entries
extern int opt_summary;          // --summary: "N directories, M files" after each tree
extern long opt_filelimit;       // --filelimit=N: at most N entries shown a directory, -1 for no limit

/// Settles what the options decide together, once all are read (the order within groups).
void comforts_options_read();

/// Size in powers of 1024 as `ls -lh` writes it (1023, 1.0K, 14K, 8.0E); returns its length.
int format_human_size(long long size, char buf[8]);
/// Writes the size field of a long listing: a blank and ten right-aligned columns.
void out_size_field(long long size);
/// The same for a total of --du: a partial one ends one column earlier, in its mark.
void out_total_field(long long size, bool partial);
/// Writes a size as the long listing shows it, without blanks: in bytes or as
/// --human-readable writes it, and the mark of a partial total after it.
void out_size_text(long long size, bool partial);

/// Lines shown below an operand, by kind.
struct summary_counts_t {
    long directories;    // directory lines shown below the operand
    long files;          // every other line shown below it
    long long size = 0;  // --du: the operands' totals, what several of them share counted once
    bool partial = false;   // --du: one of them is partial
    bool all_operands = false;   // the counts of the whole run rather than of one operand
    long git[GIT_STATES] = {};   // --git: the lines in each state, in the order of "UDRCATM?!"
};
/// Counts a line that is shown, or an entry hidden by rows that have --summary count it
/// (the printer calls it under --summary); the operand's own line is not.
void summary_note_shown(const nodeinfo_t *node);
/// The counts of the operand being listed; the next one starts at zero.
summary_counts_t summary_end_operand();
/// The counts of every operand of the run so far, the current one included.
summary_counts_t summary_totals();
/// Writes "N directories, M files" with the singulars "1 directory" and "1 file";
/// with --du, ", S bytes in all" follows (or the size as --human-readable writes it, ", S in all";
/// ", N entries in all" with --du=inodes); "in all operands" for the counts of the whole run.
/// with --git, "; git: N modified, ..." for each state that some line is in.
void summary_write(summary_counts_t counts);
