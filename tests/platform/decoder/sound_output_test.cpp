// Blocks written to the sound output come back as played, each exactly once and in order,
// whether the device plays them or the output stops with blocks still queued.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "platform/decoder/sound_output.h"
#include "tests/support/test_support.h"

namespace {

struct Reports {
  std::mutex lock;
  std::vector<int> order;  // guarded by lock
  void add(int id) {
    std::lock_guard g(lock);
    order.push_back(id);
  }
  std::size_t count() {
    std::lock_guard g(lock);
    return order.size();
  }
};

TEST(SoundOutputBlocks, EveryBlockIsReportedOnceInOrder) {
  ::setenv("KESTROVA_AUDIO", "null", 1);
  struct Case {
    const char* name;
    int blocks;
    bool waitForPlay;  // false: stop while blocks are still queued
  };
  for (const Case& c : {Case{"played", 5, true}, Case{"stopped early", 40, false}}) {
    SCOPED_TRACE(c.name);
    Reports reports;
    platform::SoundOutput out(8000, 1);
    const std::vector<std::int16_t> block(480, 100);  // 60 ms each
    for (int i = 0; i < c.blocks; ++i) {
      ASSERT_TRUE(out.writeBlock(block, [&reports, i] { reports.add(i); }));
    }
    if (c.waitForPlay) {
      ASSERT_TRUE(testsupport::waitUntil([&] { return reports.count() == 5; }));
    } else {
      EXPECT_LT(reports.count(), 40u);  // 2.4 s of sound cannot have played yet
    }
    out.stop();
    EXPECT_FALSE(out.writeBlock(block, [&reports] { reports.add(-1); }));
    std::lock_guard g(reports.lock);
    ASSERT_EQ(reports.order.size(), static_cast<std::size_t>(c.blocks));
    for (int i = 0; i < c.blocks; ++i) EXPECT_EQ(reports.order[static_cast<std::size_t>(i)], i);
  }
}

TEST(SoundOutputBlocks, BlocksAreNotDroppedAsLateLiveSound) {
  ::setenv("KESTROVA_AUDIO", "null", 1);
  platform::SoundOutput out(8000, 1);
  std::atomic<int> played{0};
  // 21 blocks of 60 ms are 1.26 s, well past what the live-sound queue keeps.
  const std::vector<std::int16_t> block(480, 100);
  for (int i = 0; i < 21; ++i) out.writeBlock(block, [&played] { ++played; });
  ASSERT_TRUE(testsupport::waitUntil([&] { return played.load() == 21; }));
  EXPECT_EQ(out.samplesDropped(), 0u);
  EXPECT_EQ(out.samplesPlayed(), 21u * 480u);
}

}  // namespace
