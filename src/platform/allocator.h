#pragma once

// The C library's allocator, set up for a process that makes and ends many threads: the live
// view's decode threads are made again at every reconnect, and each new thread may be handed
// an allocator arena of its own. Freed memory stays in those arenas, so resident memory rose by
// steps at every DVR restart (measured: +78 MB over 24 minutes of restarts every 4 minutes with
// 49 channels, against +21 MB with two arenas). One arena, and large blocks on pages of their
// own, leave it flat (+2.6 MB at the first restart, then none, where two arenas with a growing
// threshold rose +9 MB at the first restart); 49 D1 channels cost the same CPU either way. The
// fast bins are off too (see the definition). Call first thing in main, before any thread
// exists; $MALLOC_ARENA_MAX, $MALLOC_MMAP_THRESHOLD_ or $GLIBC_TUNABLES, when set, are left to
// decide.
namespace platform {

void boundAllocatorArenas();

// Hands the pages of freed memory back to the system, in every arena. The allocator keeps what
// it frees for reuse, but after a wave of streams ended and opened again (a DVR restart) the
// freed buffers lie scattered between live ones, and without this resident memory rises by a
// step at each wave. Takes a few milliseconds: for moments after such a wave, not for a hot path.
void releaseFreedMemory();

}  // namespace platform
