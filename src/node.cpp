// Directory tree: entry records, paths rebuilt from the parent chain, reading one
// directory at a time into a list, and ordering and marking each list.
#include "dirvex.h"
#include "exclude.h"
#include "html_page.h"
#include "json.h"
#include "output.h"
#include "xmalloc.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int PATH_BUFFER = 1024;   // composed entry path, terminator included
constexpr int LINK_BUFFER = 1024;   // link target, terminator included

int walk_dirfd = -1;                 // descriptor of the directory being read, -1 between reads
nodeinfo_t *walk_dir = nullptr;      // its record

nodeinfo_t **chain;                  // scratch: the records from a root down to one entry
int chain_size;                      // capacity of chain

// Fills chain with the records from the root down to node; returns their number.
int collect_chain(nodeinfo_t *node) {
    int depth = get_depth(node);
    if (depth > chain_size) {
        int size = depth + 64;
        void *grown = realloc(chain, size * sizeof *chain);
        if (!grown) xmalloc_exhausted();
        chain = static_cast<nodeinfo_t **>(grown);
        chain_size = size;
    }
    for (int i = depth - 1; i >= 0; i--, node = node->parent) chain[i] = node;
    return depth;
}

}  // namespace

// The text of a record's chain, built level by level from the root down: each
// level takes a block of its parent's text + separator + name + terminator and
// releases the parent's block. Only the last block's text is ever read, so the
// text is written once at the end instead of being copied at every level.
// Mode 0 gives the path (the root's name first), 'h' the link target without a
// BASE tag (from an allocated empty start), 'H' the target under a BASE tag (the
// root's target is the empty text).
static char *chain_text(nodeinfo_t *node, int mode, size_t *text_len) {
    int depth = collect_chain(node);
    size_t len = mode == 'H' ? 0 : node_name_len(chain[0]);
    char *block;
    if (mode == 0) {
        block = xmalloc(static_cast<int>(len + 1));
    } else {
        block = xstrdup("");
        if (mode == 'h') {
            char *text = xmalloc(static_cast<int>(len + 2));
            xfree(block);
            block = text;
        }
    }
    // No separator after an empty text or after a text that is exactly "/".
    bool slash_root = len == 1 && chain[0]->name[0] == '/';
    for (int i = 1; i < depth; i++) {
        size_t nlen = node_name_len(chain[i]);
        char *next = xmalloc(static_cast<int>(len + nlen + 2));
        xfree(block);
        block = next;
        len += (len == 0 || (i == 1 && slash_root) ? 0 : 1) + nlen;
    }
    char *p = block;
    if (mode != 'H') p = static_cast<char *>(mempcpy(p, chain[0]->name, chain[0]->namelen));
    for (int i = 1; i < depth; i++) {
        if (p != block && !(i == 1 && slash_root)) *p++ = '/';
        p = static_cast<char *>(mempcpy(p, chain[i]->name, chain[i]->namelen));
    }
    *p = '\0';
    *text_len = len;
    return block;
}

char *make_chain_text(nodeinfo_t *node, int mode) {
    size_t len;
    return node ? chain_text(node, mode, &len) : nullptr;
}

char *make_pathname(nodeinfo_t *node) { return make_chain_text(node, 0); }

int get_depth(nodeinfo_t *node) {
    int depth = 0;
    for (; node; node = node->parent) depth++;
    return depth;
}

// ==== Records ====

// Composes parent path + "/" + name into buf; false when it would not fit.
static bool compose_path(char *buf, nodeinfo_t *parent, const char *node_name, size_t nlen) {
    if (!parent) {
        if (nlen >= PATH_BUFFER) return false;
        memcpy(buf, node_name, nlen + 1);
        return true;
    }
    size_t plen;
    char *ppath = chain_text(parent, 0, &plen);
    size_t sep = plen == 1 && ppath[0] == '/' ? 0 : 1;
    bool fits = plen + sep + nlen < PATH_BUFFER;
    if (fits) {
        memcpy(buf, ppath, plen);
        buf[plen] = '/';
        memcpy(buf + plen + sep, node_name, nlen + 1);
    }
    xfree(ppath);
    return fits;
}

// Reads a link's target; a failed read stores "", a long one its first 1023 bytes.
static char *read_link_target(bool in_walk, const char *node_name, const char *path) {
    char lbuf[LINK_BUFFER];
    ssize_t n = in_walk ? readlinkat(walk_dirfd, node_name, lbuf, LINK_BUFFER)
                        : readlink(path, lbuf, LINK_BUFFER);
    if (n < 0) n = 0;
    if (n >= LINK_BUFFER) n = LINK_BUFFER - 1;
    lbuf[n] = '\0';
    return xstrdup(lbuf);
}

nodeinfo_t *alloc_nodeinfo(nodeinfo_t *parent, const char *node_name) {
    nodeinfo_t *node = reinterpret_cast<nodeinfo_t *>(xcalloc(1, sizeof(nodeinfo_t)));
    char path[PATH_BUFFER];
    // Inside a directory read, status is taken relative to the open directory:
    // the same entry as the composed path, without the kernel walking it again.
    bool in_walk = parent && parent == walk_dir && walk_dirfd >= 0;
    size_t nlen = strlen(node_name);
    if (!compose_path(path, parent, node_name, nlen) ||
        (in_walk ? fstatat(walk_dirfd, node_name, &node->sb, AT_SYMLINK_NOFOLLOW)
                 : lstat(path, &node->sb)) < 0) {
        free_nodeinfo(node);
        return nullptr;
    }
    if (S_ISLNK(node->sb.st_mode)) node->symlink = read_link_target(in_walk, node_name, path);
    node->parent = parent;
    node->name = xstrdup(node_name);
    node->namelen = static_cast<int>(nlen);
    return node;
}

void free_nodeinfo(nodeinfo_t *node) {
    while (node) {
        nodeinfo_t *next = node->link;
        if (node->name) xfree(node->name);
        if (node->symlink) xfree(node->symlink);
        xfree(node);
        node = next;
    }
}

// ==== Directory walk ====

// Debug dump of a list in its current order, each line flushed.
static void dump_stack(nodeinfo_t *node) {
    page_pre(true);
    out("-----------------------------------------------\n");
    for (; node; node = node->link) {
        put_text(node->name);
        out(" -> ");
        put_text(node->parent->name);
        out("\n");
        out_flush();
    }
    page_pre(false);
}

// A record for a look-ahead that needs only the name and whether the entry is a
// directory: a type that the directory itself gives is taken without a status call.
static nodeinfo_t *alloc_look_ahead(nodeinfo_t *parent, const struct dirent *ent) {
    if (ent->d_type == DT_DIR || ent->d_type == DT_UNKNOWN) return alloc_nodeinfo(parent, ent->d_name);
    nodeinfo_t *node = reinterpret_cast<nodeinfo_t *>(xcalloc(1, sizeof(nodeinfo_t)));
    node->sb.st_mode = DTTOIF(ent->d_type);
    node->parent = parent;
    node->name = xstrdup(ent->d_name);
    return node;
}

// Reads the entries of an open directory into the list, newest read first.
static void read_entries(DIR *dir, nodeinfo_t *parent, nodestack_t *stack, bool look_ahead) {
    walk_dirfd = dirfd(dir);
    walk_dir = parent;
    while (struct dirent *ent = readdir(dir)) {
        const char *n = ent->d_name;
        if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0'))) continue;
        if (exclude_entry(parent, n)) continue;
        nodeinfo_t *node = look_ahead ? alloc_look_ahead(parent, ent) : alloc_nodeinfo(parent, n);
        if (!node) {
            if (!look_ahead) fprintf(stderr, "node error %s\n", n);
            continue;
        }
        stack->count++;
        node->link = stack->link;
        stack->link = node;
    }
    walk_dirfd = -1;
    walk_dir = nullptr;
}

// Opens the directory at path only when it is the very entry whose status was
// taken: never through a link, even if the entry was swapped for one since.
static DIR *open_listed_dir(const char *path, const struct stat *sb) {
    int fd = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat now;
    if (fstat(fd, &now) == 0 && now.st_dev == sb->st_dev && now.st_ino == sb->st_ino) {
        if (DIR *dir = fdopendir(fd)) return dir;
    }
    close(fd);
    return nullptr;
}

bool dir_listed(nodeinfo_t *dir) {
    return !(opt_maxdepth > 0 && get_depth(dir) > opt_maxdepth) && dir_is_read(dir);
}

nodestack_t *read_listed_dir(nodeinfo_t *parent, const char *path, bool look_ahead) {
    DIR *dir = open_listed_dir(path, &parent->sb);
    if (!dir) {
        if (!look_ahead) fprintf(stderr, "error opendir %s\n", path);
        return nullptr;
    }
    nodestack_t *stack = reinterpret_cast<nodestack_t *>(xcalloc(1, sizeof(nodestack_t)));
    read_entries(dir, parent, stack, look_ahead);
    closedir(dir);   // before anything is printed: one directory open at a time
    return stack;
}

int do_list_tree(nodeinfo_t *parent) {
    if (!dir_listed(parent)) return 0;
    char *path = make_pathname(parent);
    nodestack_t *stack = read_listed_dir(parent, path, false);
    if (!stack) {
        if (opt_json) json_error(parent, "error opendir ", path);
        xfree(path);
        return 0;
    }
    if (opt_verbose > 3) dump_stack(stack->link);
    if (stack->count > 0) sort_node(stack, sort_function);
    if (opt_json) json_contents_begin(parent);
    print_nodeinfo(stack->link);
    if (opt_json) json_contents_end(parent);
    free_nodeinfo(stack->link);
    xfree(stack);
    xfree(path);
    return 0;
}

// ==== Ordering and marks ====

static inline nodeinfo_t *elem(const void *p) { return *static_cast<nodeinfo_t *const *>(p); }

template <typename T> static inline int compare_keys(T a, T b) { return (a > b) - (a < b); }

int sort_by_name(const void *a, const void *b) {
    int r = compare_keys(strcmp(elem(a)->name, elem(b)->name), 0);
    return opt_revsort ? -r : r;
}

int sort_by_mtime(const void *a, const void *b) {
    int r = compare_keys(elem(b)->sb.st_mtim.tv_sec, elem(a)->sb.st_mtim.tv_sec);   // newest first
    return opt_revsort ? -r : r;
}

int sort_by_size(const void *a, const void *b) {
    int r = compare_keys(elem(b)->sb.st_size, elem(a)->sb.st_size);   // largest first
    return opt_revsort ? -r : r;
}

int find_last_dir(nodeinfo_t **nodea, int count) {
    for (int i = count - 1; i >= 0; i--)
        if (S_ISDIR(nodea[i]->sb.st_mode)) return i;
    return -1;
}

// Marks the entries whose names match a pattern; returns the last such index, or -1.
static int mark_matches(nodeinfo_t **nodea, int count) {
    int last = -1;
    for (int i = 0; i < count; i++) {
        for (int k = 0; k < opt_count_fnmatch; k++) {
            if (wild_match(opt_fnmatch[k], nodea[i]->name)) {
                nodea[i]->flag |= NAME_MATCHED;
                last = i;
                break;
            }
        }
    }
    return last;
}

// The three orderings of the options, with the comparison inlined. A stable sort
// puts equal keys in the very order the C library's merge sort gives them.
static bool sort_inline(nodeinfo_t **nodea, int count, sort_function_t func) {
    const bool rev = opt_revsort;
    nodeinfo_t **end = nodea + count;
    if (func == sort_by_name) {
        std::stable_sort(nodea, end, [rev](const nodeinfo_t *a, const nodeinfo_t *b) {
            int c = strcmp(a->name, b->name);
            return rev ? c > 0 : c < 0;
        });
    } else if (func == sort_by_mtime) {
        std::stable_sort(nodea, end, [rev](const nodeinfo_t *a, const nodeinfo_t *b) {
            return rev ? a->sb.st_mtim.tv_sec < b->sb.st_mtim.tv_sec : a->sb.st_mtim.tv_sec > b->sb.st_mtim.tv_sec;
        });
    } else if (func == sort_by_size) {
        std::stable_sort(nodea, end, [rev](const nodeinfo_t *a, const nodeinfo_t *b) {
            return rev ? a->sb.st_size < b->sb.st_size : a->sb.st_size > b->sb.st_size;
        });
    } else {
        return false;
    }
    return true;
}

void sort_node(nodestack_t *nodestack, sort_function_t func) {
    int count = nodestack->count;
    nodeinfo_t **nodea = reinterpret_cast<nodeinfo_t **>(xmalloc(count * (int)sizeof(nodeinfo_t *)));
    int i = 0;
    for (nodeinfo_t *n = nodestack->link; n && i < count; n = n->link) nodea[i++] = n;
    if (!sort_inline(nodea, count, func)) qsort(nodea, count, sizeof *nodea, func);
    for (i = 0; i + 1 < count; i++) nodea[i]->link = nodea[i + 1];
    nodea[count - 1]->link = nullptr;
    nodestack->link = nodea[0];

    // First entry of the run that ends the branch: the last one the printer shows.
    int first_last;
    if (opt_dironly) {
        first_last = find_last_dir(nodea, count);
    } else if (opt_count_fnmatch) {
        int last_dir = find_last_dir(nodea, count);
        int last_match = mark_matches(nodea, count);
        first_last = last_dir > last_match ? last_dir : last_match;
    } else {
        first_last = count - 1;
    }
    for (i = first_last < 0 ? count : first_last; i < count; i++) nodea[i]->flag |= LAST_BRANCH;
    xfree(nodea);
}
