// --git: each entry's two status letters as `git status --porcelain` gives them
// for its own repository, a directory's the most important ones below it, and
// the tracked files and directories gone from the work tree drawn in their place.
#pragma once

#include "node.h"
#include "gitstatus.h"

constexpr int GIT_MISSING = 0x400;   // mark: a tracked file or directory gone from the work tree, drawn where it would be
constexpr int GIT_STATES = 9;        // the states --summary counts, one for each letter of "UDRCATM?!"

/// Turns the column on for the run.
void gitcol_enable();
/// Whether it is on.
bool gitcol_active();
/// Whether git can be run; otherwise the run says so and ends (after the options are read).
bool gitcol_git_found();
/// Main thread, before the walk of an operand whose record is root: finds the work
/// tree around it and starts git on it, which runs while the walk reads ahead.
void gitcol_begin_operand(const nodeinfo_t *root);
/// Whether node is in a work tree, and its letters there (blanks when clean),
/// waiting for git when it still runs. Printer only.
bool gitcol_letters(const nodeinfo_t *node, gitletters_t *letters);
/// Where the letters of an entry come from: its repository, and its path there
/// (dir_rel, then a '/' and name when name is not null; the texts stay the
/// printer's while the entry is written).
struct gitplace_t {
    const void *repo = nullptr;
    const std::string *dir_rel = nullptr;
    const char *name = nullptr;
    bool dir = false;
    bool in_git_dir = false;   // at or below a .git, where git reports nothing: blanks
    bool below_only = false;   // a gone directory: only what lay below it counts
};
/// Whether node is in a work tree, and where its letters come from. Printer only.
bool gitcol_locate(const nodeinfo_t *node, gitplace_t *place);
/// Writes the letters of place as gitcol_put_letters does, or bare (raw); while
/// git still runs, the output is held and the letters put in when it answers.
void gitcol_put(const gitplace_t &place, bool raw);
/// Adds to the unordered entries of dir, just read, a record marked GIT_MISSING for
/// each tracked file and each tracked directory gone from it; returns how many. Printer only.
int gitcol_add_missing(nodeinfo_t *dir, nodestack_t *stack);
/// The state --summary counts node in: an index into "UDRCATM?!", -1 for none (a
/// directory's summary of what is below it, a clean entry, one outside a work tree).
int gitcol_state(const nodeinfo_t *node);
/// The name --summary gives state i.
const char *gitcol_state_name(int i);
/// Writes the two letters, coloured when the run is: the index's green, the work tree's red.
void gitcol_put_letters(gitletters_t letters);
