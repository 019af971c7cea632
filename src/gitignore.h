// --gitignore: leaves out what git calls ignored, and the .git entry, in every
// work tree that the listing meets; outside one, the .gitignore files of the
// listed tree alone.
#pragma once

#include "filter.h"

/// Turns the filter on for the run.
void gitignore_enable();
/// Whether it is on.
bool gitignore_active();
/// Main thread, before the walk of an operand whose record is root: finds the
/// work tree around it and reads the rules of the directories above it.
void gitignore_begin_operand(const nodeinfo_t *root);
/// Whether git ignores the entry name of directory dir (open at dirfd): FILTER_KEEP
/// when the filter is off. Thread-safe; memory refused comes back as FILTER_NO_MEMORY.
filter_answer gitignore_entry(const nodeinfo_t *dir, int dirfd, const char *name);
/// Forgets every rule read and turns the filter off, for tests that run many cases in one process.
void gitignore_reset();
