// The filename pattern list of -f and -F: the patterns in the order given, each
// valid for the whole run. Written only while the options are read.
#include "pattern_list.h"
#include "print.h"
#include "output.h"
#include "xmalloc.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

char **opt_fnmatch = nullptr;               // patterns in the order given; null while empty
int opt_count_fnmatch = 0;                  // entries in opt_fnmatch

// Appends pattern. While the list fits a pool block it grows by exactly one
// entry, as the pool report shows; past that its blocks come from the system
// and it doubles, so that loading many patterns stays linear.
void add_fnmatch(char *pattern) {
    static long capacity;   // entries the current array holds
    if (pattern[0] == '\0') return;
    if (!opt_fnmatch) capacity = 0;   // a list emptied by its owner starts again
    if (opt_count_fnmatch >= capacity) {
        long want = opt_count_fnmatch + 1L;
        if (want * (long)sizeof(char *) > XMALLOC_POOL_MAX) want = std::max(want, 2L * opt_count_fnmatch);
        if (want * (long)sizeof(char *) > INT_MAX) xmalloc_exhausted();
        char **list = reinterpret_cast<char **>(xmalloc(static_cast<int>(want * sizeof(char *))));
        for (int i = 0; i < opt_count_fnmatch; i++) list[i] = opt_fnmatch[i];
        if (opt_count_fnmatch > 0) xfree(opt_fnmatch);
        opt_fnmatch = list;
        capacity = want;
    }
    opt_fnmatch[opt_count_fnmatch++] = pattern;
}

// Hands every non-empty line of the file (reads of at most 255 characters) to add;
// false, with fopen's errno, when the file cannot be opened.
bool read_pattern_file(const char *filename, void (*add)(char *pattern)) {
    FILE *fp = fopen(filename, "r");
    if (!fp) return false;
    char lbuf[256];
    while (fgets(lbuf, sizeof lbuf, fp)) {
        size_t len = strlen(lbuf);
        if (len > 0 && lbuf[len - 1] == '\n') lbuf[--len] = '\0';
        if (len == 0) continue;
        char *copy = strdup(lbuf);   // the platform's copy: kept out of the pools
        if (!copy) xmalloc_exhausted();
        add(copy);
    }
    fclose(fp);
    return true;
}

void fnmatch_information() {
    for (int i = 0; i < opt_count_fnmatch; i++) {
        out("matching pattern : \"");
        put_text(opt_fnmatch[i]);
        out("\"\n");
    }
}
