// Exclusion and file-system limits. An excluded entry is decided on its name
// and its path below the operand before its status is taken (a status only for
// a name that a directory-only pattern matches), so it is never stat'ed where
// the name decides, never made into a record, shown, counted or opened, and the
// branches are drawn as if it did not exist. The patterns are those of an
// ignore file, with git's rules, anchored at the operand; the rule list is made
// on the main thread before a walk and only read during it, so any thread of a
// walk may ask the decisions.
#include "exclude.h"
#include "gitmatch.h"
#include "output.h"
#include "path_join.h"
#include "xmalloc.h"
#include "print.h"

#include <cerrno>
#include <cstdio>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

struct exclude_pattern_t {
    char *pattern;         // command-line word or a line of a file; lives for the run
    bool on_path;          // holds '/' before its end: matched against the path below the operand
    bool owned;            // a copy of a file's line (read as an ignore file's), freed by exclude_reset
};

// The list lives outside the pools, so the pool report tells about the tree alone.
exclude_pattern_t *patterns;   // in the order given
size_t pattern_count;          // entries in use
size_t pattern_capacity;       // entries allocated
size_t path_pattern_count;     // entries with on_path set
bool one_file_system;          // --one-file-system
gitrules_t *rules;             // of the patterns; made by exclude_prepare
size_t rules_made_of;          // patterns in rules

constexpr size_t LOCAL_PATH = 1024;   // paths below the operand up to this size need no allocation

size_t name_length(const nodeinfo_t *node) {
    return node->namelen ? static_cast<size_t>(node->namelen) : strlen(node->name);
}

struct entry_at_t {
    int dirfd;          // the directory's descriptor, -1 when it is not open
    const char *name;   // the entry's name in it
};

bool entry_is_dir(void *arg) {
    auto *e = static_cast<entry_at_t *>(arg);
    struct stat sb;
    return e->dirfd >= 0 && fstatat(e->dirfd, e->name, &sb, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(sb.st_mode);
}

// An entry whose type is known: the answer that arg points to.
bool known_is_dir(void *arg) { return *static_cast<bool *>(arg); }

// Writes the path of dir below the operand (empty for the operand itself) at
// path, a buffer of cap bytes that holds it; returns its length.
size_t put_below_operand(const nodeinfo_t *dir, char *path, size_t cap) {
    if (!dir->parent) return path[0] = '\0', 0;
    size_t len = put_below_operand(dir->parent, path, cap);
    return static_cast<size_t>(path_join(path, cap, path, len, dir->name, name_length(dir)));
}

// Whether the rules exclude name, with its path below the operand when a pattern
// needs it (the operand's own name left out: the entry gen of the directory src
// gives "src/gen"); is_dir(arg) answers for the directory-only patterns. -1 when
// the memory for a long path is refused.
int path_excluded(const nodeinfo_t *dir, const char *name, bool (*is_dir)(void *), void *arg) {
    size_t nlen = strlen(name), len = nlen;
    for (const nodeinfo_t *n = dir; n->parent; n = n->parent) len += name_length(n) + 1;
    char local[LOCAL_PATH];
    char *path = len < sizeof local ? local : static_cast<char *>(malloc(len + 1));
    if (!path) return -1;
    size_t dlen = put_below_operand(dir, path, len + 1);
    path_join(path, len + 1, path, dlen, name, nlen);
    int dir_known = -1;
    bool hit = gitrules_decide(rules, path, name, is_dir, arg, &dir_known) == GITRULE_IGNORED;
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
    const char *slash = strchr(pattern, '/');
    bool on_path = slash && slash[1] != '\0';   // "name/" is a name, of directories only
    patterns[pattern_count++] = {pattern, on_path, owned};
    if (on_path) path_pattern_count++;
}

void add_exclude(char *pattern) { append_exclude(pattern, false); }

bool exclude_file(const char *filename) {
    FILE *fp = fopen(filename, "r");
    if (!fp) return false;
    char *line = nullptr;   // the platform's allocation: kept out of the pools
    size_t cap = 0;
    bool first = true;
    for (ssize_t len; errno = 0, (len = getline(&line, &cap, fp)) >= 0; first = false) {
        if (len > 0 && line[len - 1] == '\n') line[--len] = '\0';
        char *text = first && strncmp(line, "\xEF\xBB\xBF", 3) == 0 ? line + 3 : line;
        if (*text == '\0' || *text == '#') continue;   // a comment is no pattern, nor listed by -V
        char *copy = strdup(text);
        if (!copy) xmalloc_exhausted();
        append_exclude(copy, true);
    }
    if (errno == ENOMEM) xmalloc_exhausted();
    free(line);
    fclose(fp);
    return true;
}

bool exclude_active() { return pattern_count > 0; }

void exclude_prepare() {
    if (rules_made_of == pattern_count) return;
    char **words = static_cast<char **>(malloc((pattern_count + 1) * sizeof(char *)));
    bool *lines = static_cast<bool *>(malloc(pattern_count + 1));
    if (!words || !lines) xmalloc_exhausted();
    for (size_t i = 0; i < pattern_count; i++) words[i] = patterns[i].pattern, lines[i] = patterns[i].owned;
    gitrules_free(rules);
    rules = gitrules_of_words(words, lines, pattern_count);
    free(words);
    free(lines);
    if (!rules) xmalloc_exhausted();
    rules_made_of = pattern_count;
}

void set_one_file_system() { one_file_system = true; }

// exclude_entry_or_refused with the answer for directory-only patterns from is_dir(arg).
static int decide_entry(const nodeinfo_t *dir, const char *name, bool (*is_dir)(void *), void *arg) {
    if (pattern_count == 0) return 0;
    if (path_pattern_count > 0) return path_excluded(dir, name, is_dir, arg);
    int dir_known = -1;
    return gitrules_decide(rules, name, name, is_dir, arg, &dir_known) == GITRULE_IGNORED;
}

int exclude_entry_or_refused(const nodeinfo_t *dir, int dirfd, const char *name) {
    entry_at_t at{dirfd, name};
    return decide_entry(dir, name, entry_is_dir, &at);
}

int exclude_typed_or_refused(const nodeinfo_t *dir, const char *name, bool is_dir) {
    return decide_entry(dir, name, known_is_dir, &is_dir);
}

bool exclude_entry(const nodeinfo_t *dir, const char *name, int dirfd) {
    exclude_prepare();
    int excluded = exclude_entry_or_refused(dir, dirfd, name);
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
    pattern_count = pattern_capacity = path_pattern_count = rules_made_of = 0;
    gitrules_free(rules);
    rules = nullptr;
    one_file_system = false;
}
