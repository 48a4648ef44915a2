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
}

void releaseFreedMemory() {
  malloc_trim(0);
}

}  // namespace platform
