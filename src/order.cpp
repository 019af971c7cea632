// The printer's comparators for the orderings of order.h, the table that says
// which ordering each one stands for, and the one sort of a directory's records.
#include "order.h"
#include "settings.h"

#include <algorithm>

static inline nodeinfo_t *elem(const void *p) { return *static_cast<nodeinfo_t *const *>(p); }

int sort_by_name(const void *a, const void *b) {
    return order_directed(opt_revsort, order_names(elem(a)->name, elem(b)->name));
}

int sort_by_mtime(const void *a, const void *b) {
    return order_directed(opt_revsort, order_numbers(order_number(ORDER_MTIME, elem(a)->sb),
                                                     order_number(ORDER_MTIME, elem(b)->sb)));
}

int sort_by_size(const void *a, const void *b) {
    return order_directed(opt_revsort, order_numbers(order_number(ORDER_SIZE, elem(a)->sb),
                                                     order_number(ORDER_SIZE, elem(b)->sb)));
}

int sort_by_version(const void *a, const void *b) {
    return order_directed(opt_revsort, order_versions(elem(a)->name, elem(b)->name));
}

// Nothing to compare: the order is the one the entries were read in (order_and_mark).
int sort_by_none(const void *, const void *) { return 0; }

bool order_read_kept = false;

namespace {

// --dirs-first: the order within each group. Written while the options are read,
// before any other thread starts; read by every thread.
sort_function_t group_order = sort_by_name;

// Directories before every other type, each group in group_order.
int sort_dirs_first(const void *a, const void *b) {
    bool da = order_group_first(elem(a)->sb), db = order_group_first(elem(b)->sb);
    if (da != db) return da ? -1 : 1;
    return group_order(a, b);
}

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool is_letter(unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }

// Bytes of the name before its suffix: the longest tail of parts "." (letter or '~')
// (letters, digits, '~')*; a hidden name may be all suffix.
size_t version_stem(const char *s, size_t n) {
    for (size_t stem = 0, i = 0;; stem = ++i) {
        while (i + 1 < n && s[i] == '.' && (is_letter(s[i + 1]) || s[i + 1] == '~'))
            for (i += 2; i < n && (is_letter(s[i]) || is_digit(s[i]) || s[i] == '~');) i++;
        if (i >= n) return stem;
    }
}

// Weight of the byte at i outside a digit run: the end and a digit 0, '~' below
// them, letters by their code, every other byte above all letters.
int version_weight(const char *s, size_t i, size_t n) {
    if (i == n) return 0;
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (is_digit(c)) return 0;
    if (is_letter(c)) return c;
    return c == '~' ? -1 : c + 256;
}

// The first an bytes of a against the first bn of b: runs of other bytes by weight,
// runs of digits by value.
int compare_versions(const char *a, size_t an, const char *b, size_t bn) {
    size_t i = 0, j = 0;
    while (i < an || j < bn) {
        while ((i < an && !is_digit(a[i])) || (j < bn && !is_digit(b[j]))) {
            int wa = version_weight(a, i, an), wb = version_weight(b, j, bn);
            if (wa != wb) return wa < wb ? -1 : 1;
            i++, j++;
        }
        while (i < an && a[i] == '0') i++;
        while (j < bn && b[j] == '0') j++;
        int first = 0;   // the first differing digit of two runs of one length decides
        for (; i < an && j < bn && is_digit(a[i]) && is_digit(b[j]); i++, j++)
            if (!first) first = a[i] - b[j];
        if (i < an && is_digit(a[i])) return 1;   // the longer run is the larger number
        if (j < bn && is_digit(b[j])) return -1;
        if (first) return first < 0 ? -1 : 1;
    }
    return 0;
}

// 0 for ".", 1 for "..", 2 for any other name that starts with a dot.
int dot_rank(const char *s) { return s[1] == '\0' ? 0 : s[1] == '.' && s[2] == '\0' ? 1 : 2; }

}  // namespace

int order_versions(const char *a, const char *b) {
    if (a[0] == '\0' || b[0] == '\0') return (a[0] != '\0') - (b[0] != '\0');
    if (a[0] == '.' || b[0] == '.') {
        if (a[0] != b[0]) return a[0] == '.' ? -1 : 1;
        int ra = dot_rank(a), rb = dot_rank(b);
        if (ra != rb || ra < 2) return (ra > rb) - (ra < rb);
    }
    size_t an = strlen(a), bn = strlen(b);
    size_t as = version_stem(a, an), bs = version_stem(b, bn);
    int c = compare_versions(a, as, b, bs);
    if (c == 0 && (as != an || bs != bn)) c = compare_versions(a, an, b, bn);
    return c != 0 ? c : order_names(a, b);
}

static const struct {
    sort_function_t compare;
    order_key key;
} ORDERS[] = {
    {sort_by_name, ORDER_NAME},
    {sort_by_mtime, ORDER_MTIME},
    {sort_by_size, ORDER_SIZE},
    {sort_by_version, ORDER_VERSION},
    {sort_by_none, ORDER_NONE},
};

// --dirs-first is a row of its own only in that it groups: its key is that of
// the comparator it groups by.
order_t order_of(sort_function_t compare) {
    const bool grouped = compare == sort_dirs_first;
    if (grouped) compare = group_order;
    for (const auto &o : ORDERS)
        if (o.compare == compare) return {o.key, opt_revsort != 0, grouped};
    return {ORDER_OTHER, opt_revsort != 0, grouped};
}

sort_function_t order_dirs_first(sort_function_t within) {
    if (within != sort_dirs_first) group_order = within;
    return sort_dirs_first;
}

namespace {

// A stable sort by before, with the directories ahead when grouped; the
// comparison is inlined, not called.
template <typename Before> void sort_stable(nodeinfo_t **recs, nodeinfo_t **end, bool grouped, Before before) {
    if (!grouped) {
        std::stable_sort(recs, end, before);
        return;
    }
    std::stable_sort(recs, end, [before](const nodeinfo_t *a, const nodeinfo_t *b) {
        bool da = order_group_first(a->sb), db = order_group_first(b->sb);
        return da != db ? da : before(a, b);
    });
}

// A stable sort by a number of each record's status, in order_numbers' direction.
void sort_by_number(nodeinfo_t **recs, nodeinfo_t **end, order_t o) {
    const order_key key = o.key;
    const bool rev = o.reverse;
    sort_stable(recs, end, o.dirs_first, [key, rev](const nodeinfo_t *a, const nodeinfo_t *b) {
        return order_numbers_before(rev, order_number(key, a->sb), order_number(key, b->sb));
    });
}

}  // namespace

// Every ordering is a stable sort of the list as it comes, last read first: so
// of two equal keys the one read later comes first, as the readers rank them.
void order_records(nodeinfo_t **recs, int count, sort_function_t compare) {
    const order_t o = order_of(compare);
    nodeinfo_t **end = recs + count;
    const bool rev = o.reverse;
    switch (o.key) {
    case ORDER_NAME:
        sort_stable(recs, end, o.dirs_first, [rev](const nodeinfo_t *a, const nodeinfo_t *b) {
            return order_names_before(rev, a->name, b->name);
        });
        break;
    case ORDER_VERSION:
        sort_stable(recs, end, o.dirs_first, [rev](const nodeinfo_t *a, const nodeinfo_t *b) {
            return order_directed(rev, order_versions(a->name, b->name)) < 0;
        });
        break;
    case ORDER_MTIME:
    case ORDER_SIZE:
        sort_by_number(recs, end, o);
        break;
    case ORDER_NONE:
        if (!rev) std::reverse(recs, end);   // the list is read order reversed, -r's order
        if (o.dirs_first)
            std::stable_partition(recs, end, [](const nodeinfo_t *a) { return order_group_first(a->sb); });
        break;
    case ORDER_OTHER:
        std::stable_sort(recs, end, [compare](nodeinfo_t *a, nodeinfo_t *b) { return compare(&a, &b) < 0; });
        break;
    }
}

void order_records_read(nodeinfo_t **recs, int count, sort_function_t compare) {
    std::reverse(recs, recs + count);   // now as a directory's list holds them
    order_records(recs, count, compare);
}
