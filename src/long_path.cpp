// Opening a directory by a long path. See long_path.h.
#include "long_path.h"

#include "node.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

// Walks down rel in pieces cut at slashes until the rest fits one call; open_listed_dir then
// checks that last directory against sb.
int open_long_dir(int at, const char *rel, const struct stat &sb) {
    char part[PATH_MAX];
    int fd = at;
    for (;;) {
        size_t n = strlen(rel);
        if (n < PATH_MAX) {
            int got = open_listed_dir(rel, &sb, fd);
            int err = errno;
            // The caller keeps at; close may overwrite errno, hence the copy.
            if (fd != at) close(fd);
            errno = err;
            return got;
        }
        // A slash at this very index still leaves part room for its terminator.
        size_t cut = PATH_MAX - 1;
        while (cut > 0 && rel[cut] != '/') cut--;
        // No slash after index 0 to cut at.
        if (cut == 0) {
            if (fd != at) close(fd);
            return errno = ENAMETOOLONG, -1;
        }
        memcpy(part, rel, cut);
        part[cut] = '\0';
        int next = openat(fd, part, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        int err = errno;
        if (fd != at) close(fd);
        if (next < 0) return errno = err, -1;
        fd = next;
        rel += cut + 1;
    }
}
