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

static const struct {
    sort_function_t compare;
    order_key key;
} ORDERS[] = {
    {sort_by_name, ORDER_NAME},
    {sort_by_mtime, ORDER_MTIME},
    {sort_by_size, ORDER_SIZE},
};

order_t order_of(sort_function_t compare) {
    for (const auto &o : ORDERS)
        if (o.compare == compare) return {o.key, opt_revsort != 0};
    return {ORDER_OTHER, opt_revsort != 0};
}
