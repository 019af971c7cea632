// Pruned listing. A directory below an operand is shown only when something is
// shown below it, so its line waits: the walk reads it as always (the counts by
// type stay those of everything read) and the line is written when the first
// line below it is, together with the waiting lines of its ancestors. Nothing
// but a mark on records the walk holds anyway waits, so memory stays bounded by
// the depth of the tree and the output streams.
//
// The branch of a directory ends (LAST_BRANCH, a blank column below it) when no
// later sibling is shown. The ordering marks the entries from the later of the
// last directory and the last shown file on; a directory before that whose
// later siblings that could be shown are all directories is settled when its
// line is written, by asking of each later sibling directory whether anything
// would be shown below it: a quiet read of its subtree (taking the status of
// directories only) that stops at the first shown file, answered once per
// sibling. The look-ahead goes in the listed order, so it never reads what a
// look-ahead from further down will read again: a directory is read at most
// twice, once by a look-ahead and once by the walk.
//
// The tree may change between the two reads. The look-ahead's answer is final,
// since the branches above were drawn from it: a directory it left out writes
// nothing even when something has come into it since, and one it kept is written
// when its listing ends, with nothing below it, even when what was shown has gone.
#include "filter.h"
#include "gitcol.h"
#include "prune.h"
#include "xmalloc.h"
#include "settings.h"
#include "print.h"

int opt_prune = 0;

namespace {

constexpr int PRUNE_PENDING = 8;    // line not written: nothing below it shown yet
constexpr int PROBE_DONE = 16;      // whether anything is shown below it is known
constexpr int PROBE_SHOWN = 32;     // and the answer is yes

// Whether anything would be shown below dir: its files first, then its directories
// in the order they are listed, so that a look-ahead from further up stops before
// any subtree that a later look-ahead from closer by might read again.
bool probe_dir(nodeinfo_t *dir) {
    if (!dir_listed(dir)) return false;
    char *path = make_pathname(dir);
    // A tracked directory gone whole is not read; gone entries count as shown ones do.
    bool gone = dir->flag & GIT_MISSING;
    nodestack_t *stack = gone ? reinterpret_cast<nodestack_t *>(xcalloc(1, sizeof(nodestack_t)))
                              : read_listed_dir(dir, path, true);
    xfree(path);
    if (!stack) return false;
    if (gitcol_active()) gitcol_add_missing(dir, stack);
    if (stack->count > 0) sort_node(stack, sort_function);   // the order and the NAME_MATCHED marks
    bool shown = false;
    for (nodeinfo_t *n = stack->link; n && !shown; n = n->link)
        shown = !S_ISDIR(n->sb.st_mode) && filter_shows(n) == FILTER_SHOWN;
    for (nodeinfo_t *n = stack->link; n && !shown; n = n->link)
        shown = S_ISDIR(n->sb.st_mode) && filter_shows(n) == FILTER_SHOWN && probe_dir(n);
    free_nodeinfo(stack->link);
    xfree(stack);
    return shown;
}

// Whether an entry of a listed (ordered and marked) directory is shown.
bool sibling_shown(nodeinfo_t *node) {
    bool shown = filter_shows(node) == FILTER_SHOWN;
    if (!shown || !S_ISDIR(node->sb.st_mode)) return shown;
    if (!(node->flag & PROBE_DONE)) node->flag |= PROBE_DONE | (probe_dir(node) ? PROBE_SHOWN : 0);
    return node->flag & PROBE_SHOWN;
}

// Ends dir's branch when none of its later siblings is shown.
void settle_last_branch(nodeinfo_t *dir) {
    if (dir->flag & LAST_BRANCH) return;
    for (nodeinfo_t *n = dir->link; n; n = n->link)
        if (sibling_shown(n)) return;
    dir->flag |= LAST_BRANCH;
}

}  // namespace

bool prune_defer(nodeinfo_t *dir) {
    if (!opt_prune || opt_dironly || !dir->parent) return false;
    dir->flag |= PRUNE_PENDING;
    return true;
}

bool prune_flush(nodeinfo_t *dir) {
    if (!dir || !(dir->flag & PRUNE_PENDING)) return true;
    if ((dir->flag & (PROBE_DONE | PROBE_SHOWN)) == PROBE_DONE) return false;   // the look-ahead left it out
    if (!prune_flush(dir->parent)) return false;
    dir->flag &= ~PRUNE_PENDING;
    settle_last_branch(dir);
    print_tree(dir);
    return true;
}

void prune_listed(nodeinfo_t *dir) {
    if ((dir->flag & (PRUNE_PENDING | PROBE_SHOWN)) == (PRUNE_PENDING | PROBE_SHOWN)) prune_flush(dir);
}
