// Filters: which entries a walk leaves out before their status is taken, and
// which of the directories it shows it reads. Each filter is a pure,
// thread-safe predicate, asked on every thread alike (the printer's and the
// workers'), of records that mirror the printer's (name, status, parent chain);
// an entry filter is given the directory's descriptor, so that it may read
// files in it. Filters allocate outside the pools and report refused memory
// as an answer, never by ending the run: that is the caller's to decide.
#pragma once

#include "dirvex.h"

enum filter_answer { FILTER_KEEP, FILTER_DROP, FILTER_NO_MEMORY };

/// Whether the entry name of directory dir (open at dirfd, -1 when it is not)
/// stays in the walk: a dropped one is never stat'ed, shown, counted or opened.
filter_answer filter_entry(const nodeinfo_t *dir, int dirfd, const char *name);

/// Whether any entry filter may drop an entry: false lets a reader skip filter_entry.
bool filters_any();

/// filter_entry for the printer's thread: refused memory ends the run.
bool filter_drops(const nodeinfo_t *dir, int dirfd, const char *name);

/// filter_drops for an entry whose type is known without a status (a listed path,
/// which has no directory to open); after filter_begin_operand.
bool filter_drops_typed(const nodeinfo_t *dir, const char *name, bool is_dir);

/// Whether a shown directory's entries are read: every directory filter lets it
/// (within the depth limit, on its operand's file system with --one-file-system).
bool dir_listed(nodeinfo_t *dir);

/// Whether what a directory holds counts in the totals of --du: every directory
/// filter that decides what is counted (--one-file-system) lets it be read; the
/// depth limit only decides what is shown. Any thread.
bool dir_counted(const nodeinfo_t *dir);

/// Main thread, before the walk of an operand whose record is root: lets each
/// filter read what it needs about the operand's surroundings.
void filter_begin_operand(const nodeinfo_t *root);
