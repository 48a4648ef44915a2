/*
 * Checks that integers are stored low byte first with accesses past the end ignored, and that
 * dates convert to OLE day numbers and back.
 */
#include "platform/records.h"

#include <gtest/gtest.h>

#include <array>

#include "platform/oledate.h"

namespace {

TEST(Records, LittleEndianFieldsAndBounds) {
  std::array<std::uint8_t, 8> b{};
  platform::writeI32(b, 0, -2);
  platform::writeU16(b, 4, 0x1234);
  EXPECT_EQ(b[0], 0xFE);
  EXPECT_EQ(b[3], 0xFF);
  EXPECT_EQ(b[4], 0x34);
  EXPECT_EQ(platform::readI32(b, 0), -2);
  EXPECT_EQ(platform::readI32(b, 5), 0);  // would run past the end
  platform::writeI32(b, 6, 77);           // ignored for the same reason
  EXPECT_EQ(b[6], 0);
}

TEST(OleDate, DaysSince1899WithTimeAsFraction) {
  const QDateTime t(QDate(2009, 3, 5), QTime(14, 2, 11));
  const double d = platform::toOleDate(t);
  EXPECT_NEAR(d, 39877.0 + (14 * 3600 + 2 * 60 + 11) / 86400.0, 1e-9);
  EXPECT_EQ(platform::fromOleDate(d), t);
  EXPECT_EQ(platform::fromOleDate(0.0), QDateTime(QDate(1899, 12, 30), QTime(0, 0)));
  // The whole part counts back from 30 December 1899 while the fraction still runs forward: one
  // day earlier plus a quarter day is 06:00.
  EXPECT_EQ(platform::fromOleDate(-1.25), QDateTime(QDate(1899, 12, 29), QTime(6, 0)));
  EXPECT_FALSE(platform::fromOleDate(1e300).isValid());
}

}  // namespace
