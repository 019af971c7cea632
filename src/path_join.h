// The one rule for composing "directory path + entry name": a "/" between them,
// none after a path that is exactly "/" or empty (a path below a directory, as
// exclusion and gitignore match, starts with its first name), and the whole held
// in a buffer of a known size (PATH_BUFFER for the paths the reader and the
// walker look up).
#pragma once

#include <cstddef>

/// Bytes between a directory's path and an entry's name: none after a path that is exactly "/" or empty.
inline size_t path_separator_len(const char *dir, size_t dir_len) {
    return dir_len == 0 || (dir_len == 1 && dir[0] == '/') ? 0 : 1;
}
/// Bytes of dir + separator + name, the terminator not counted.
inline size_t path_join_len(const char *dir, size_t dir_len, size_t name_len) {
    return dir_len + path_separator_len(dir, dir_len) + name_len;
}
/// Writes dir + separator + name and a terminator into buf, which holds cap bytes
/// (buf may be dir itself: the name is appended in place). Returns the length, or
/// -1 with buf unchanged when the path and its terminator would not fit.
long path_join(char *buf, size_t cap, const char *dir, size_t dir_len, const char *name, size_t name_len);
