// --du: the table of totals, built from what the summing pass (du_pass.cpp)
// gathered. See du.h.
//
// Ownership: the main thread builds the table in du_begin_operand, after the
// pass's threads are joined, and frees it in du_end_operand; in between it is
// read-only, and every thread may read it (the walker's readers rank by it,
// the printer shows it). Nothing here goes through the pools: the pool report
// of a run is the same with or without --du.
#include "du.h"

#include "comforts.h"
#include "du_pass.h"
#include "du_run.h"
#include "walk_threads.h"
#include "xmalloc.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

int opt_du = DU_OFF;

bool du_set_mode(const char *word) {
    static const struct {
        const char *word;
        du_mode mode;
    } MODES[] = {{"apparent", DU_APPARENT}, {"disk", DU_DISK}, {"inodes", DU_INODES}};
    if (!word) {
        opt_du = DU_APPARENT;
        return true;
    }
    for (const auto &m : MODES)
        if (strcmp(word, m.word) == 0) {
            opt_du = m.mode;
            return true;
        }
    return false;
}

namespace {

// The table of the current operand; read-only between the passes.
du_dir_t **buckets;
size_t bucket_mask;
bool loops;              // some place is a loop: a place is told by its whole chain

size_t bucket_of(dev_t dev, ino_t ino) {
    uint64_t h = (static_cast<uint64_t>(ino) ^ (static_cast<uint64_t>(dev) << 32)) * 0x9E3779B97F4A7C15ull;
    return static_cast<size_t>(h >> 20) & bucket_mask;
}

// The place of directory sb, with no record to tell two places apart: the one
// that was entered (a loop is a second place of a directory entered above it).
const du_dir_t *find(const struct stat &sb) {
    if (!buckets) return nullptr;
    for (const du_dir_t *d = buckets[bucket_of(sb.st_dev, sb.st_ino)]; d; d = d->next)
        if (d->ino == sb.st_ino && d->dev == sb.st_dev && !d->loop) return d;
    return nullptr;
}

// Whether the printer's record node stands where place d was met: the same directory at every level up to the operand.
bool same_place(const du_dir_t *d, const nodeinfo_t *node) {
    for (; d && node; d = d->up, node = node->parent)
        if (d->ino != node->sb.st_ino || d->dev != node->sb.st_dev) return false;
    return !d && !node;
}

// The place of the printer's record node, null for one the pass did not meet. Without
// a loop every directory was met at one place only, and its identity finds it.
const du_dir_t *find_place(const nodeinfo_t *node, bool exact) {
    if (!buckets) return nullptr;
    if (!loops && !exact) return find(node->sb);
    for (const du_dir_t *d = buckets[bucket_of(node->sb.st_dev, node->sb.st_ino)]; d; d = d->next)
        if (d->ino == node->sb.st_ino && d->dev == node->sb.st_dev && same_place(d, node)) return d;
    return nullptr;
}

// Adds each multiply-linked file once to every directory at or above any place it
// was seen in: the sightings sorted by file, a stamp per file stops each climb
// where an earlier sighting of it already counted.
void add_links(du_link_t *links, size_t n) {
    std::sort(links, links + n, [](const du_link_t &a, const du_link_t &b) {
        return a.dev != b.dev ? a.dev < b.dev : a.ino < b.ino;
    });
    unsigned stamp = 0;
    for (size_t i = 0; i < n; i++) {
        if (i == 0 || links[i].ino != links[i - 1].ino || links[i].dev != links[i - 1].dev) stamp++;
        for (du_dir_t *d = links[i].dir; d && d->stamp != stamp; d = d->up) {
            d->stamp = stamp;
            d->total = du_add(d->total, links[i].figure);
        }
    }
}

// Every directory's total, mark and newest time from those below it, the deepest
// first; a loop shows its own figure and adds nothing, its contents being counted
// above already.
void add_up(du_dir_t **all, size_t n) {
    std::sort(all, all + n, [](const du_dir_t *a, const du_dir_t *b) { return a->depth > b->depth; });
    for (size_t i = 0; i < n; i++)
        if (du_dir_t *up = all[i]->up; up && !all[i]->loop) {
            up->total = du_add(up->total, all[i]->total);
            up->partial |= all[i]->partial;
            up->newest = std::max(up->newest, all[i]->newest);
        }
}

// What each directory's entries hold, once every total is final: a subdirectory
// (a loop too, which shows its own figure) adds what it shows.
void add_held(du_dir_t **all, size_t n) {
    for (size_t i = 0; i < n; i++)
        if (du_dir_t *up = all[i]->up) up->held = du_add(up->held, all[i]->total);
}

// The table of the records (all of them, chained along next).
void make_table(du_gathered_t *g) {
    size_t size = 16;
    while (size < 2 * g->ndirs) size *= 2;
    auto **all = static_cast<du_dir_t **>(malloc((g->ndirs ? g->ndirs : 1) * sizeof(du_dir_t *)));
    buckets = static_cast<du_dir_t **>(calloc(size, sizeof(du_dir_t *)));
    if (!all || !buckets) xmalloc_exhausted();
    size_t k = 0;
    for (du_dir_t *d = g->dirs; d; d = d->next) all[k++] = d;
    add_up(all, k);
    add_links(g->links, g->nlinks);
    add_held(all, k);
    bucket_mask = size - 1;
    for (size_t i = 0; i < k; i++) {
        du_dir_t *&head = buckets[bucket_of(all[i]->dev, all[i]->ino)];
        all[i]->next = head;
        head = all[i];
    }
    loops = g->loops;
    if (opt_summary) du_run_note_tree(all, k, g->links, g->nlinks);   // the links are sorted by file now
    free(all);
}

}  // namespace

long long du_figure(const struct stat &sb) {
    if (!S_ISDIR(sb.st_mode)) return du_own_figure(sb);
    const du_dir_t *d = find(sb);
    return d ? d->total : du_own_figure(sb);
}

bool du_total_partial(const struct stat &sb) {
    if (!S_ISDIR(sb.st_mode)) return false;
    const du_dir_t *d = find(sb);
    return !d || d->partial;
}

long long du_figure(const nodeinfo_t *node) {
    if (!S_ISDIR(node->sb.st_mode)) return du_own_figure(node->sb);
    const du_dir_t *d = find_place(node, false);
    return d ? d->total : du_own_figure(node->sb);
}

bool du_total_partial(const nodeinfo_t *node) {
    if (!S_ISDIR(node->sb.st_mode)) return false;
    const du_dir_t *d = find_place(node, false);
    return !d || d->partial;
}

long long du_held(const nodeinfo_t *dir) {
    const du_dir_t *d = S_ISDIR(dir->sb.st_mode) ? find_place(dir, false) : nullptr;
    return d ? d->held : 0;
}

time_t du_newest(const nodeinfo_t *node) {
    const du_dir_t *d = S_ISDIR(node->sb.st_mode) ? find_place(node, false) : nullptr;
    return d ? d->newest : node->sb.st_mtim.tv_sec;
}

const du_known_list_t *du_known_of(const struct stat &dir) {
    const du_dir_t *d = S_ISDIR(dir.st_mode) ? find(dir) : nullptr;
    return d ? d->known : nullptr;
}

bool du_reported(const nodeinfo_t *dir) {
    const du_dir_t *d = opt_du ? find_place(dir, true) : nullptr;
    return d && d->reported;
}

int du_pass_threads() {
    // The pass waits on status calls alone, never on the printer, so on a few
    // processors more threads than the walk's keep the disk busy: two processors,
    // cold caches, a million entries took 0.43 times du's time with 8 threads and
    // 0.52 with the walk's 4; warm, 8 were faster too. One processor keeps one.
    constexpr int FLOOR = 8;
    if (int chosen = walker_threads_chosen()) return chosen;
    int n = walker_threads();
    return n > 1 && n < FLOOR ? FLOOR : n;
}

void du_begin_operand(const nodeinfo_t *root, int threads) {
    du_end_operand();
    if (opt_du && opt_summary && !S_ISDIR(root->sb.st_mode)) du_run_note_file(root->name, root->sb);
    if (!opt_du || !S_ISDIR(root->sb.st_mode)) return;
    du_gathered_t g;
    du_pass_run(root, threads < 1 ? 1 : threads, &g);
    make_table(&g);
    free(g.links);
}

void du_end_operand() {
    if (!buckets) return;
    for (size_t i = 0; i <= bucket_mask; i++)
        for (du_dir_t *d = buckets[i], *next; d; d = next) {
            next = d->next;
            du_known_free(d->known);
            free(d);
        }
    free(buckets);
    buckets = nullptr;
    loops = false;
}
