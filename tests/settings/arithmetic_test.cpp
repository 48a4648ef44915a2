/*
 * Checks that settings survive a trip through the store and that the plain helpers follow their
 * rules. The store tests write values with the static functions first and then construct a
 * TArithmetic, because construction is what loads the ports and the logon server. Stored ports are
 * laid over the defaults in LocalPorts, while DefaultPorts stays as it was. The address and time
 * tests call static functions and use no store.
 */
#include "settings/arithmetic.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <array>

#include "platform/oledate.h"
#include "tests/support/test_support.h"

namespace {

using platform::kLocalMachine;
using settings::TArithmetic;
using settings::TLogonServerRecord;
using settings::TPortSet;

class ArithmeticTest : public ::testing::Test {
 protected:
  testsupport::ScopedDataRoot root_;
};

TEST_F(ArithmeticTest, StoreAccessAnswersWithTheTableResults) {
  const std::array<std::uint8_t, 4> four{1, 2, 3, 4};
  ASSERT_EQ(TArithmetic::WriteRegBinary(kLocalMachine, "SOFTWARE\\VORLX\\T", "V", four.data(), 4),
            0);
  ASSERT_EQ(TArithmetic::WriteRegString(kLocalMachine, "SOFTWARE\\VORLX\\T", "S", "text"), 0);
  std::array<std::uint8_t, 8> buf{};
  // A read gives the number of bytes copied, 4 here although the buffer holds 8. A buffer smaller
  // than the value gives -1. A missing value gives 0, unlike RegDataSize, which gives -1 for it.
  EXPECT_EQ(TArithmetic::ReadRegBinary(kLocalMachine, "SOFTWARE\\VORLX\\T", "V", buf.data(), 8), 4);
  EXPECT_EQ(TArithmetic::ReadRegBinary(kLocalMachine, "SOFTWARE\\VORLX\\T", "V", buf.data(), 2),
            -1);
  EXPECT_EQ(TArithmetic::ReadRegBinary(kLocalMachine, "SOFTWARE\\VORLX\\T", "X", buf.data(), 8), 0);
  EXPECT_EQ(TArithmetic::RegDataSize(kLocalMachine, "SOFTWARE\\VORLX\\T", "V"), 4);
  EXPECT_EQ(TArithmetic::RegDataSize(kLocalMachine, "SOFTWARE\\VORLX\\T", "X"), -1);
  EXPECT_EQ(TArithmetic::ReadRegString(kLocalMachine, "SOFTWARE\\VORLX\\T", "S"), "text");
  EXPECT_EQ(TArithmetic::ReadRegString(kLocalMachine, "SOFTWARE\\VORLX\\T", "X"), "");
}

TEST_F(ArithmeticTest, AnEmptyStoreGivesEveryDefault) {
  const TArithmetic a;
  // Listed in the order of the Port enumeration, since the loop turns 0 to kPortCount - 1 straight
  // into ports. A port added there needs its default added here at the same position.
  const std::array<std::int32_t, 12> expected{50000, 51000, 62000, 55000, 60001, 60000,
                                              52100, 52000, 54000, 56000, 57000, 59000};
  for (int i = 0; i < TPortSet::kPortCount; ++i) {
    const auto p = static_cast<TPortSet::Port>(i);
    EXPECT_EQ(a.DefaultPorts.port(p), expected[i]) << i;
    EXPECT_EQ(a.LocalPorts.port(p), expected[i]) << i;
  }
  // The reserved words are zero.
  for (int off : {32, 36, 40, 44, 48, 68, 72, 76, 80, 84}) {
    EXPECT_EQ(platform::readI32(a.DefaultPorts.bytes(), off), 0) << off;
  }
  EXPECT_EQ(a.LogonServer.address(), "127.0.0.1");
  EXPECT_EQ(a.LogonServer.userName(), "");
  EXPECT_EQ(a.LogonServer.password(), "");
}

TEST_F(ArithmeticTest, PortFieldsSitAtTheirOffsets) {
  TPortSet p;
  p.setPort(TPortSet::UDPRemotePlayServerPort, 0x01020304);
  p.setPort(TPortSet::UDPNetTalkPort, 7);
  // Words are little-endian: the low byte 0x04 comes first, at 52, and the high byte 0x01 last, at
  // 55.
  EXPECT_EQ(p.bytes()[52], 0x04);
  EXPECT_EQ(p.bytes()[55], 0x01);
  EXPECT_EQ(p.bytes()[64], 7);
}

TEST_F(ArithmeticTest, StoredLocalPortsOverlayOnlyTheirOwnLength) {
  // A value of 8 bytes replaces the first two ports; the rest keep their defaults.
  std::array<std::uint8_t, 8> two{};
  platform::writeI32(two, 0, 40000);
  platform::writeI32(two, 4, 41000);
  ASSERT_EQ(TArithmetic::WriteRegBinary(kLocalMachine, settings::kSocketPortKey,
                                        settings::kSocketPortValue, two.data(), 8),
            0);
  const TArithmetic a;
  EXPECT_EQ(a.LocalPorts.port(TPortSet::TCPVideoServerPortBase), 40000);
  EXPECT_EQ(a.LocalPorts.port(TPortSet::TCPRemotePlayServerPortBase), 41000);
  EXPECT_EQ(a.LocalPorts.port(TPortSet::TCPChatRoomPort), 60000);
  EXPECT_EQ(a.DefaultPorts.port(TPortSet::TCPVideoServerPortBase), 50000);
}

TEST_F(ArithmeticTest, AnOversizedLocalPortValueIsNotReadAtAll) {
  // One byte more than the 88 of the port set. The first word is 1, so port 1 would show up if
  // even the start of the value were taken.
  std::array<std::uint8_t, 89> big{};
  platform::writeI32(big, 0, 1);
  TArithmetic::WriteRegBinary(kLocalMachine, settings::kSocketPortKey, settings::kSocketPortValue,
                              big.data(), static_cast<int>(big.size()));
  const TArithmetic a;
  EXPECT_EQ(a.LocalPorts.port(TPortSet::TCPVideoServerPortBase), 50000);
}

TEST_F(ArithmeticTest, SavedLogonServerLoadsBackWithItsPassword) {
  TLogonServerRecord r;
  r.setAddress("10.1.2.3");
  r.setUserName("admin");
  r.setPassword("s3cret");
  ASSERT_EQ(TArithmetic::SaveLogonServer(r), 0);
  EXPECT_EQ(TArithmetic::RegDataSize(kLocalMachine, settings::kLogonServerKey,
                                     settings::kLogonServerValue),
            TLogonServerRecord::kSize);
  const TArithmetic a;
  EXPECT_EQ(a.LogonServer.address(), "10.1.2.3");
  EXPECT_EQ(a.LogonServer.userName(), "admin");
  EXPECT_EQ(a.LogonServer.password(), "s3cret");
}

TEST(IsIPAddressTest, FollowsTheDotRule) {
  struct Case {
    const char* text;
    bool expected;
  };
  const Case cases[] = {
      {"1.2.3.4", true},
      {"192.168.001.010", true},
      {"255.255.255.255", true},
      {"0.0.0.0", true},
      {"1..2.3", false},
      {"1.2.3.256", false},
      {"1.2.3", false},
      {"1234.1.1.1", false},
      {"a.b.c.d", false},
      {"1.2.3.", false},            // the last part is empty
      {".1.2.3", false},            // a dot at position 1 leaves nothing to convert
      {"1.2.3.4.5", false},         // the remainder "4.5" does not convert
      {"1.2.34", false},            // shorter than 7
      {"100.100.100.1000", false},  // longer than 15
      {"1.2.3.x4", false},
      {"", false},
      // Each part only has to convert to 0..255: leading zeros and a sign are integer text.
      {"1.2.3.0004", true},
      {"+1.2.3.4", true},
      {"1.+2.3.4", true},
      {"1.2.3.-0", true},
      {"-1.2.3.4", false},
      {"1.2.3.+", false},
      {"1.2.3.0000256", false},
      {"1.2.3.999999999", false},  // no overflow into range
  };
  for (const auto& c : cases) EXPECT_EQ(TArithmetic::IsIPAddress(c.text), c.expected) << c.text;
}

TEST(TimeToHHMMSSTest, GivesTheTimeOfDayAsDecimalDigits) {
  struct Case {
    double ole;
    std::int32_t expected;
  };
  const double second = 1.0 / 86400;
  // The whole part of an OLE date counts days from 1899-12-30 and the fraction is the time of day.
  // In the second case 14 * 3600 + 5 * 60 + 9 seconds become 14, 05 and 09, hence 140509. Leading
  // zeros vanish in the number, so 06:00:00 is 60000, and 59.9996 seconds round to 60.000, one
  // minute, which is 100.
  const Case cases[] = {
      {0.0, 0},
      {40000.0 + (14 * 3600 + 5 * 60 + 9) * second, 140509},
      {40000.5, 120000},
      {40000.0 + 86399 * second, 235959},
      {-1.25, 60000},                     // before 1899-12-30 the fraction still counts forward
      {40000.0 + 59.9996 * second, 100},  // rounded to the millisecond, then whole seconds
  };
  for (const auto& c : cases) EXPECT_EQ(TArithmetic::TimeToHHMMSS(c.ole), c.expected) << c.ole;
  const QDateTime t(QDate(2009, 3, 5), QTime(14, 2, 11));
  EXPECT_EQ(TArithmetic::TimeToHHMMSS(t), 140211);
}

}  // namespace
