// How slowly the file system answers, judged from the time the workers' directory
// opens and first status calls take: on a network or FUSE file system each
// request waits a round trip, and the walk then wants many more requests in
// flight than processors.
#pragma once

namespace walk {

/// The monotonic clock, in nanoseconds.
long pace_now_ns();
/// Notes the wall time of one status call (any thread).
void pace_note(long nanoseconds);
/// Notes the wall time of one directory open (any thread).
void pace_note_open(long nanoseconds);
/// Notes the wall time of one directory read (any thread), until the verdict.
void pace_note_read(long nanoseconds);
/// Whether status calls are still to be timed for pace_note: only the first few are.
bool pace_sampling();
/// True once most opens, or most status calls, waited like round trips (any thread; it stays true).
bool pace_slow();
/// Entries of a shared task of status calls that a helper takes at a time.
int pace_slice();
/// Workers for a default run on a slow file system: fewer where an open waits no
/// longer than a directory read (the read brought the names), so names cost nothing.
int pace_slow_threads();
/// The most pace_slow_threads() ever gives, known before the verdict.
int pace_most_threads();

}  // namespace walk
