// Allocation helpers: eight size-class pools, system blocks above them, a report.
#pragma once

/// Largest request a pool block serves; larger ones come straight from the system.
constexpr int XMALLOC_POOL_MAX = 4096 - 16;

/// At least size bytes, contents undefined; ends the program when memory runs out.
char *xmalloc(int size);
/// Number of pool classes (32 to 4096 bytes, header included).
constexpr int XMALLOC_CLASSES = 8;

/// A chain of rising requests, as building a path level by level makes them,
/// kept by what it does to the pools: how many requests fall in each class.
struct xchain_t {
    int per_class[XMALLOC_CLASSES];  // requests of each class
    unsigned used;                   // bit i set when per_class[i] > 0
    int system;                      // requests above the pools (they come last)
    int last;                        // the last request's size; -1 while there is none
};
/// An empty chain.
void xchain_clear(xchain_t *chain);
/// Adds a request of size bytes, at least as many as the one added before.
void xchain_add(xchain_t *chain, int size);
/// The first request of the chain taken, then each next one taken and the block
/// before released, with the pool counts of doing so one by one; returns the last
/// block. Time by class, not by request (but a system block per request above the
/// pools). The chain holds at least one request.
char *xmalloc_chain_of(const xchain_t *chain);
/// The pool counts of xfree(xmalloc_chain_of(chain)), without a block.
void xmalloc_chain_release(const xchain_t *chain);
/// What xmalloc_chain_of gives for sizes[0 .. count), which need not rise. count >= 1.
char *xmalloc_chain(const int *sizes, int count);
/// num * size zeroed bytes (the rest of a pool block is set to 0xFF).
char *xcalloc(int num, int size);
/// Releases a block of these helpers or of the system's allocator; null is ignored.
void xfree(void *p);
/// Copy of a string in a block from xmalloc.
char *xstrdup(const char *str);
/// Writes the pool statistics to standard output.
void xmalloc_information();
/// The bytes a block of size bytes takes: its class, header included, or size itself
/// above the pools.
int xmalloc_block_bytes(int size);
/// A listing of about bytes of pool blocks is coming: its slabs are made ready
/// ahead, where slab_fill_enable allowed it. Without the call, slabs are made
/// ready from the sixth on, a few ahead of the pools.
void xmalloc_prepare_large(long bytes);
/// Writes "Abort Memory exhaust." and exits with status 2.
[[noreturn]] void xmalloc_exhausted();
