// Messages about rule files that could not be opened. See rule_report.h.
#include "rule_report.h"

#include "output.h"
#include "path_join.h"
#include "xmalloc.h"

#include <cstdlib>
#include <cstring>

namespace {

// The path of the directory levels above the operand, for a message: operand/../..
char *path_up(const char *operand, size_t levels) {
    size_t n = strlen(operand);
    char *p = static_cast<char *>(malloc(n + 3 * levels + 1));
    if (!p) xmalloc_exhausted();
    memcpy(p, operand, n + 1);
    while (n > 1 && p[n - 1] == '/') n--;
    for (size_t i = 0; i < levels; i++) {
        if (n == 0 || p[n - 1] != '/') p[n++] = '/';
        memcpy(p + n, "..", 2);
        n += 2;
    }
    p[n] = '\0';
    return p;
}

}  // namespace

// Main thread: a rule file that it alone could not open for want of descriptors,
// reported as an unreadable directory is; dir is the path it was looked for in.
// A dir that ends in a slash (an operand written so) takes no second one, on top of path_join.h's rule.
void rule_report_no_fd(const char *dir, const char *name) {
    size_t n = strlen(dir), nlen = strlen(name);
    bool slash = n > 0 && dir[n - 1] == '/';
    char *path = static_cast<char *>(malloc(n + nlen + 2));
    if (!path) xmalloc_exhausted();
    if (slash) memcpy(mempcpy(path, dir, n), name, nlen + 1);
    else path_join(path, n + nlen + 2, dir, n, name, nlen);
    err_name_line("error open ", path);
    free(path);
}

// Main thread: reports the open of name (or, for null, of the directory itself)
// in the directory levels above the operand, refused for want of descriptors.
void rule_report_up(const char *operand, size_t levels, const char *name) {
    char *p = path_up(operand, levels);
    if (name) rule_report_no_fd(p, name);
    else err_name_line("error opendir ", p);
    free(p);
}

