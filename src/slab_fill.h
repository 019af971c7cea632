// Slabs for the pools made ready ahead, on a thread of its own, during a large listing.
#pragma once

#include <cstddef>

/// Lets slabs be made ready; the main thread calls it once, when other processors
/// are free to do the work.
void slab_fill_enable();
/// Makes slabs of size bytes (aligned to size) ready a few at a time from now on,
/// if enabled; with expect, about that many are to be taken soon. The first call
/// fixes size. Main thread only.
void slab_fill_start(size_t size, long expect = 0);
/// A slab made ready, its pages in memory, or null when none is ready now. Main
/// thread only, which counts each new slab of its own through here.
void *slab_fill_take();
