// The filename pattern list (pattern_list.cpp owns it): filled by the driver while it
// reads -f and -F, read-only from the first operand on.
#pragma once

extern char **opt_fnmatch;      // patterns in the order given; null while empty
extern int opt_count_fnmatch;   // entries in opt_fnmatch

/// Appends a pattern that stays valid for the run; an empty one is ignored.
void add_fnmatch(char *pattern);
/// Hands every non-empty line of a pattern file to add; false, errno set, when it cannot be opened.
bool read_pattern_file(const char *filename, void (*add)(char *pattern));
/// Writes the pattern list, one line per pattern.
void fnmatch_information();
