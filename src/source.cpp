// The source of the run: the chooser, and the file system's table.
#include "source.h"
#include "settings.h"
#include "fromfile.h"

namespace {

char **given_operands(char **given) { return given; }
nodeinfo_t *status_root(const char *operand) { return alloc_nodeinfo(nullptr, operand); }

}  // namespace

const source_t source_walker = {
    given_operands, status_root, walker_begin_operand,
    walk_open, walk_next, walk_close, walk_ranks, walk_leave, walker_stop,
    walk_look,
};

const source_t *source = &source_walker;

void source_choose() { source = opt_fromfile ? &source_list : &source_walker; }
