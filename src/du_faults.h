// What the summing pass of --du could not read or would not enter: each of its
// threads keeps a list of its own, and the main thread writes them all at once,
// in the order of the paths, once every thread has stopped.
#pragma once

#include <cstddef>

struct du_fault_t;

/// Adds to *list the fault text (the message's words before the path) at path
/// (pathlen bytes), or at its entry name when name is not null; false when memory
/// is refused.
bool du_fault_add(du_fault_t **list, const char *text, const char *path, size_t pathlen, const char *name);
/// Moves every fault of *from to *to.
void du_faults_join(du_fault_t **to, du_fault_t **from);
/// Writes the faults of list to standard error in the order of their paths, and
/// frees them; refused memory ends the run.
void du_faults_write(du_fault_t *list);
