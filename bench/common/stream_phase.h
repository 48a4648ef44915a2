#pragma once

#include <chrono>
#include <cstddef>

namespace bench {

// Live streams arrive out of phase (each server session started when its client connected):
// stream i of n starts i/n of a picture interval late, so a baseline never pays for n streams
// that all wake on one instant.
constexpr std::chrono::milliseconds kPictureInterval{40};

inline std::chrono::steady_clock::duration streamPhase(std::size_t i, std::size_t n) {
  return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      kPictureInterval * static_cast<double>(i) / static_cast<double>(n == 0 ? 1 : n));
}

}  // namespace bench
