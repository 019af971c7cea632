// Exclusion and file-system limits: which entries a walk leaves out entirely
// (--exclude, --exclude-from) and which shown directories it reads
// (--one-file-system).
#pragma once

#include "node.h"

/// Adds an exclusion pattern that stays valid for the run; an empty one is ignored.
void add_exclude(char *pattern);
/// Adds every non-empty line of a file, whole, as an exclusion pattern read as a line
/// of an ignore file; false, errno set, when it cannot be opened.
bool exclude_file(const char *filename);
/// Whether any pattern was added.
bool exclude_active();
/// Main thread, before a walk: makes the rules of the patterns added since the last call.
void exclude_prepare();
/// Keeps the walk on the file system of each operand.
void set_one_file_system();
/// True when the entry name of directory dir (open at dirfd, -1 when it is not: then no
/// entry is a directory) is left out: never shown, counted or opened. Main thread.
bool exclude_entry(const nodeinfo_t *dir, const char *name, int dirfd = -1);
/// exclude_entry that never ends the run: 1 or 0, or -1 when memory for a long path is
/// refused (for the walker's threads, which leave the ending to the main thread).
/// Needs exclude_prepare first.
int exclude_entry_or_refused(const nodeinfo_t *dir, int dirfd, const char *name);
/// exclude_entry_or_refused for an entry whose type is known without a status (a listed path).
int exclude_typed_or_refused(const nodeinfo_t *dir, const char *name, bool is_dir);
/// True when a shown directory is read; false for one on another file system than its operand.
bool dir_is_read(const nodeinfo_t *dir);
/// Writes the exclusion patterns, one line per pattern (nothing without any).
void exclude_information();
/// Forgets every pattern and the file-system limit, for tests that run many cases
/// in one process; the pattern texts stay the caller's.
void exclude_reset();
