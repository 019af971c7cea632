// The printer's comparators for the orderings of order.h, and the table that
// says which ordering each one stands for.
#include "order.h"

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

order_t order_of(sort_function_t compare) {
    for (const auto &o : ORDERS)
        if (o.compare == compare) return {o.key, opt_revsort != 0};
    return {ORDER_OTHER, opt_revsort != 0};
}
