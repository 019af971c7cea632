// Exclusion and file-system limits. An excluded entry is decided on its name
// and its path below the operand before its status is taken, so it is never
// stat'ed, made into a record, shown, counted or opened, and the branches are
// drawn as if it did not exist. The pattern list is read-only once the options
// are read, and the decisions only read it and the parent chain, so any thread
// of a walk may ask them.
#include "exclude.h"
#include "output.h"
#include "xmalloc.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

struct exclude_pattern_t {
    char *pattern;         // command-line word or a line of a file; lives for the run
    bool on_path;          // holds '/': matched against the path below the operand
    bool owned;            // a copy of a file's line, freed by exclude_reset
};

// The list lives outside the pools, so the pool report tells about the tree alone.
exclude_pattern_t *patterns;   // in the order given
size_t pattern_count;          // entries in use
size_t pattern_capacity;       // entries allocated
size_t path_pattern_count;     // entries with on_path set
bool one_file_system;          // --one-file-system

constexpr size_t LOCAL_PATH = 1024;   // paths below the operand up to this size need no allocation

size_t name_length(const nodeinfo_t *node) {
    return node->namelen ? static_cast<size_t>(node->namelen) : strlen(node->name);
}

// True when a pattern with '/' matches the path of name below the operand (the
// operand's own name left out: the entry gen of the directory src gives "src/gen").
// -1 when the memory for a long path is refused.
int path_excluded(const nodeinfo_t *dir, const char *name) {
    size_t nlen = strlen(name), len = nlen;
    for (const nodeinfo_t *n = dir; n->parent; n = n->parent) len += name_length(n) + 1;
    char local[LOCAL_PATH];
    char *path = len < sizeof local ? local : static_cast<char *>(malloc(len + 1));
    if (!path) return -1;
    char *p = path + len;
    *p = '\0';
    p = static_cast<char *>(memcpy(p - nlen, name, nlen));
    for (const nodeinfo_t *n = dir; n->parent; n = n->parent) {
        size_t l = name_length(n);
        *--p = '/';
        p = static_cast<char *>(memcpy(p - l, n->name, l));
    }
    bool hit = false;
    for (size_t i = 0; i < pattern_count && !hit; i++)
        hit = patterns[i].on_path && wild_match(patterns[i].pattern, path);
    if (path != local) free(path);
    return hit ? 1 : 0;
}

}  // namespace

// Appends a pattern; owned when it is a copy that the list must free.
static void append_exclude(char *pattern, bool owned) {
    if (pattern[0] == '\0') return;
    if (pattern_count == pattern_capacity) {
        size_t want = pattern_capacity ? 2 * pattern_capacity : 8;
        void *grown = want < SIZE_MAX / sizeof *patterns ? malloc(want * sizeof *patterns) : nullptr;
        if (!grown) xmalloc_exhausted();
        if (pattern_count) memcpy(grown, patterns, pattern_count * sizeof *patterns);
        free(patterns);
        patterns = static_cast<exclude_pattern_t *>(grown);
        pattern_capacity = want;
    }
    bool on_path = strchr(pattern, '/') != nullptr;
    patterns[pattern_count++] = {pattern, on_path, owned};
    if (on_path) path_pattern_count++;
}

void add_exclude(char *pattern) { append_exclude(pattern, false); }

bool exclude_file(const char *filename) {
    return read_pattern_file(filename, [](char *line) { append_exclude(line, true); });
}

void set_one_file_system() { one_file_system = true; }

int exclude_entry_or_refused(const nodeinfo_t *dir, const char *name) {
    if (pattern_count == 0) return 0;
    for (size_t i = 0; i < pattern_count; i++)
        if (!patterns[i].on_path && wild_match(patterns[i].pattern, name)) return 1;
    return path_pattern_count > 0 ? path_excluded(dir, name) : 0;
}

bool exclude_entry(const nodeinfo_t *dir, const char *name) {
    int excluded = exclude_entry_or_refused(dir, name);
    if (excluded < 0) xmalloc_exhausted();
    return excluded;
}

bool dir_is_read(const nodeinfo_t *dir) {
    if (!one_file_system) return true;
    const nodeinfo_t *root = dir;
    while (root->parent) root = root->parent;
    return root->sb.st_dev == dir->sb.st_dev;
}

void exclude_information() {
    for (size_t i = 0; i < pattern_count; i++) {
        out("exclude pattern : \"");
        put_text(patterns[i].pattern);
        out("\"\n");
    }
}

void exclude_reset() {
    for (size_t i = 0; i < pattern_count; i++)
        if (patterns[i].owned) free(patterns[i].pattern);
    free(patterns);
    patterns = nullptr;
    pattern_count = pattern_capacity = path_pattern_count = 0;
    one_file_system = false;
}
