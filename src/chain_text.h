// Texts rebuilt from a record's parent chain, and the stack of the directories
// being listed (the printer's recursion) that makes them cheap. Printer's thread.
// make_pathname, make_chain_text, get_depth and forget_chain_plan are in dirvex.h.
#pragma once

#include "dirvex.h"

#include <cstddef>

/// The text of node's chain in mode (0 the path, 'h' or 'H' a link target), taken
/// from the pools as if built level by level from the root; its length in text_len.
char *chain_text(nodeinfo_t *node, int mode, size_t *text_len);
/// Whether parent's path + "/" + a name of nlen bytes fits in PATH_BUFFER, taking
/// from the pools what composing that path would, without composing it.
bool chain_path_fits(nodeinfo_t *parent, size_t nlen);

/// Puts dir on the stack as the directory now listed innermost; path is its path,
/// held by the caller until the matching dir_stack_pop.
void dir_stack_push(nodeinfo_t *dir, const char *path);
/// Takes the innermost directory off the stack; returns how many are still on it.
int dir_stack_pop();
