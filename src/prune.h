// Pruned listing: directories below an operand in which nothing would be shown
// are left out, and the branches are drawn as if they were not there.
#pragma once

#include "node.h"

extern int opt_prune;   // --prune

/// True when the directory's line waits for something shown below it; marks it so.
bool prune_defer(nodeinfo_t *dir);
/// Writes the lines of the waiting directories from the operand down to dir, outermost first;
/// false, writing nothing, when one of them was left out by the look-ahead.
bool prune_flush(nodeinfo_t *dir);
/// At the end of dir's listing: writes its line if it still waits and the look-ahead kept it.
void prune_listed(nodeinfo_t *dir);
