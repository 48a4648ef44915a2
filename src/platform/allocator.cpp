#include "platform/allocator.h"

#include <malloc.h>

#include <cstdlib>

namespace platform {

namespace {

// Blocks this large and larger (a port's input ring, a large picture) get pages of their own,
// which go back to the system as soon as they are freed.
constexpr int kOwnPagesFrom = 128 * 1024;

}  // namespace

void boundAllocatorArenas() {
  if (std::getenv("MALLOC_ARENA_MAX") == nullptr) mallopt(M_ARENA_MAX, 1);
  // Fixed rather than left to grow: the allocator raises this limit to the size of every large
  // block freed, so after the first wave of streams ends their buffers are made again from the
  // arenas, scattered between small blocks, and the next waves leave resident memory a step
  // higher each time.
  if (std::getenv("MALLOC_MMAP_THRESHOLD_") == nullptr &&
      std::getenv("GLIBC_TUNABLES") == nullptr) {
    mallopt(M_MMAP_THRESHOLD, kOwnPagesFrom);
  }
  // Small blocks a thread frees beyond its own cache (the UI thread frees every frame's small
  // parts the decode threads made) pile up in the fast bins, and the next request of a
  // kilobyte or more (each paint's painter state) first merges them all: a fifth of the UI
  // thread's time at 16 panels. Without fast bins each free merges its own block at once.
  if (std::getenv("GLIBC_TUNABLES") == nullptr) mallopt(M_MXFAST, 0);
}

void releaseFreedMemory() {
  malloc_trim(0);
}

}  // namespace platform
