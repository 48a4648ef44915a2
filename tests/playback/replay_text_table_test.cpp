/*
 * Checks the replay window's English-to-Chinese table through its raw rows and through the two
 * lookups, TranslateText and TextPixelWidth. The first test pins the row count, unique English
 * keys and chosen rows by index, so moving a row can fail it. The second covers trimming, exact
 * case and texts without a row.
 */
#include "playback/replay_text_table.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using playback::ReplayTextTable;
using playback::TextPixelWidth;
using playback::TranslateText;

TEST(ReplayTextTable, HoldsOneHundredRowsWithTheBarRow) {
  const auto& rows = ReplayTextTable::rows();
  ASSERT_EQ(rows.size(), 100u);
  std::set<QString> english;
  for (const auto& r : rows) english.insert(QString::fromUtf8(r.english));
  EXPECT_EQ(english.size(), 100u);  // every English text finds exactly its row
  EXPECT_STREQ(rows[52].english, "Alarm/Motion");
  EXPECT_STREQ(rows[52].chinese, "动测|报警");
  EXPECT_EQ(rows[52].chineseWidth, 58);
  EXPECT_EQ(rows[52].englishWidth, 84);
  EXPECT_STREQ(rows[99].chinese, "从服务器接收数据完成");
  // Seven pixels a letter for Sunday to Saturday: six letters give 42, nine give 63.
  const int weekdayWidths[] = {42, 42, 49, 63, 56, 42, 56};
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(rows[static_cast<std::size_t>(6 + i)].englishWidth, weekdayWidths[i]);
    EXPECT_EQ(rows[static_cast<std::size_t>(6 + i)].chineseWidth, 39);
  }
}

TEST(ReplayTextTable, TranslatesTrimmedTextsAndMeasuresChineseOnes) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"Connect server failure", "连接服务器失败"},
      {"  !  ", "！"},
      {"X Slow", "倍慢速"},
      {"Alarm/Motion", "动测|报警"},
      {"User Name:", "用  户  名："},
      {"Channel list:1", "通 道 列 表："},
      {"  not in the table ", "not in the table"},
      {"connect", "connect"},  // the table is case-sensitive
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TranslateText(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
  }
  EXPECT_EQ(TextPixelWidth(QStringLiteral("正在搜索录象文件，请稍候......")), 195);
  EXPECT_EQ(TextPixelWidth(QStringLiteral("动测|报警")), 58);
  EXPECT_EQ(TextPixelWidth(QStringLiteral("Connect")), 49);  // not Chinese: 7 per character
  // Chinese as well, yet measured at 7 per character: 2 * 7 = 14.
  EXPECT_EQ(TextPixelWidth(QStringLiteral("未知")), 14);
}

}  // namespace
