// What reads more of an entry's status than its type. See status_need.h.
// Directories always keep their status (the identity check before a directory is
// opened, --one-file-system); everything else that a listing shows or decides by
// (names, the rows of the filter table that read only names and types, --dirs-first,
// --prune, the counts by type of -V, the type in --json) needs only the type.
#include "status_need.h"

#include "color.h"
#include "columns.h"
#include "settings.h"
#include "filter.h"
#include "icons.h"
#include "order.h"

namespace {

// Written once while the options are read, before any worker starts; read by every thread.
bool needed = true;   // until settled: every status taken

bool long_listing() { return columns_shown() && columns_read_status(); }   // the long listing's columns
bool ordered_by_status() {                           // --sort=time, --sort=size: the compared number
    order_key key = order_of(sort_function).key;
    return key == ORDER_MTIME || key == ORDER_SIZE;
}
bool colored() { return color_wanted(); }             // modes, link counts, links' targets
bool filtered_by_status() { return filters_need_status(); }   // a filter row that reads more than the type
bool iconed() { return icons_settle(); }              // the mode's execute bits

constexpr bool (*needs[])() = {long_listing, ordered_by_status, colored, filtered_by_status, iconed};

}  // namespace

void status_need_settle() {
    needed = false;
    for (auto need : needs) needed = needed || need();
}

bool status_needed() { return needed; }
