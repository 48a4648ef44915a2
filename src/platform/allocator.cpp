#include "platform/allocator.h"

#include <malloc.h>

#include <cstdlib>

namespace platform {

void boundAllocatorArenas() {
  if (std::getenv("MALLOC_ARENA_MAX") != nullptr) return;
  mallopt(M_ARENA_MAX, 2);
}

void releaseFreedMemory() {
  malloc_trim(0);
}

}  // namespace platform
