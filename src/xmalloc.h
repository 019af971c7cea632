// Allocation helpers: eight size-class pools, system blocks above them, a report.
#pragma once

/// Largest request a pool block serves; larger ones come straight from the system.
constexpr int XMALLOC_POOL_MAX = 4096 - 16;

/// At least size bytes, contents undefined; ends the program when memory runs out.
char *xmalloc(int size);
/// xmalloc(sizes[0]), then for each next size xmalloc of it and xfree of the block
/// before, with the same pool counts; returns the last block. count >= 1.
char *xmalloc_chain(const int *sizes, int count);
/// num * size zeroed bytes (the rest of a pool block is set to 0xFF).
char *xcalloc(int num, int size);
/// Releases a block of these helpers or of the system's allocator; null is ignored.
void xfree(void *p);
/// Copy of a string in a block from xmalloc.
char *xstrdup(const char *str);
/// Writes the pool statistics to standard output.
void xmalloc_information();
/// Writes "Abort Memory exhaust." and exits with status 2.
[[noreturn]] void xmalloc_exhausted();
