/*
 * Pins down the 72-byte log record and the text line it is read from, comparing exact bytes as
 * well as what the getters return. The record tests go through setters, fromBytes and bytes(); the
 * line tests build or parse a line and check the record, whose stamp can be formatted back to
 * text. Numbers wrap to a signed byte and texts are cut to fit, while a malformed number or stamp
 * refuses the whole line. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <cmath>

#include "platform/gbk.h"
#include "tests/worklog/log_fixture.h"
#include "worklog/work_log_event_names.h"
#include "worklog/work_log_line.h"
#include "worklog/work_log_record.h"

namespace {

// Each text takes one length byte plus its fixed room, which gives the offsets: 12 + 1 + 20 = 33,
// 33 + 1 + 20 = 54, 54 + 1 + 10 = 65. Bytes 65 to 67 are padding that brings the link to 68.
// Moving a field would make existing log files read wrongly.
TEST(WorkLogRecordTest, FieldsLieAtTheirOffsets) {
  TWorkLogRecord r;
  r.setStamp(45356.5);
  r.setEventCode(14);
  r.setClientChannel(3);
  r.setServerChannel(-1);
  r.setAlarmPoint(200);  // low 8 bits: 0xC8
  r.setServerAddressGbk("192.168.1.20");
  r.setClientAddressGbk("10.0.0.7");
  r.setUserNameGbk("admin");
  r.setLink(0x01020304);
  const auto b = r.bytes();
  ASSERT_EQ(b.size(), 72u);
  EXPECT_EQ(platform::readF64(b, 0), 45356.5);
  EXPECT_EQ(b[8], 14);
  EXPECT_EQ(b[9], 3);
  EXPECT_EQ(b[10], 0xFF);
  EXPECT_EQ(b[11], 0xC8);
  EXPECT_EQ(b[12], 12);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[13]), 12), "192.168.1.20");
  EXPECT_EQ(b[33], 8);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[34]), 8), "10.0.0.7");
  EXPECT_EQ(b[54], 5);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[55]), 5), "admin");
  EXPECT_EQ(b[65], 0);
  EXPECT_EQ(b[66], 0);
  EXPECT_EQ(b[67], 0);
  // The link is stored lowest byte first, so 0x01020304 begins with 0x04 and ends with 0x01.
  EXPECT_EQ(b[68], 0x04);
  EXPECT_EQ(b[71], 0x01);
  // The getter reads the byte as signed: 0xC8 is 200, and 200 - 256 = -56.
  EXPECT_EQ(r.alarmPoint(), -56);
  EXPECT_EQ(r.serverChannel(), -1);
}

TEST(WorkLogRecordTest, BytesFromOutsideAreKeptAndClamped) {
  // Padding and every byte of a received record survive; a length byte beyond the field's
  // capacity reads only the field.
  std::vector<std::uint8_t> raw(72);
  // The letters leave no zero byte, so lost padding would show. Byte 33 becomes 0x41 + 7 = 72,
  // which makes the client address length too large as well.
  for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<std::uint8_t>(0x41 + i % 26);
  raw[12] = 200;
  raw[54] = 255;
  const TWorkLogRecord r = TWorkLogRecord::fromBytes(raw);
  EXPECT_TRUE(std::equal(raw.begin(), raw.end(), r.bytes().begin()));
  EXPECT_EQ(r.serverAddress().size(), 20u);
  EXPECT_EQ(r.userName().size(), 10u);
  // Ten bytes end with the client channel at offset 9; the rest of the record is filled with
  // zeros.
  const TWorkLogRecord shortOne = TWorkLogRecord::fromBytes(platform::ConstBytes(raw).first(10));
  EXPECT_EQ(shortOne.bytes()[9], raw[9]);
  EXPECT_EQ(shortOne.bytes()[10], 0);
  EXPECT_EQ(TWorkLogRecord::empty().eventCode(), -100);
  EXPECT_EQ(TWorkLogRecord::empty().bytes()[8], 0x9C);
}

TEST(WorkLogEventNamesTest, TableHoldsTheSeventyFiveTexts) {
  ASSERT_EQ(WorkLogEventNames.size(), 75u);
  EXPECT_EQ(workLogEventName(0), QStringLiteral("启动系统"));
  EXPECT_EQ(workLogEventName(4), QStringLiteral("关闭Windows"));
  EXPECT_EQ(workLogEventName(34), QStringLiteral("进入日志管理"));
  EXPECT_EQ(workLogEventName(66), QStringLiteral("验证失败，客户自动关闭连接"));
  EXPECT_EQ(workLogEventName(72), QStringLiteral("在本地设置里，按了<应用>按钮"));
  EXPECT_EQ(workLogEventName(74), QStringLiteral("未知"));
  // Codes outside 0 to 74 give an empty text, among them the -100 of an empty record.
  EXPECT_TRUE(workLogEventName(75).isEmpty());
  EXPECT_TRUE(workLogEventName(-100).isEmpty());
  for (const auto name : WorkLogEventNames) {
    EXPECT_FALSE(name.empty());
    // The second byte of a GBK pair is 0x40 or higher, so a '?' (0x3F) found here is a character
    // of its own and not half of another.
    EXPECT_EQ(platform::utf8ToGbk(name).find('?'), std::string::npos) << name;  // all GBK
  }
}

TEST(WorkLogLineTest, ProducerAndParserAgree) {
  const QDateTime when(QDate(2009, 3, 5), QTime(14, 2, 11));
  const std::string line = workLogLine(when, 12, 3, 0, -1, "192.168.1.20", "", "");
  // Each text is followed by its own semicolon even when empty, which is why the line ends in
  // three.
  EXPECT_EQ(line, "2009-03-05 14:02:11;12;3;0;-1;192.168.1.20;;;");
  const auto r = parseWorkLogLine(line);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->stamp(), wltest::stampOf(QDate(2009, 3, 5), QTime(14, 2, 11)));
  EXPECT_EQ(formatWorkLogStamp(r->stamp()), QStringLiteral("2009-03-05 14:02:11:000"));
  EXPECT_EQ(r->eventCode(), 12);
  EXPECT_EQ(r->clientChannel(), 3);
  EXPECT_EQ(r->serverChannel(), 0);
  EXPECT_EQ(r->alarmPoint(), -1);
  EXPECT_EQ(r->bytes()[11], 0xFF);
  EXPECT_EQ(r->serverAddress(), "192.168.1.20");
  EXPECT_EQ(r->link(), 0);
  EXPECT_EQ(workLogLine(when, 0, -1, -1, -1, "", "", ""), "2009-03-05 14:02:11;0;-1;-1;-1;;;;");
}

TEST(WorkLogLineTest, ParsesOrRejectsLines) {
  struct Case {
    const char* line;
    bool valid;
    int code;
    const char* server;
    const char* client;
    const char* user;
  };
  // 300 becomes 300 - 256 = 44, while 99999999999, which exceeds 32 bits, is refused instead of
  // wrapped.
  const Case cases[] = {
      {"2024-03-05 08:00:00;0;-1;-1;-1;;;;", true, 0, "", "", ""},
      // the three texts may be missing altogether, numbers may carry a sign
      {"2024-03-05 08:00:00;+25;-1;-1;-1", true, 25, "", "", ""},
      {"2024-03-05 08:00:00;13;1;2;3;srv;cli;usr;extra;", true, 13, "srv", "cli", "usr"},
      // numbers keep their low 8 bits
      {"2024-03-05 08:00:00;300;-1;-1;-1;;;;", true, 44, "", "", ""},
      // texts are cut to 20, 20 and 10 bytes
      {"2024-03-05 08:00:00;1;0;0;0;abcdefghijklmnopqrstuvwxy;0123456789012345678901;"
       "usernameistoolong;",
       true, 1, "abcdefghijklmnopqrst", "01234567890123456789", "usernameis"},
      // fewer than five fields, or a field that is no number or no time stamp
      {"2024-03-05 08:00:00;0;-1;-1;", false},
      {"2024-03-05 08:00:00;0;-1;-1", false},
      {"", false},
      {"2024-03-05 08:00:00;x;-1;-1;-1;;;;", false},
      {"2024-03-05 08:00:00;1.5;-1;-1;-1;;;;", false},
      {"2024-03-05 08:00:00; 1;-1;-1;-1;;;;", false},
      {"2024-03-05 08:00:00;+-1;-1;-1;-1;;;;", false},
      {"2024-03-05 08:00:00;99999999999;-1;-1;-1;;;;", false},
      {"2024-02-30 08:00:00;0;-1;-1;-1;;;;", false},
      {"2024-03-05 24:00:00;0;-1;-1;-1;;;;", false},
      {"2024-3-5 08:00:00;0;-1;-1;-1;;;;", false},
      {"2024-03-05T08:00:00;0;-1;-1;-1;;;;", false},
      {"2024-03-05 08:00:00.000;0;-1;-1;-1;;;;", false},
      {"05.03.2024 08:00:00;0;-1;-1;-1;;;;", false},
  };
  for (const auto& c : cases) {
    const auto r = parseWorkLogLine(c.line);
    ASSERT_EQ(r.has_value(), c.valid) << c.line;
    // Refused cases leave the expected texts as null pointers, so the comparisons below must not
    // be reached for them.
    if (!c.valid) continue;
    EXPECT_EQ(r->eventCode(), c.code) << c.line;
    EXPECT_EQ(r->serverAddress(), c.server) << c.line;
    EXPECT_EQ(r->clientAddress(), c.client) << c.line;
    EXPECT_EQ(r->userName(), c.user) << c.line;
  }
}

TEST(WorkLogLineTest, ChineseTextIsStoredAsGbkWithoutSplittingACharacter) {
  // 6 characters of 2 GBK bytes: 12 bytes do not fit the 10-byte user name, 5 characters do.
  const auto r = parseWorkLogLine("2024-03-05 08:00:00;1;0;0;0;;;管理员操作员;");
  ASSERT_TRUE(r.has_value());
  // The length byte counts GBK bytes, 5 x 2 = 10, though the same text takes 15 bytes in UTF-8.
  EXPECT_EQ(r->bytes()[54], 10);
  EXPECT_EQ(r->userName(), "管理员操作");
  // 11 two-byte characters: 20 bytes keep 10 of them.
  const auto s = parseWorkLogLine("2024-03-05 08:00:00;1;0;0;0;一二三四五六七八九十百;;;");
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->serverAddress(), "一二三四五六七八九十");
}

TEST(WorkLogLineTest, StampsAreTheWallClockAsWritten) {
  struct Case {
    const char* text;
    double expected;
  };
  // A stamp counts days from 1899-12-30 with the time of day as the fraction. Before that day the
  // fraction still grows away from zero: 1899-12-29 06:00 is day -1 and a quarter, hence -1.25 and
  // not -0.75.
  const Case cases[] = {
      {"1899-12-30 00:00:00", 0.0},
      {"1899-12-30 12:00:00", 0.5},
      {"1900-01-01 06:00:00", 2.25},
      {"1899-12-29 06:00:00", -1.25},
      {"2024-03-31 02:30:00", 45382.0 + 2.5 / 24},  // inside a daylight-saving gap in Europe
  };
  for (const auto& c : cases) {
    const auto v = parseWorkLogStamp(c.text);
    ASSERT_TRUE(v.has_value()) << c.text;
    EXPECT_NEAR(*v, c.expected, 1e-9) << c.text;
  }
  EXPECT_EQ(formatWorkLogStamp(45382.0 + 0.5), QStringLiteral("2024-03-31 12:00:00:000"));
  EXPECT_TRUE(formatWorkLogStamp(NAN).isEmpty());
  EXPECT_TRUE(formatWorkLogStamp(1e300).isEmpty());
}

}  // namespace
