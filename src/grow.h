// Room in arrays that live outside the pools (the walker's and the printer's
// scratch): one growth rule for all of them.
#pragma once

#include <cstddef>
#include <cstdlib>

// Makes room for at least need elements in items, a malloc'ed array with room
// for cap: it at least doubles, from 16. False when memory is refused; the
// array is then as it was.
template <typename T, typename N> bool grow_array(T *&items, N &cap, N need) {
    if (need <= cap) return true;
    N room = cap < 8 ? 16 : cap * 2;
    if (room < need) room = need;
    void *grown = realloc(static_cast<void *>(items), static_cast<size_t>(room) * sizeof *items);
    if (!grown) return false;
    items = static_cast<T *>(grown);
    cap = room;
    return true;
}
