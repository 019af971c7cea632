// The filter list: a table of entry filters and one of directory filters; a new
// filter is one line in its table. See filter.h.
#include "filter.h"

#include "exclude.h"
#include "gitignore.h"
#include "xmalloc.h"

#include <iterator>

namespace {

filter_answer excluded(const nodeinfo_t *dir, int dirfd, const char *name) {
    int hit = exclude_entry_or_refused(dir, dirfd, name);
    return hit < 0 ? FILTER_NO_MEMORY : hit ? FILTER_DROP : FILTER_KEEP;
}

filter_answer excluded_typed(const nodeinfo_t *dir, const char *name, bool is_dir) {
    int hit = exclude_typed_or_refused(dir, name, is_dir);
    return hit < 0 ? FILTER_NO_MEMORY : hit ? FILTER_DROP : FILTER_KEEP;
}

// --gitignore reads the ignore files of a work tree: it never filters a list of paths.
filter_answer kept_typed(const nodeinfo_t *, const char *, bool) { return FILTER_KEEP; }

bool within_depth(const nodeinfo_t *dir) {
    return !(opt_maxdepth > 0 && get_depth(const_cast<nodeinfo_t *>(dir)) > opt_maxdepth);
}

// Asked of each entry, in this order, before its status is taken (--exclude, --gitignore),
// when it is on; ask_typed for an entry whose type is known without a status.
struct entry_filter_t {
    filter_answer (*ask)(const nodeinfo_t *dir, int dirfd, const char *name);
    bool (*on)();
    filter_answer (*ask_typed)(const nodeinfo_t *dir, const char *name, bool is_dir);
};
const entry_filter_t ENTRY_FILTERS[] = {{excluded, exclude_active, excluded_typed},
                                        {gitignore_entry, gitignore_active, kept_typed}};

// The entry filters that are on, found before each operand's walk (while no worker
// reads), so that an entry costs nothing for a filter that is off. Until the first
// operand (tests that ask directly), every filter is asked.
constexpr int ENTRY_FILTER_COUNT = static_cast<int>(std::size(ENTRY_FILTERS));
const entry_filter_t *filters_on[ENTRY_FILTER_COUNT];
int filters_on_count = -1;

// Told of each operand before its walk, on the main thread.
void prepare_exclude(const nodeinfo_t *) { exclude_prepare(); }
void (*const OPERAND_HOOKS[])(const nodeinfo_t *) = {prepare_exclude, gitignore_begin_operand};

// Asked of each directory the walk shows: whether it is read (-D, --one-file-system),
// and whether what it holds is counted in the totals of --du, or only not shown.
struct dir_filter_t {
    bool (*read)(const nodeinfo_t *dir);
    bool counts;
};
const dir_filter_t DIR_FILTERS[] = {{within_depth, false}, {dir_is_read, true}};

}  // namespace

filter_answer filter_entry(const nodeinfo_t *dir, int dirfd, const char *name) {
    if (filters_on_count < 0) {
        for (const auto &f : ENTRY_FILTERS)
            if (filter_answer a = f.ask(dir, dirfd, name); a != FILTER_KEEP) return a;
        return FILTER_KEEP;
    }
    for (int i = 0; i < filters_on_count; i++)
        if (filter_answer a = filters_on[i]->ask(dir, dirfd, name); a != FILTER_KEEP) return a;
    return FILTER_KEEP;
}

bool filters_any() { return filters_on_count != 0; }

// FILTER_DROP is true, FILTER_KEEP false; refused memory ends the run.
static bool dropped(filter_answer a) {
    if (a == FILTER_NO_MEMORY) xmalloc_exhausted();
    return a == FILTER_DROP;
}

bool filter_drops(const nodeinfo_t *dir, int dirfd, const char *name) { return dropped(filter_entry(dir, dirfd, name)); }

bool filter_drops_typed(const nodeinfo_t *dir, const char *name, bool is_dir) {
    for (int i = 0; i < filters_on_count; i++)
        if (filter_answer a = filters_on[i]->ask_typed(dir, name, is_dir); a != FILTER_KEEP) return dropped(a);
    return false;
}

void filter_begin_operand(const nodeinfo_t *root) {
    for (auto f : OPERAND_HOOKS) f(root);
    filters_on_count = 0;
    for (const auto &f : ENTRY_FILTERS)
        if (f.on()) filters_on[filters_on_count++] = &f;
}

bool dir_listed(nodeinfo_t *dir) {
    for (const auto &f : DIR_FILTERS)
        if (!f.read(dir)) return false;
    return true;
}

bool dir_counted(const nodeinfo_t *dir) {
    for (const auto &f : DIR_FILTERS)
        if (f.counts && !f.read(dir)) return false;
    return true;
}
