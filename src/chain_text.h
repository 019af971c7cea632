// Texts rebuilt from a record's parent chain, and the stack of the directories
// being listed (the printer's recursion) that makes them cheap. Printer's thread.
// make_pathname, make_chain_text, get_depth and forget_chain_plan are in node.h.
#pragma once

#include "node.h"
#include "xmalloc.h"

#include <cstddef>

// What building a record's chain text in one mode (0, 'h' or 'H', see chain_text)
// takes from the pools, and the text's length: a record's follows from its
// parent's in constant time, so it is kept where the same parent comes again.
struct chain_sum_t {
    xchain_t blocks;                 // the blocks, one a level, in the order they are taken
    size_t len;                      // length of the final text
    bool slash_only;                 // the final text is exactly "/"
};

/// The text of node's chain in mode (0 the path, 'h' or 'H' a link target), taken
/// from the pools as if built level by level from the root; its length in text_len.
char *chain_text(nodeinfo_t *node, int mode, size_t *text_len);
/// What building node's text in mode takes from the pools, and its length, without
/// building it: kept in the stack or here, or made in scratch.
const chain_sum_t *chain_sum_of(nodeinfo_t *node, int mode, chain_sum_t *scratch);

/// Puts dir on the stack as the directory now listed innermost; path is its path,
/// held by the caller until the matching dir_stack_pop.
void dir_stack_push(nodeinfo_t *dir, const char *path);
/// Lets go of the innermost directory's path (the caller may free it now): the
/// texts of its entries are then built from their chains.
void dir_stack_forget_path();
/// Takes the innermost directory off the stack; returns how many are still on it.
int dir_stack_pop();
