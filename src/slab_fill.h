// Slabs for the pools made ready ahead, on a thread of its own, during a large listing.
#pragma once

#include <cstddef>

/// Lets slabs be made ready; the main thread calls it once, when other processors
/// are free to do the work.
void slab_fill_enable();
/// Makes slabs of size bytes (aligned to size) ready from now on, if enabled: the
/// expect slabs to be taken soon, or without expect a few ahead of the pools from
/// then on. The first call fixes size. Main thread only.
void slab_fill_start(size_t size, long expect = 0);
/// A slab made ready, its pages in memory, or null when none is ready now. Main
/// thread only, which counts each new slab of its own through here.
void *slab_fill_take();
/// How many slabs are ready now. Main thread only.
unsigned slab_fill_ready();
