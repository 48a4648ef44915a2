// The decoder's input ring: its memory follows what it holds, up to its limit; what goes in comes
// out in order across growth and wrap-around; a block beyond the limit is taken only alone.
#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <vector>

#include "platform/decoder/decoder_port.h"

namespace {

using platform::decoder::ByteRing;

std::vector<std::uint8_t> bytes(std::size_t n, std::uint8_t first) {
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(first + i);
  return v;
}

TEST(ByteRing, MemoryFollowsWhatItHoldsAndNeverPassesTheLimit) {
  ByteRing ring(1024 * 1024);
  EXPECT_EQ(ring.allocated(), 0u) << "nothing is taken before the first block";
  ASSERT_TRUE(ring.offer(bytes(1000, 0)));
  EXPECT_EQ(ring.allocated(), ByteRing::kInitialBytes);
  // A slow stream that the decoder keeps up with stays in the first allocation.
  std::vector<std::uint8_t> out;
  for (int i = 0; i < 1000; ++i) {
    ASSERT_TRUE(ring.offer(bytes(8000, static_cast<std::uint8_t>(i))));
    ring.take(out, 8000);
  }
  EXPECT_EQ(ring.allocated(), ByteRing::kInitialBytes);
  // A decoder that stops lets it grow to the limit, and no further.
  while (ring.offer(bytes(100'000, 1))) {
  }
  EXPECT_EQ(ring.allocated(), ring.limit());
  EXPECT_LE(ring.size(), ring.limit());
  EXPECT_GT(ring.size() + 100'000, ring.limit());
}

TEST(ByteRing, ABlockBeyondTheLimitIsTakenOnlyIntoAnEmptyRingAndItsRoomIsGivenBack) {
  ByteRing ring(64 * 1024);
  ASSERT_TRUE(ring.offer(bytes(10, 0)));
  EXPECT_FALSE(ring.offer(bytes(200'000, 0))) << "waits for the ring to drain";
  std::vector<std::uint8_t> out;
  ring.take(out, 10);
  const auto big = bytes(200'000, 7);
  ASSERT_TRUE(ring.offer(big)) << "else it would be refused for ever";
  EXPECT_FALSE(ring.offer(bytes(1, 0)));
  ring.take(out, big.size());
  EXPECT_EQ(out, big);
  EXPECT_LE(ring.allocated(), ring.limit());
}

TEST(ByteRing, WhatGoesInComesOutInOrderAcrossGrowthAndWrapAround) {
  ByteRing ring(300'000);
  std::deque<std::uint8_t> model;
  std::mt19937 random(7);
  std::vector<std::uint8_t> out;
  std::uint8_t next = 0;
  for (int step = 0; step < 5000; ++step) {
    if (random() % 3 != 0) {
      std::vector<std::uint8_t> block(random() % 20'000);
      for (auto& b : block) b = next++;
      const bool fits = model.size() + block.size() <= ring.limit() || model.empty();
      ASSERT_EQ(ring.offer(block), fits);
      if (fits) {
        model.insert(model.end(), block.begin(), block.end());
      } else {
        next = static_cast<std::uint8_t>(next - block.size());
      }
    } else {
      ring.take(out, random() % 30'000);
      ASSERT_LE(out.size(), model.size());
      ASSERT_TRUE(std::equal(out.begin(), out.end(), model.begin()));
      model.erase(model.begin(), model.begin() + static_cast<std::ptrdiff_t>(out.size()));
    }
    ASSERT_EQ(ring.size(), model.size());
  }
}

}  // namespace
