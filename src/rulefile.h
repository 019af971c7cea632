// Reading git's rule files without waiting on any: a FIFO, a device or a
// directory by a rule file's name holds no rules.
#pragma once

#include "gitmatch.h"

/// What went wrong while reading rule files: memory refused, or an open refused for
/// want of descriptors (no_fd: the name it tried, below the directory it was given).
struct trouble_t {
    bool no_memory;
    const char *no_fd;
};

/// The rules of the file name at dirfd (links not followed with nofollow); null for
/// none. Anything but a readable regular file holds none; refusals are noted in t.
gitrules_t *read_rules(int dirfd, const char *name, bool nofollow, trouble_t *t);
/// The rules of info/exclude of the repository whose top is open at topfd (its
/// .git a file when git_is_file: a linked work tree shares the common one's).
gitrules_t *read_info(int topfd, bool git_is_file, trouble_t *t);
