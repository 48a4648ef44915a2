#include "platform/gbk.h"

#include <gtest/gtest.h>

#include <array>

namespace {

TEST(Gbk, ConvertsBothWays) {
  const std::string gbk = platform::utf8ToGbk("画面");
  EXPECT_EQ(gbk, "\xBB\xAD\xC3\xE6");
  EXPECT_EQ(platform::gbkToUtf8(gbk), "画面");
  EXPECT_EQ(platform::gbkToUtf8("ab\xFF"), "ab\xEF\xBF\xBD");  // a stray byte is not a crash
}

TEST(Gbk, CuttingNeverLeavesHalfACharacter) {
  const std::string text = platform::utf8ToGbk("a画面b");  // 1 + 2 + 2 + 1 bytes
  struct Case {
    std::size_t max;
    std::size_t expected;
  };
  for (const auto& c : {Case{0, 0}, Case{1, 1}, Case{2, 1}, Case{3, 3}, Case{4, 3}, Case{5, 5},
                        Case{6, 6}, Case{9, 6}}) {
    EXPECT_EQ(platform::cutGbk(text, c.max).size(), c.expected) << c.max;
  }
}

TEST(ShortString, WritesCutAndReadsClamped) {
  std::array<std::uint8_t, 12> rec{};
  platform::writeShortString(rec, 0, 10, "通道一二三四五");  // 14 GBK bytes: cut to 10
  EXPECT_EQ(rec[0], 10);
  EXPECT_EQ(platform::readShortString(rec, 0, 10), "通道一二三");
  platform::writeShortString(rec, 0, 3, "画面");  // 4 bytes into 3: only one character fits
  EXPECT_EQ(rec[0], 2);
  rec[0] = 200;  // a damaged length byte reads as at most N bytes
  EXPECT_EQ(platform::readShortStringGbk(rec, 0, 10).size(), 10u);
  EXPECT_EQ(platform::readShortStringGbk(rec, 8, 10).size(), 3u);  // and never past the end
}

}  // namespace
