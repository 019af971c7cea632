// Texts rebuilt from a record's parent chain (its path, the link targets of the
// HTML fragment), and the stack of the directories being listed, which makes them
// cheap: a text below a listed directory is the end of that directory's path.
// Printer's thread only. See chain_text.h.
#include "chain_text.h"

#include "grow.h"
#include "path_join.h"
#include "xmalloc.h"

#include <cstring>

namespace {

constexpr int CHAIN_MODES = 3;       // 0, 'h' and 'H', in this order in the tables

int mode_slot(int mode) { return mode == 0 ? 0 : mode == 'h' ? 1 : 2; }

// The sum of a root's text in mode.
chain_sum_t root_sum(nodeinfo_t *root, int mode) {
    chain_sum_t s;
    xchain_clear(&s.blocks);
    s.len = mode == 'H' ? 0 : node_name_len(root);
    if (mode != 0) xchain_add(&s.blocks, 1);   // the empty start, xstrdup("")
    if (mode != 'H') xchain_add(&s.blocks, static_cast<int>(s.len + (mode == 'h' ? 2 : 1)));
    s.slash_only = mode != 'H' && s.len == 1 && root->name[0] == '/';
    return s;
}

// Turns the sum of a directory's text into the sum of its entry node's.
void extend_sum(chain_sum_t *s, nodeinfo_t *node) {
    size_t nlen = node_name_len(node);
    xchain_add(&s->blocks, static_cast<int>(s->len + nlen + 2));
    // path_join.h's separator rule, on the sum: none after an empty text or exactly "/".
    s->len += (s->len == 0 || s->slash_only ? 0 : 1) + nlen;
    s->slash_only = false;
}

// The directories being listed (the printer's recursion), the root first, so each
// one is alive while it is here. A level whose record is not the child of the one
// above (never, in a walk) is kept as null, and so is everything below it.
struct dir_level_t {
    nodeinfo_t *dir;                 // its record, or null
    const char *path;                // its path, held by do_list_tree; null once forgotten
    size_t len;                      // bytes of path
    unsigned long serial;            // unique to this stay on the stack
    chain_sum_t sums[CHAIN_MODES];   // of its texts, when dir is set
};
dir_level_t *dir_stack;
int dir_stack_depth, dir_stack_cap;
unsigned long dir_stack_serials;

nodeinfo_t **chain;                  // scratch: the records from a root down to one entry
int chain_size;                      // capacity of chain

// Fills chain with the records from the root down to node; returns their number.
int collect_chain(nodeinfo_t *node) {
    int depth = get_depth(node);
    if (!grow_array(chain, chain_size, depth)) xmalloc_exhausted();
    for (int i = depth - 1; i >= 0; i--, node = node->parent) chain[i] = node;
    return depth;
}

// The sum of the last record asked for outside the listed directories: the
// entries of a directory that a look-ahead reads all come from the same parent.
struct {
    const nodeinfo_t *owner;         // the record, null while nothing is kept
    int mode;
    chain_sum_t sum;
} kept;

// The innermost listed directory, when it is dir.
const dir_level_t *listed(const nodeinfo_t *dir) {
    const dir_level_t *top = dir_stack_depth > 0 ? &dir_stack[dir_stack_depth - 1] : nullptr;
    return top && top->dir && top->dir == dir ? top : nullptr;
}

// The sum of node's text in mode: from the listed directory that is node or its
// parent, or from the kept one that is, or walked from the root (and kept). An
// entry's sum that is not kept is made in scratch.
}  // namespace

const chain_sum_t *chain_sum_of(nodeinfo_t *node, int mode, chain_sum_t *scratch) {
    if (const dir_level_t *l = listed(node)) return &l->sums[mode_slot(mode)];
    if (const dir_level_t *l = node->parent ? listed(node->parent) : nullptr) {
        *scratch = l->sums[mode_slot(mode)];
        extend_sum(scratch, node);
        return scratch;
    }
    if (kept.owner == node && kept.mode == mode) return &kept.sum;
    if (kept.owner && kept.owner == node->parent && kept.mode == mode) {
        extend_sum(&kept.sum, node);
    } else {
        int depth = collect_chain(node);
        kept.sum = root_sum(chain[0], mode);
        for (int i = 1; i < depth; i++) extend_sum(&kept.sum, chain[i]);
    }
    kept.owner = node;
    kept.mode = mode;
    return &kept.sum;
}

void forget_chain_plan(const nodeinfo_t *node) {
    if (node == kept.owner) kept.owner = nullptr;
}

// The text of a record's chain, as if built level by level from the root down:
// each level takes a block of its parent's text + separator + name + terminator
// and releases the parent's block. Only the last block's text is ever read, so
// only the last block is written, and the others are only counted (chain_sum_of).
// Mode 0 gives the path (the root's name first), 'h' the link target without a
// BASE tag (from an allocated empty start), the same text, 'H' the target under
// a BASE tag (the root's target is the empty text, the rest the path's end).
char *chain_text(nodeinfo_t *node, int mode, size_t *text_len) {
    chain_sum_t scratch;
    const chain_sum_t *s = chain_sum_of(node, mode, &scratch);
    char *block = xmalloc_chain_of(&s->blocks);
    *text_len = s->len;
    // The listed directory, or an entry of it: the text is the end of its path.
    const dir_level_t *l = listed(node);
    bool entry = !l && node->parent && (l = listed(node->parent));
    if (l && l->path) {
        const chain_sum_t &up = l->sums[mode_slot(mode)];
        memcpy(block, l->path + (l->len - up.len), up.len);
        block[up.len] = '\0';
        if (entry) path_join(block, s->len + 1, block, up.len, node->name, node_name_len(node));
        return block;
    }
    int depth = collect_chain(node);
    size_t len = mode != 'H' ? node_name_len(chain[0]) : 0;
    memcpy(block, chain[0]->name, len);
    block[len] = '\0';
    for (int i = 1; i < depth; i++)
        len = static_cast<size_t>(path_join(block, s->len + 1, block, len, chain[i]->name, node_name_len(chain[i])));
    return block;
}

char *make_chain_text(nodeinfo_t *node, int mode) {
    size_t len;
    return node ? chain_text(node, mode, &len) : nullptr;
}

char *make_pathname(nodeinfo_t *node) { return make_chain_text(node, 0); }

int get_depth(nodeinfo_t *node) {
    int depth = 0;
    for (; node; node = node->parent) depth++;
    return depth;
}

void dir_stack_push(nodeinfo_t *dir, const char *path) {
    if (!grow_array(dir_stack, dir_stack_cap, dir_stack_depth + 1)) xmalloc_exhausted();
    bool chained = dir_stack_depth == 0 ? !dir->parent : dir_stack[dir_stack_depth - 1].dir == dir->parent && dir->parent;
    dir_level_t level = {chained ? dir : nullptr, path, strlen(path), ++dir_stack_serials, {}};
    chain_sum_t scratch;
    for (int m = 0; chained && m < CHAIN_MODES; m++) level.sums[m] = *chain_sum_of(dir, "\0hH"[m], &scratch);
    dir_stack[dir_stack_depth++] = level;
}

void dir_stack_forget_path() { dir_stack[dir_stack_depth - 1].path = nullptr; }

int dir_stack_pop() { return --dir_stack_depth; }

int dir_stack_depth_of(const nodeinfo_t *dir, unsigned long *serial) {
    if (dir_stack_depth == 0 || !dir || dir_stack[dir_stack_depth - 1].dir != dir) return 0;
    if (serial) *serial = dir_stack[dir_stack_depth - 1].serial;
    return dir_stack_depth;
}

const nodeinfo_t *dir_stack_at(int depth, unsigned long *serial) {
    *serial = dir_stack[depth - 1].serial;
    return dir_stack[depth - 1].dir;
}
