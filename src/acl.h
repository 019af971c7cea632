// The mark of an extended access ACL, as ls -l shows it with a "+" after the
// mode: looked up only when the mode column is shown, by whichever thread takes
// the entry's status (a worker, or the printer), and kept in a bit of st_mode
// above the file-type bits, so that it travels with the status to the printer.
#pragma once

#include <sys/stat.h>

/// The bit of st_mode that marks an extended ACL; no file-type or permission bit.
constexpr mode_t MODE_ACL_MARK = 010000000;

/// Whether statuses get the mark looked up (the mode column is shown); set while the options are read.
extern bool acl_wanted;

/// Sets the mark in sb when the entry name, in the directory open at dirfd (or by
/// its path, when dirfd < 0), has an extended ACL; nothing unless acl_wanted, and
/// no call on a device whose file system answered once that it keeps no ACLs. Any thread.
void acl_note(int dirfd, const char *name, struct stat *sb);
/// Whether the status holds the mark.
inline bool acl_marked(const struct stat *sb) { return (sb->st_mode & MODE_ACL_MARK) != 0; }
