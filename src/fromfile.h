// --fromfile, --null: the tree of a list of paths instead of the file system,
// and the source (source.h) that hands its directories to the printer.
#pragma once

#include "source.h"

#include <cstddef>

extern const char *opt_fromfile;   // the list's file, "-" for standard input; null without --fromfile
extern bool opt_null;              // --null: the paths end in NUL bytes, not newlines

/// Reads the list named by opt_fromfile and builds its tree; false, errno set,
/// when it cannot be opened or read.
bool fromfile_load();
/// Builds the tree of the list in text (len bytes; the names are copied, so text
/// may go right after); each line that is no path is skipped with a message.
void fromfile_build(char *text, size_t len, bool null_separated);
