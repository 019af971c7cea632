// Filters: one table of every rule that narrows a walk or a listing, each row
// saying what it decides:
// - skip an entry: it is left out of the walk before its status is taken, never
//   shown, counted or opened (--exclude, --gitignore);
// - hide an entry: it is read and counted (by type, by --du, by --summary when the
//   row says so) but gets no line; a hidden directory's entries are not listed
//   (-d, -f);
// - cut a directory's listing after so many shown entries, with a line that says
//   how many more there are (--filelimit);
// - stop at a shown directory: its entries are not read (-D, --one-file-system).
// Each predicate is pure and thread-safe, asked on every thread alike (the
// printer's and the workers'), of records that mirror the printer's (name,
// status, parent chain); a skip row is given the directory's descriptor, so that
// it may read files in it. Filters allocate outside the pools and report refused
// memory as an answer, never by ending the run: that is the caller's to decide.
#pragma once

#include "node.h"

// FILTER_LATER: a file the filter needs could not be opened on this thread for
// want of descriptors; ask again on the printer's thread, which never gets it.
enum filter_answer { FILTER_KEEP, FILTER_DROP, FILTER_NO_MEMORY, FILTER_LATER };

/// Whether the entry name of directory dir (open at dirfd, -1 when it is not)
/// stays in the walk: a dropped one is never stat'ed, shown, counted or opened.
filter_answer filter_entry(const nodeinfo_t *dir, int dirfd, const char *name);

/// Whether any skip row may drop an entry: false lets a reader skip filter_entry.
bool filters_any();

/// filter_entry for the printer's thread: refused memory ends the run.
bool filter_drops(const nodeinfo_t *dir, int dirfd, const char *name);

/// filter_drops for an entry whose type is known without a status (a listed path,
/// which has no directory to open); after filter_begin_operand.
bool filter_drops_typed(const nodeinfo_t *dir, const char *name, bool is_dir);

/// Whether a shown directory's entries are read: no stop row stops it (the depth
/// limit, another file system with --one-file-system).
bool dir_listed(nodeinfo_t *dir);

/// Whether what a directory holds counts in the totals of --du: no stop row that
/// decides what is counted (--one-file-system) stops it; the depth limit only
/// decides what is shown. Any thread.
bool dir_counted(const nodeinfo_t *dir);

/// Main thread, before the walk of an operand whose record is root: lets each
/// row read what it needs about the operand's surroundings.
void filter_begin_operand(const nodeinfo_t *root);

/// What the hide rows say of an entry.
enum filter_show { FILTER_SHOWN, FILTER_HIDDEN, FILTER_HIDDEN_COUNTED };

/// Whether node gets a line; a hidden one is FILTER_HIDDEN_COUNTED when every row
/// that hides it has --summary count it. Asks marks that filter_mark_list set.
filter_show filter_shows(const nodeinfo_t *node);

/// Sets the marks that the hide rows read (NAME_MATCHED) on the count records of
/// an ordered list; returns the index of the last one shown, -1 when none is.
int filter_mark_list(nodeinfo_t **list, int count);

/// Cuts an ordered and marked list after the most shown entries the cut rows allow:
/// the rest are counted as if listed hidden and freed, and the branch marks of those
/// kept are cleared (the line that tells how many more comes last). Returns how many
/// of the cut entries would have been shown, 0 when nothing is cut.
long filter_cut(nodestack_t *stack);

/// What the entries that the last filter_cut left out and would have shown hold
/// together, as the size column shows them (sizes, or --du's figures, added up);
/// *partial when one of them is a partial total. Main thread, before the next cut.
long long filter_cut_size(bool *partial);

/// Whether a row that is on reads more of an entry's status than its type (the
/// status shortcut, status_need.h); once the options are read.
bool filters_need_status();

/// Whether entries whose name begins with "." get no line (--hide-dotfiles); set while the options are read.
extern bool opt_hide_dotfiles;
/// Takes the letters of --type (f d l p s b c x e, as fd -t, commas between them
/// allowed): only non-directories of those types are shown. False for a letter that names no type.
bool filter_set_types(const char *list);
/// Forgets the types given, as if --type had not been (for a caller that reads options again).
void filter_clear_types();
