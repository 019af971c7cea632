// The filter table: every rule that narrows a walk or a listing is one row, and a
// new one is a row plus its predicate. See filter.h.
#include "filter.h"

#include "exclude.h"
#include "gitignore.h"
#include "comforts.h"
#include "du.h"
#include "sizes.h"
#include "xmalloc.h"
#include "settings.h"
#include "print.h"
#include "wildmatch.h"
#include "pattern_list.h"

#include <iterator>

namespace {

// ==== Predicates ====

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

void prepare_exclude(const nodeinfo_t *) { exclude_prepare(); }

bool dirs_only() { return opt_dironly != 0; }
// The patterns are not tried under -d, which hides every file anyway.
bool patterns_given() { return opt_fnmatch && !opt_dironly; }
bool file_limit_given() { return opt_filelimit >= 0; }
bool min_size_given() { return opt_min_size >= 0; }
bool always() { return true; }

bool not_a_directory(const nodeinfo_t *node) { return !S_ISDIR(node->sb.st_mode); }
bool file_unmatched(const nodeinfo_t *node) { return !S_ISDIR(node->sb.st_mode) && !(node->flag & NAME_MATCHED); }

// Marks the entries whose names match a pattern, each at its first match.
void mark_matches(nodeinfo_t **list, int count) {
    for (int i = 0; i < count; i++) {
        for (int k = 0; k < opt_count_fnmatch; k++) {
            if (wild_match(opt_fnmatch[k], list[i]->name)) {
                list[i]->flag |= NAME_MATCHED;
                break;
            }
        }
    }
}

long file_limit() { return opt_filelimit; }

// --hide-dotfiles: a dot entry gets no line, and a dot directory is not read for
// the listing (--du still counts what it holds); an operand is always shown.
bool hiding_dotfiles() { return opt_hide_dotfiles; }
bool dot_name(const nodeinfo_t *node) { return node->parent && node->name[0] == '.'; }

// --type, as fd -t: a set of file types (x standing for regular files, e for
// regular files and directories), which x and e narrow further to executables
// (any execute bit) and to empty ones. Directories are always shown.
unsigned type_bits;        // 1 << (st_mode's type >> 12) of each type asked; 0 without --type
bool types_executable;     // x given
bool types_empty;          // e given

bool types_given() { return type_bits != 0; }
bool types_narrowed() { return types_executable || types_empty; }
bool type_unwanted(const nodeinfo_t *node) {
    mode_t mode = node->sb.st_mode;
    return !S_ISDIR(mode) && !(type_bits & 1u << ((mode & S_IFMT) >> 12));
}
// x and e read the permissions and the size: more of the status than the type.
bool narrowed_out(const nodeinfo_t *node) {
    mode_t mode = node->sb.st_mode;
    if (S_ISDIR(mode)) return false;
    if (types_executable && !(mode & 0111)) return true;
    return types_empty && !(S_ISREG(mode) && node->sb.st_size == 0);
}

bool beyond_depth(const nodeinfo_t *dir) {
    return opt_maxdepth > 0 && get_depth(const_cast<nodeinfo_t *>(dir)) > opt_maxdepth;
}
bool other_file_system(const nodeinfo_t *dir) { return !dir_is_read(dir); }

// ==== The table ====

enum filter_decision { SKIPS, HIDES, CUTS, STOPS };
enum filter_need { NEEDS_TYPE, NEEDS_STATUS };   // name and type, or more of the status

void no_begin(const nodeinfo_t *) {}
void no_marks(nodeinfo_t **, int) {}

// One rule. decides says which of the hooks below its own line are asked.
struct filter_row_t {
    filter_decision decides;
    filter_need needs;                                      // of the entries it is asked of
    bool (*on)();                                           // in force this run
    void (*begin)(const nodeinfo_t *root) = no_begin;       // told of each operand first, main thread
    // SKIPS: asked before the status is taken; skips_typed when the type is known without one
    filter_answer (*skips)(const nodeinfo_t *dir, int dirfd, const char *name) = nullptr;
    filter_answer (*skips_typed)(const nodeinfo_t *dir, const char *name, bool is_dir) = nullptr;
    // HIDES: mark sets what hides reads, on each ordered list
    void (*mark)(nodeinfo_t **list, int count) = no_marks;
    bool (*hides)(const nodeinfo_t *node) = nullptr;
    bool summary_counts = false;                            // --summary counts what it hides
    // CUTS: the most shown entries a directory lists
    long (*limit)() = nullptr;
    // STOPS: a shown directory left unread
    bool (*stops)(const nodeinfo_t *dir) = nullptr;
    bool uncounted = false;                                 // --du does not count what it holds either
};

// Skip rows are asked in this order, the first that drops an entry answering.
constexpr filter_row_t FILTERS[] = {
    {.decides = SKIPS, .needs = NEEDS_TYPE, .on = exclude_active, .begin = prepare_exclude,   // --exclude
     .skips = excluded, .skips_typed = excluded_typed},
    {.decides = SKIPS, .needs = NEEDS_TYPE, .on = gitignore_active, .begin = gitignore_begin_operand,   // --gitignore
     .skips = gitignore_entry, .skips_typed = kept_typed},
    {.decides = HIDES, .needs = NEEDS_TYPE, .on = dirs_only, .hides = not_a_directory},   // -d
    {.decides = HIDES, .needs = NEEDS_TYPE, .on = patterns_given, .mark = mark_matches,   // -f, -F
     .hides = file_unmatched},
    {.decides = HIDES, .needs = NEEDS_TYPE, .on = hiding_dotfiles, .hides = dot_name},     // --hide-dotfiles
    {.decides = HIDES, .needs = NEEDS_TYPE, .on = types_given, .hides = type_unwanted},    // --type
    {.decides = HIDES, .needs = NEEDS_STATUS, .on = types_narrowed, .hides = narrowed_out},   // --type's x, e
    {.decides = HIDES, .needs = NEEDS_STATUS, .on = min_size_given, .hides = sizes_below_min,   // --min-size
     .summary_counts = true},
    {.decides = CUTS, .needs = NEEDS_TYPE, .on = file_limit_given, .limit = file_limit},   // --filelimit
    {.decides = STOPS, .needs = NEEDS_TYPE, .on = always, .stops = beyond_depth},          // -D
    {.decides = STOPS, .needs = NEEDS_TYPE, .on = hiding_dotfiles, .stops = dot_name},    // --hide-dotfiles
    {.decides = STOPS, .needs = NEEDS_TYPE, .on = always, .stops = other_file_system,      // --one-file-system
     .uncounted = true},
};
constexpr int ROW_COUNT = static_cast<int>(std::size(FILTERS));

// The rows that decide d are FILTERS[first_row(d)] to FILTERS[end_row(d) - 1]: the
// table keeps each decision's rows together, so a loop over them has constant
// bounds and the compiler calls each row's predicates directly.
constexpr int first_row(filter_decision d) {
    int i = 0;
    while (i < ROW_COUNT && FILTERS[i].decides != d) i++;
    return i;
}
constexpr int end_row(filter_decision d) {
    int i = first_row(d);
    while (i < ROW_COUNT && FILTERS[i].decides == d) i++;
    return i;
}
constexpr bool rows_together() {
    for (int i = 1; i < ROW_COUNT; i++)
        if (FILTERS[i].decides != FILTERS[i - 1].decides && first_row(FILTERS[i].decides) != i) return false;
    return true;
}
static_assert(rows_together(), "the rows of one decision stand together in the table");

// The skip rows that are on, found before each operand's walk (while no worker
// reads), so that an entry costs nothing for a row that is off. Until the first
// operand (tests that ask directly), every skip row is asked.
const filter_row_t *skips_on[ROW_COUNT];
int skips_on_count = -1;

// FILTER_DROP is true, FILTER_KEEP false; refused memory ends the run.
bool dropped(filter_answer a) {
    if (a == FILTER_NO_MEMORY) xmalloc_exhausted();
    return a == FILTER_DROP;
}

}  // namespace

// ==== Skip rows ====

filter_answer filter_entry(const nodeinfo_t *dir, int dirfd, const char *name) {
    if (skips_on_count < 0) {
        for (const auto &f : FILTERS)
            if (filter_answer a = f.decides == SKIPS ? f.skips(dir, dirfd, name) : FILTER_KEEP; a != FILTER_KEEP)
                return a;
        return FILTER_KEEP;
    }
    for (int i = 0; i < skips_on_count; i++)
        if (filter_answer a = skips_on[i]->skips(dir, dirfd, name); a != FILTER_KEEP) return a;
    return FILTER_KEEP;
}

bool filters_any() { return skips_on_count != 0; }

bool filter_drops(const nodeinfo_t *dir, int dirfd, const char *name) { return dropped(filter_entry(dir, dirfd, name)); }

bool filter_drops_typed(const nodeinfo_t *dir, const char *name, bool is_dir) {
    for (int i = 0; i < skips_on_count; i++)
        if (filter_answer a = skips_on[i]->skips_typed(dir, name, is_dir); a != FILTER_KEEP) return dropped(a);
    return false;
}

void filter_begin_operand(const nodeinfo_t *root) {
    for (const auto &f : FILTERS) f.begin(root);
    skips_on_count = 0;
    for (const auto &f : FILTERS)
        if (f.decides == SKIPS && f.on()) skips_on[skips_on_count++] = &f;
}

// ==== Hide rows ====

// The hide rows from the i-th on, each row's predicates known when this is compiled,
// so that they are called directly (and inlined): asked of every entry shown.
template <int I>
static filter_show shows_from(const nodeinfo_t *node, filter_show show) {
    if constexpr (I >= end_row(HIDES)) {
        return show;
    } else {
        constexpr filter_row_t f = FILTERS[I];
        if (f.on() && f.hides(node)) {
            if (!f.summary_counts) return FILTER_HIDDEN;
            show = FILTER_HIDDEN_COUNTED;
        }
        return shows_from<I + 1>(node, show);
    }
}

filter_show filter_shows(const nodeinfo_t *node) { return shows_from<first_row(HIDES)>(node, FILTER_SHOWN); }

int filter_mark_list(nodeinfo_t **list, int count) {
    bool hiding = false;
    for (int i = first_row(HIDES); i < end_row(HIDES); i++) {
        const filter_row_t &f = FILTERS[i];
        if (!f.on()) continue;
        f.mark(list, count);
        hiding = true;
    }
    if (!hiding) return count - 1;
    int last = count - 1;
    while (last >= 0 && filter_shows(list[last]) != FILTER_SHOWN) last--;
    return last;
}

// ==== Cut rows ====

// What the entries that the last cut left out would have shown, added up (main thread).
static long long cut_size;
static bool cut_partial;

// The fewest shown entries that a cut row in force lets a directory list, -1 for no limit.
static long cut_limit() {
    long limit = -1;
    for (int i = first_row(CUTS); i < end_row(CUTS); i++)
        if (const filter_row_t &f = FILTERS[i]; f.on() && (limit < 0 || f.limit() < limit)) limit = f.limit();
    return limit;
}

long filter_cut(nodestack_t *stack) {
    long limit = cut_limit();
    if (limit < 0) return 0;
    nodeinfo_t *last_kept = nullptr, *rest = stack->link;
    long shown = 0;
    int kept = 0;
    for (; rest && shown < limit; last_kept = rest, rest = rest->link, kept++)
        if (filter_shows(rest) == FILTER_SHOWN) shown++;
    long more = 0;
    cut_size = 0, cut_partial = false;
    for (const nodeinfo_t *n = rest; n; n = n->link)
        if (filter_shows(n) == FILTER_SHOWN) {
            more++;
            cut_size = du_add(cut_size, shown_size(n));
            cut_partial |= du_partial(n);
        }
    if (more == 0) return 0;
    // Entries that are never shown are counted wherever they stand, as without a limit.
    for (const nodeinfo_t *n = rest; n; n = n->link)
        if (filter_show show = filter_shows(n); show != FILTER_SHOWN) print_count_unshown(n, show == FILTER_HIDDEN_COUNTED);
    (last_kept ? last_kept->link : stack->link) = nullptr;
    free_nodeinfo(rest);
    stack->count = kept;
    for (nodeinfo_t *n = stack->link; n; n = n->link) n->flag &= ~LAST_BRANCH;
    return more;
}

long long filter_cut_size(bool *partial) {
    *partial = cut_partial;
    return cut_size;
}

// ==== Stop rows ====

bool dir_listed(nodeinfo_t *dir) {
    for (int i = first_row(STOPS); i < end_row(STOPS); i++)
        if (FILTERS[i].on() && FILTERS[i].stops(dir)) return false;
    return true;
}

bool dir_counted(const nodeinfo_t *dir) {
    for (int i = first_row(STOPS); i < end_row(STOPS); i++)
        if (FILTERS[i].uncounted && FILTERS[i].on() && FILTERS[i].stops(dir)) return false;
    return true;
}

bool opt_hide_dotfiles = false;

bool filter_set_types(const char *list) {
    static const struct { char letter; mode_t type; } letters[] = {
        {'f', S_IFREG}, {'d', S_IFDIR}, {'l', S_IFLNK}, {'p', S_IFIFO}, {'s', S_IFSOCK},
        {'b', S_IFBLK}, {'c', S_IFCHR}, {'x', S_IFREG}, {'e', S_IFREG},
    };
    for (const char *p = list; *p; p++) {
        if (*p == ',') continue;
        bool known = false;
        for (const auto &l : letters) {
            if (*p != l.letter) continue;
            type_bits |= 1u << (l.type >> 12);
            known = true;
        }
        if (!known) return false;
        types_executable = types_executable || *p == 'x';
        types_empty = types_empty || *p == 'e';
        if (*p == 'e') type_bits |= 1u << (S_IFDIR >> 12);
    }
    return type_bits != 0;
}

void filter_clear_types() {
    type_bits = 0;
    types_executable = types_empty = false;
}

bool filters_need_status() {
    for (const auto &f : FILTERS)
        if (f.needs == NEEDS_STATUS && f.on()) return true;
    return false;
}
