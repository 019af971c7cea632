// Opening a directory by a path longer than the system takes in one call.
#pragma once

#include <sys/stat.h>

/// Opens directory rel below at (AT_FDCWD: the working directory) as the very
/// entry whose status sb holds, a part of at most PATH_MAX - 1 bytes at a time,
/// each directory on the way held only until the next one is open: one descriptor
/// more than a plain open at most. The descriptor, or -1 (errno set).
int open_long_dir(int at, const char *rel, const struct stat &sb);
