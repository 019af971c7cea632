// The filter list: a table of entry filters and one of directory filters; a new
// filter is one line in its table. See filter.h.
#include "filter.h"

#include "exclude.h"
#include "gitignore.h"
#include "xmalloc.h"

namespace {

filter_answer excluded(const nodeinfo_t *dir, int dirfd, const char *name) {
    int hit = exclude_entry_or_refused(dir, dirfd, name);
    return hit < 0 ? FILTER_NO_MEMORY : hit ? FILTER_DROP : FILTER_KEEP;
}

bool within_depth(const nodeinfo_t *dir) {
    return !(opt_maxdepth > 0 && get_depth(const_cast<nodeinfo_t *>(dir)) > opt_maxdepth);
}

// Asked of each entry, in this order, before its status is taken (--exclude, --gitignore).
filter_answer (*const ENTRY_FILTERS[])(const nodeinfo_t *, int, const char *) = {excluded, gitignore_entry};

// Told of each operand before its walk, on the main thread.
void prepare_exclude(const nodeinfo_t *) { exclude_prepare(); }
void (*const OPERAND_HOOKS[])(const nodeinfo_t *) = {prepare_exclude, gitignore_begin_operand};

// Asked of each directory the walk shows: whether it is read (-D, --one-file-system).
bool (*const DIR_FILTERS[])(const nodeinfo_t *) = {within_depth, dir_is_read};

}  // namespace

filter_answer filter_entry(const nodeinfo_t *dir, int dirfd, const char *name) {
    for (auto f : ENTRY_FILTERS) {
        filter_answer a = f(dir, dirfd, name);
        if (a != FILTER_KEEP) return a;
    }
    return FILTER_KEEP;
}

bool filter_drops(const nodeinfo_t *dir, int dirfd, const char *name) {
    filter_answer a = filter_entry(dir, dirfd, name);
    if (a == FILTER_NO_MEMORY) xmalloc_exhausted();
    return a == FILTER_DROP;
}

void filter_begin_operand(const nodeinfo_t *root) {
    for (auto f : OPERAND_HOOKS) f(root);
}

bool dir_listed(nodeinfo_t *dir) {
    for (auto f : DIR_FILTERS)
        if (!f(dir)) return false;
    return true;
}
