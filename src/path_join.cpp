// Composing "directory path + entry name" (path_join.h).
#include "path_join.h"

#include <cstring>

// Settles the separator and the fit before touching buf, then writes directory, separator and name
// in order.
long path_join(char *buf, size_t cap, const char *dir, size_t dir_len, const char *name, size_t name_len) {
    size_t sep = path_separator_len(dir, dir_len);
    // Equality fails too, which keeps the terminator's byte: with cap 8, "/usr" takes "ab" but not
    // "abc".
    if (dir_len >= cap || sep + name_len >= cap - dir_len) return -1;
    if (buf != dir) memmove(buf, dir, dir_len);
    if (sep) buf[dir_len] = '/';
    memmove(buf + dir_len + sep, name, name_len);
    buf[dir_len + sep + name_len] = '\0';
    return static_cast<long>(dir_len + sep + name_len);
}
