// The run's total across operands. See du_run.h.
//
// Each operand's directories and multiply-linked files are kept as sorted keys
// (malloc'd, outside the pools), only under --summary. An operand then adds its
// total less what earlier operands counted: each of its topmost directories that
// one of them met, and each linked file they met that lies nowhere else below it.
#include "du_run.h"

#include "grow.h"
#include "xmalloc.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

struct file_key_t {
    dev_t dev;
    ino_t ino;
    bool operator<(const file_key_t &o) const { return dev != o.dev ? dev < o.dev : ino < o.ino; }
    bool operator==(const file_key_t &o) const { return dev == o.dev && ino == o.ino; }
};

// Keys of the earlier operands, each array sorted; seen_* hold seen_*_n of them.
file_key_t *seen_dirs, *seen_files;
size_t seen_dirs_n, seen_dirs_cap, seen_files_n, seen_files_cap;
long long fresh;          // what the last operand noted adds

// Earlier operands that are files with one link, by the directory they stand in:
// a later operand that holds that directory holds them too.
struct file_operand_t {
    file_key_t dir;
    long long figure;
    bool operator<(const file_operand_t &o) const { return dir < o.dir; }
};
file_operand_t *file_operands;
size_t file_operands_n, file_operands_cap;

bool seen(const file_key_t *keys, size_t n, file_key_t k) { return std::binary_search(keys, keys + n, k); }
bool dir_seen(const du_dir_t *d) { return seen(seen_dirs, seen_dirs_n, {d->dev, d->ino}); }

// Whether place d, or one above it, was met by an earlier operand.
bool covered(const du_dir_t *d) {
    for (; d; d = d->up)
        if (dir_seen(d)) return true;
    return false;
}

// Adds k to the keys (kept sorted once add_done runs).
void add_key(file_key_t *&keys, size_t &n, size_t &cap, file_key_t k) {
    if (!grow_array(keys, cap, n + 1)) xmalloc_exhausted();
    keys[n++] = k;
}

void add_done(file_key_t *keys, size_t &n) {
    std::sort(keys, keys + n);
    n = static_cast<size_t>(std::unique(keys, keys + n) - keys);
}

// The figures of the places and linked files below that earlier operands counted.
long long counted_before(du_dir_t *const *places, size_t n, const du_link_t *links, size_t nlinks) {
    long long before = 0;
    if (seen_dirs_n)
        for (size_t i = 0; i < n; i++)
            if (!places[i]->loop && dir_seen(places[i]) && !covered(places[i]->up))
                before = du_add(before, places[i]->total);
    for (size_t i = 0; i < nlinks;) {   // the sightings of one file stand together
        size_t end = i + 1;
        while (end < nlinks && links[end].ino == links[i].ino && links[end].dev == links[i].dev) end++;
        if (seen(seen_files, seen_files_n, {links[i].dev, links[i].ino})) {
            bool inside = false;   // counted already with a directory above one of its sightings
            for (size_t k = i; k < end && !inside; k++) inside = covered(links[k].dir);
            if (!inside) before = du_add(before, links[i].figure);
        }
        i = end;
    }
    for (size_t i = 0; file_operands_n && i < n; i++) {
        const du_dir_t *d = places[i];
        file_operand_t key = {{d->dev, d->ino}, 0};
        auto [from, to] = std::equal_range(file_operands, file_operands + file_operands_n, key);
        if (from == to || d->loop || covered(d)) continue;
        for (; from != to; from++) before = du_add(before, from->figure);
    }
    return before;
}

// The directory that the operand path names an entry of, by its identity; false when it cannot be told.
bool parent_of(const char *path, file_key_t *out) {
    const char *slash = strrchr(path, '/');
    std::string dir = !slash ? "." : slash == path ? "/" : std::string(path, slash);
    struct stat sb;
    if (stat(dir.c_str(), &sb) != 0) return false;
    *out = {sb.st_dev, sb.st_ino};
    return true;
}

}  // namespace

void du_run_note_tree(du_dir_t *const *places, size_t n, const du_link_t *links, size_t nlinks) {
    long long total = 0;
    for (size_t i = 0; i < n; i++)
        if (!places[i]->up) total = places[i]->total;
    long long before = counted_before(places, n, links, nlinks);
    fresh = total > before ? total - before : 0;
    for (size_t i = 0; i < n; i++)
        if (!places[i]->loop) add_key(seen_dirs, seen_dirs_n, seen_dirs_cap, {places[i]->dev, places[i]->ino});
    for (size_t i = 0; i < nlinks; i++) add_key(seen_files, seen_files_n, seen_files_cap, {links[i].dev, links[i].ino});
    add_done(seen_dirs, seen_dirs_n);
    add_done(seen_files, seen_files_n);
}

void du_run_note_file(const char *path, const struct stat &sb) {
    file_key_t k = {sb.st_dev, sb.st_ino}, dir;
    bool linked = sb.st_nlink > 1, placed = parent_of(path, &dir);
    bool before = (linked && seen(seen_files, seen_files_n, k)) || (placed && seen(seen_dirs, seen_dirs_n, dir));
    fresh = before ? 0 : du_own_figure(sb);
    if (linked) {   // a later tree sights it as one of its linked files
        add_key(seen_files, seen_files_n, seen_files_cap, k);
        add_done(seen_files, seen_files_n);
    } else if (placed && !before) {
        if (!grow_array(file_operands, file_operands_cap, file_operands_n + 1)) xmalloc_exhausted();
        file_operands[file_operands_n++] = {dir, fresh};
        std::sort(file_operands, file_operands + file_operands_n);
    }
}

long long du_run_fresh() { return fresh; }
