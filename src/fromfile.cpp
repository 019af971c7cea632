// --fromfile: the list of paths is read a block at a time and taken line by
// line; every distinct name below a directory is one node of an array, found
// again through a hash of (directory, name), so duplicates, "./" and "//" merge,
// and only a node's own name is copied (into blocks of names), never the line:
// a deep list repeats its leading names on every line, so keeping the lines
// would grow with the square of the depth. Nodes keep the order of the list.
// Nothing is read from the file system but the list itself; the records made
// from the nodes have the type alone in their status, and their st_ino holds the
// node's index, which is how a directory is found again when it is opened. The
// list's blocks live outside the pools, so the pool report tells about the
// records alone. Main thread only: this source has no threads.
#include "fromfile.h"
#include "settings.h"
#include "filter.h"
#include "xmalloc.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

const char *opt_fromfile = nullptr;
bool opt_null = false;

namespace {

constexpr uint32_t NONE = UINT32_MAX;
constexpr uint32_t RELATIVE_ROOT = 0;   // ".", drawn as a listing without operands draws it
constexpr uint32_t ABSOLUTE_ROOT = 1;   // "/"

struct list_node_t {
    const char *name;    // in a block of names, NUL-terminated
    uint32_t namelen;
    uint32_t parent;     // NONE for a root
    uint32_t first;      // children in the order of the list, NONE when none
    uint32_t last;
    uint32_t next;       // the next child of the parent
    bool dir;            // a prefix of another path, or written with a trailing '/'
};

// The names of the nodes, NUL-terminated, in blocks that never move: each block
// starts with a pointer to the one made before it.
constexpr size_t NAME_BLOCK = 64 * 1024;
char *name_block;                    // the block filled last, null before the first name
size_t name_used, name_room;         // bytes of it used, and its size

long line_number;                    // of the line taken last
list_node_t *nodes;                  // the two roots first
uint32_t node_count, node_cap;
uint32_t *slots;                     // hash of (parent, name): node index + 1, 0 when empty
size_t slot_cap;                     // a power of two, at least twice node_count
bool root_used[2];

// The nodes of the path added last, from its root down: the next path of a sorted
// list (find, git ls-files) shares most of them, found here without hashing.
uint32_t *last_path;
uint32_t last_depth, last_cap;

uint32_t cursor = NONE;              // the next child that next() hands over
const nodeinfo_t *opened;            // the record of the directory opened last
int handed;                          // entries handed over from it
struct stat item_sb;                 // the type (and node index) of the entry handed over last

uint64_t name_hash(uint32_t parent, const char *name, size_t len) {
    uint64_t h = 1469598103934665603ULL ^ (parent * 0x9E3779B97F4A7C15ULL);
    for (size_t i = 0; i < len; i++) h = (h ^ static_cast<unsigned char>(name[i])) * 1099511628211ULL;
    h ^= h >> 33;   // FNV's low bits alone cluster: mix the high ones in (murmur's finaliser)
    h *= 0xFF51AFD7ED558CCDULL;
    return h ^ (h >> 33);
}

void *grown(void *block, size_t count, size_t size) {
    void *p = count < SIZE_MAX / size ? realloc(block, count * size) : nullptr;
    if (!p) xmalloc_exhausted();
    return p;
}

void place(uint32_t index) {
    const list_node_t &n = nodes[index];
    size_t i = name_hash(n.parent, n.name, n.namelen) & (slot_cap - 1);
    while (slots[i]) i = (i + 1) & (slot_cap - 1);
    slots[i] = index + 1;
}

// Doubles the hash when it would be more than half full, placing every named node again.
void grow_slots() {
    if (2 * static_cast<size_t>(node_count) < slot_cap) return;
    free(slots);
    slot_cap = slot_cap ? 2 * slot_cap : 1024;
    slots = static_cast<uint32_t *>(grown(nullptr, slot_cap, sizeof *slots));
    memset(slots, 0, slot_cap * sizeof *slots);
    for (uint32_t k = ABSOLUTE_ROOT + 1; k < node_count; k++) place(k);
}

// A copy of the name of len bytes, NUL-terminated, in the blocks of names.
const char *keep_name(const char *name, size_t len) {
    if (name_room - name_used < len + 1) {
        size_t room = len + 1 + sizeof(char *) > NAME_BLOCK ? len + 1 + sizeof(char *) : NAME_BLOCK;
        char *block = static_cast<char *>(grown(nullptr, room, 1));
        memcpy(block, &name_block, sizeof(char *));
        name_block = block;
        name_used = sizeof(char *);
        name_room = room;
    }
    char *copy = name_block + name_used;
    memcpy(copy, name, len);
    copy[len] = '\0';
    name_used += len + 1;
    return copy;
}

uint32_t add_node(uint32_t parent, const char *name, size_t len) {
    if (node_count == node_cap) {
        if (node_cap > UINT32_MAX / 2) xmalloc_exhausted();
        node_cap = node_cap ? 2 * node_cap : 1024;
        nodes = static_cast<list_node_t *>(grown(nodes, node_cap, sizeof *nodes));
    }
    uint32_t k = node_count++;
    nodes[k] = {keep_name(name, len), static_cast<uint32_t>(len), parent, NONE, NONE, NONE, false};
    if (parent != NONE) {
        list_node_t &p = nodes[parent];
        (p.first == NONE ? p.first : nodes[p.last].next) = k;
        p.last = k;
    }
    return k;
}

// The child name of parent, made when the list names it first.
uint32_t child(uint32_t parent, const char *name, size_t len) {
    size_t i = name_hash(parent, name, len) & (slot_cap - 1);
    for (; slots[i]; i = (i + 1) & (slot_cap - 1)) {
        const list_node_t &n = nodes[slots[i] - 1];
        if (n.parent == parent && n.namelen == len && memcmp(n.name, name, len) == 0) return slots[i] - 1;
    }
    uint32_t k = add_node(parent, name, len);
    slots[i] = k + 1;
    grow_slots();
    return k;
}

// child(), from the path added last when it has the same name at this depth.
uint32_t step(uint32_t depth, uint32_t parent, const char *name, size_t len) {
    if (depth < last_depth) {
        const list_node_t &n = nodes[last_path[depth]];
        if (n.parent == parent && n.namelen == len && memcmp(n.name, name, len) == 0) return last_path[depth];
    }
    if (depth >= last_cap) {
        last_cap = 2 * depth + 16;
        last_path = static_cast<uint32_t *>(grown(last_path, last_cap, sizeof *last_path));
    }
    last_path[depth] = child(parent, name, len);
    last_depth = depth + 1;
    return last_path[depth];
}

// Adds the path of n bytes at p; empty names and "." are merged.
void add_path(const char *p, size_t n) {
    uint32_t dir = p[0] == '/' ? ABSOLUTE_ROOT : RELATIVE_ROOT;
    root_used[dir] = true;
    uint32_t depth = 0;
    for (const char *end = p + n; p < end;) {
        const char *slash = static_cast<const char *>(memchr(p, '/', static_cast<size_t>(end - p)));
        if (!slash) slash = end;
        size_t len = static_cast<size_t>(slash - p);
        if (len > 0 && !(len == 1 && p[0] == '.')) {
            bool below = slash < end;   // anything after it, even "/" alone, makes it a directory
            dir = step(depth++, dir, p, len);
            if (below) nodes[dir].dir = true;
        }
        p = slash + 1;
    }
}

// Why a line of n bytes at p is no path, or null when it is one.
const char *refusal(const char *p, size_t n, bool null_separated) {
    if (n == 0) return "empty path";
    if (!null_separated && memchr(p, '\0', n)) return "NUL byte in path";
    if (n > INT_MAX) return "path longer than 2147483647 bytes";
    return nullptr;
}

void forget_list() {
    while (name_block) {
        char *older;
        memcpy(&older, name_block, sizeof(char *));
        free(name_block);
        name_block = older;
    }
    name_used = name_room = 0;
    line_number = 0;
    free(nodes);
    free(slots);
    free(last_path);
    last_path = nullptr;
    last_depth = last_cap = 0;
    nodes = nullptr;
    slots = nullptr;
    node_count = node_cap = 0;
    slot_cap = 0;
    root_used[0] = root_used[1] = false;
    cursor = NONE;
}

// ---- The source ----

char **list_operands(char **given) {
    static char slash[] = "/";
    static char *roots[3];
    int n = 0;
    if (root_used[RELATIVE_ROOT] || !root_used[ABSOLUTE_ROOT]) roots[n++] = given[0];   // an empty list too
    if (root_used[ABSOLUTE_ROOT]) roots[n++] = slash;
    roots[n] = nullptr;
    return roots;
}

// The type of node k, and k itself, for a record made from it.
const struct stat *node_status(uint32_t k) {
    item_sb = {};
    item_sb.st_mode = nodes[k].dir || k <= ABSOLUTE_ROOT ? S_IFDIR : S_IFREG;
    item_sb.st_ino = k;
    return &item_sb;
}

nodeinfo_t *list_root(const char *operand) {
    walk_item_t item{operand, strlen(operand), node_status(operand[0] == '/' ? ABSOLUTE_ROOT : RELATIVE_ROOT),
                     nullptr, 0, true};
    return alloc_item_record(nullptr, &item);
}

void list_begin(nodeinfo_t *) {}

bool list_open(nodeinfo_t *dir, const char *) {
    cursor = nodes[dir->sb.st_ino].first;
    opened = dir;
    handed = 0;
    return true;
}

bool list_next(walk_item_t *item) {
    while (cursor != NONE) {
        uint32_t k = cursor;
        const list_node_t &n = nodes[k];
        cursor = n.next;
        if (filter_drops_typed(opened, n.name, n.dir)) continue;
        *item = {n.name, n.namelen, node_status(k), nullptr, handed++, true};
        return true;
    }
    return false;
}

void list_nothing() {}
const int *list_ranks(int *) { return nullptr; }   // the printer sorts the records itself

nodestack_t *list_look(nodeinfo_t *dir, const char *path) {
    list_open(dir, path);
    return read_opened_entries(dir);
}

}  // namespace

const source_t source_list = {
    list_operands, list_root, list_begin,
    list_open, list_next, list_nothing, list_ranks, list_nothing, list_nothing,
    list_look,
};

namespace {

// Starts a list anew: the two roots and nothing else.
void begin_list() {
    forget_list();
    add_node(NONE, ".", 1);
    add_node(NONE, "/", 1);
    grow_slots();
}

// Takes one line of n bytes at p (its terminator gone): a path, or a message why not.
void take_line(const char *p, size_t n, bool null_separated) {
    line_number++;
    if (!null_separated && n > 0 && p[n - 1] == '\r') n--;
    if (const char *why = refusal(p, n, null_separated))
        fprintf(stderr, "%s: --fromfile: line %ld: %s, skipped\n", program_name, line_number, why);
    else
        add_path(p, n);
}

// Takes every whole line of the len bytes at p; returns the bytes taken. At the
// end of the list the rest is a last line without its terminator.
size_t take_lines(const char *p, size_t len, bool null_separated, bool at_end) {
    const char end = null_separated ? '\0' : '\n';
    size_t pos = 0;
    while (pos < len) {
        const char *stop = static_cast<const char *>(memchr(p + pos, end, len - pos));
        if (!stop && !at_end) break;
        size_t n = stop ? static_cast<size_t>(stop - (p + pos)) : len - pos;
        take_line(p + pos, n, null_separated);
        pos += n + (stop ? 1 : 0);
    }
    return pos;
}

}  // namespace

void fromfile_build(char *list, size_t len, bool null_separated) {
    begin_list();
    take_lines(list, len, null_separated, true);
}

bool fromfile_load() {
    bool is_stdin = strcmp(opt_fromfile, "-") == 0;
    int fd = is_stdin ? STDIN_FILENO : open(opt_fromfile, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    begin_list();
    // The block holds the line not yet whole; it grows only while one line fills it.
    size_t len = 0, cap = 64 * 1024;
    char *block = static_cast<char *>(grown(nullptr, cap, 1));
    for (;;) {
        if (len == cap) block = static_cast<char *>(grown(block, cap *= 2, 1));
        ssize_t got = read(fd, block + len, cap - len);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            int err = errno;
            free(block);
            if (!is_stdin) close(fd);
            errno = err;
            return false;
        }
        len += static_cast<size_t>(got);
        size_t taken = take_lines(block, len, opt_null, got == 0);
        memmove(block, block + taken, len - taken);
        len -= taken;
        if (got == 0) break;
    }
    free(block);
    if (!is_stdin) close(fd);
    return true;
}
