// String helpers on top of the allocation helpers.
#include "xmalloc.h"

#include <cstring>

// Copy of str, terminator included, in a block from xmalloc.
char *xstrdup(const char *str) {
    size_t len = strlen(str);
    if (len >= 0x7fffffff) xmalloc_exhausted();
    char *p = xmalloc(static_cast<int>(len + 1));
    memcpy(p, str, len + 1);
    return p;
}
