// Owner and group names for the long listing's -u and -g columns: each id is
// looked up once through the system's name service (getpwuid_r, getgrgid_r, so
// that users of LDAP and the like resolve), and a miss is remembered as well.
// Printer's thread only: the cache is its own.
#pragma once

#include <sys/types.h>

/// The name of the user uid, null when it has none.
const char *user_name(uid_t uid);
/// The name of the group gid, null when it has none.
const char *group_name(gid_t gid);
