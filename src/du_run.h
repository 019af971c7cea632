// --du with --summary and several operands: the total of them all, as du -c
// counts it. A directory or a file with several links that an earlier operand
// already counted adds nothing again: operands may share hard-linked files, and
// one may lie inside another. Main thread only, between the operands' passes.
#pragma once

#include "du_pass.h"

/// Notes the summed tree of an operand: its places (all n of them, totals final)
/// and its sightings of files with several links, sorted by file.
void du_run_note_tree(du_dir_t *const *places, size_t n, const du_link_t *links, size_t nlinks);
/// Notes an operand that is not a directory, named by path, of status sb.
void du_run_note_file(const char *path, const struct stat &sb);
/// What the operand noted last adds to the run's total.
long long du_run_fresh();
