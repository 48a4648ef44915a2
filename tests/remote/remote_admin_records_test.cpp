// The remote administration datagrams, byte for byte, and reading the servers' replies.
#include <gtest/gtest.h>

#include <QDateTime>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/oledate.h"
#include "remote/remote_admin_records.h"
#include "tests/remote/remote_admin_fixture.h"

using remotetest::shortString;

namespace {

// Copies the integer's bytes as they lie in memory, so the result is little-endian on a
// little-endian machine, the order the expected datagrams are written in.
QByteArray le32(std::int32_t v) {
  QByteArray b(4, '\0');
  std::memcpy(b.data(), &v, 4);
  return b;
}
// Same approach for a double: the eight bytes are its memory image, with no conversion.
QByteArray f64(double v) {
  QByteArray b(8, '\0');
  std::memcpy(b.data(), &v, 8);
  return b;
}

TEST(RemoteAdminRecords, RequestsAreLaidOutByteForByte) {
  // 2008-05-01 is day 39569; 13:45:30 is 49530 s into it, no milliseconds.
  const double setTime = 39569.0 + 49530000.0 / 86400000.0;
  // The first, third and last of the 49 flags are set, so a shift by one or a field that ends
  // early shows up in the bytes.
  std::array<bool, remote::kMaxChannels> flags{};
  flags[0] = true;
  flags[2] = true;
  flags[48] = true;
  QByteArray channelFlags(49, '\0');
  channelFlags[0] = 1;
  channelFlags[2] = 1;
  channelFlags[48] = 1;
  // Each expected value is built field by field. A shortString(n) takes n + 1 bytes, so the host
  // command adds up to 1 + 7 + 8 + 11 + 11 + 31 + 3 = 72. The seven zeros put the double at offset
  // 8, and the last three round the size up to a multiple of eight.
  struct Case {
    const char* what;
    QByteArray sent;
    QByteArray expected;
  } cases[] = {
      {"connect, password of 12 cut to 10", remote::connectRequest("admin", "abcdefghijkl"),
       shortString(20, "RemoteCtrlConnect") + shortString(10, "admin") +
           shortString(10, "abcdefghij")},
      {"set time 2008-05-01 13:45:30",
       remote::hostCommand(remote::HostCommand::SetTime,
                           platform::toOleDate(QDateTime(QDate(2008, 5, 1), QTime(13, 45, 30))),
                           "op", "pw", "192.168.1.5"),
       QByteArray("\x03", 1) + QByteArray(7, '\0') + f64(setTime) + shortString(10, "op") +
           shortString(10, "pw") + shortString(30, "192.168.1.5") + QByteArray(3, '\0')},
      {"channel command with flags, client address cut to 20",
       remote::channelCommand(remote::ChannelCommand::StartCapture, flags, "op", "pw",
                              "1234567890123456789012345"),
       QByteArray(1, '\0') + channelFlags + shortString(10, "op") + shortString(10, "pw") +
           shortString(20, "12345678901234567890")},
      {"work log, user name of 11 cut to 10", remote::workLogRequest("operator123", "secret"),
       shortString(8, "WorkLog") + shortString(10, "operator12") + shortString(10, "secret")},
      {"page request", remote::workLogPageRequest(1050, 50), le32(1050) + le32(50)},
      {"disk, password of 14 cut to 12", remote::diskInfoRequest("admin", "abcdefghijklmn"),
       shortString(13, "ViewDiskInfo") + shortString(12, "admin") +
           shortString(12, "abcdefghijkl")},
  };
  // Comparing hex text makes a failure print the bytes side by side, zeros included.
  for (const Case& c : cases) {
    EXPECT_EQ(c.sent.toHex(' '), c.expected.toHex(' ')) << c.what;
  }
  // These two checks pick rows by position, so a row added above them in the table means changing
  // the indexes.
  EXPECT_EQ(cases[1].sent.size(), remote::kHostCommandSize);
  EXPECT_EQ(cases[2].sent.size(), remote::kChannelCommandSize);
}

TEST(RemoteAdminRecords, ChineseTextIsCutToCharactersAndBytes) {
  // Ten characters of two GBK bytes each do not fit in ten bytes: five whole ones do.
  const QByteArray r = remote::connectRequest(QStringLiteral("管理员管理员管理员管"), {});
  // Offset 21 is the length byte of the user name, right after the 21 bytes of the command field.
  // It counts bytes, not characters.
  EXPECT_EQ(static_cast<int>(r[21]), 10);
  EXPECT_EQ(r.size(), remote::kConnectRequestSize);
}

// The buffers hold only zeros, and a zeroed channel list of the right size is a valid empty list,
// so for that parser the length alone is the reason for refusal.
TEST(RemoteAdminRecords, RepliesOfTheWrongSizeAreNotRead) {
  EXPECT_FALSE(remote::parseChannelList(QByteArray(1029, '\0')));
  EXPECT_FALSE(remote::parseWorkLogDayIndex(QByteArray(1225, '\0')));
  EXPECT_FALSE(remote::parseDiskInfo(QByteArray(207, '\0')));
}

TEST(RemoteAdminRecords, DayIndexSpansStayInsideTheTotalAndWhatADayCanHold) {
  QByteArray reply(remote::kWorkLogDayIndexSize, '\0');
  // The count comes from the server and is cut down to the 101 entries the record has room for, so
  // a loop over days stays inside the reply.
  reply.replace(0, 4, le32(500));  // more days than the record holds
  const auto index = remote::parseWorkLogDayIndex(reply);
  ASSERT_TRUE(index);
  EXPECT_EQ(index->days.size(), 101u);

  struct Span {
    int first, count;
    bool cut;
    int pages;
  };
  struct Case {
    const char* what;
    std::vector<std::int32_t> firsts;
    std::int32_t total;
    // A day runs from its first index to the next day's, or to the total if that comes sooner; the
    // last day runs to the total. In the ordinary row that gives 50 - 0 = 50, 101 - 50 = 51 and
    // 151 - 101 = 50. A negative first index, or one at or past the total, gives an empty day.
    // More than 100000 entries are cut to that number and flagged.
    std::vector<Span> spans;  // one per day, then one past the last day
  } cases[] = {
      {"ordinary", {0, 50, 101}, 151, {{0, 50, false, 1}, {50, 51, false, 2}, {101, 50, false, 1}}},
      {"total 0", {0}, 0, {{0, 0, false, 0}}},
      {"total 50", {0}, 50, {{0, 50, false, 1}}},
      {"total 51", {0}, 51, {{0, 51, false, 2}}},
      {"total at the int limit", {0}, INT32_MAX, {{0, 100000, true, 2000}}},
      {"a day near the int limit",
       {INT32_MAX - 120, INT32_MAX - 20},
       INT32_MAX,
       {{INT32_MAX - 120, 100, false, 2}, {INT32_MAX - 20, 20, false, 1}}},
      {"negative first index", {-5, 10}, 20, {{0, 0, false, 0}, {10, 10, false, 1}}},
      {"most negative first index", {INT32_MIN}, INT32_MAX, {{0, 0, false, 0}}},
      {"first index past the total", {0, 30}, 20, {{0, 20, false, 1}, {0, 0, false, 0}}},
      {"a server that counts backwards", {100, 40}, 45, {{0, 0, false, 0}, {40, 5, false, 1}}},
      {"negative total", {0}, -1, {{0, 0, false, 0}}},
  };
  for (const Case& c : cases) {
    // One buffer serves all the rows, so it is cleared first; otherwise the first indexes of a
    // longer row would remain behind a shorter one.
    reply.fill('\0');
    reply.replace(0, 4, le32(static_cast<std::int32_t>(c.firsts.size())));
    for (std::size_t i = 0; i < c.firsts.size(); ++i) {
      // The first indexes are four bytes each from offset 816. Room for 101 of them ends at 816 +
      // 404 = 1220, where the total is stored.
      reply.replace(816 + 4 * static_cast<int>(i), 4, le32(c.firsts[i]));
    }
    reply.replace(1220, 4, le32(c.total));
    const auto parsed = remote::parseWorkLogDayIndex(reply);
    ASSERT_TRUE(parsed) << c.what;
    // The loop goes one step past the last day on purpose: asking for a day that is not there has
    // to give an empty span.
    for (std::size_t i = 0; i <= c.spans.size(); ++i) {
      const remote::LogSpan s = parsed->daySpan(i);
      const Span want = i < c.spans.size() ? c.spans[i] : Span{0, 0, false, 0};
      EXPECT_EQ(s.count, want.count) << c.what << " day " << i;
      // The start of an empty span carries no meaning, so it is compared only when there are
      // entries.
      if (want.count > 0) {
        EXPECT_EQ(s.first, want.first) << c.what << " day " << i;
      }
      EXPECT_EQ(s.cut, want.cut) << c.what << " day " << i;
      EXPECT_EQ(remote::dayPageCount(s), want.pages) << c.what << " day " << i;
    }
  }
}

TEST(RemoteAdminRecords, PagesCoverTheDayInFiftiesAndNothingBeyond) {
  // This day ends exactly at INT32_MAX, so page arithmetic that runs past the end would overflow.
  // Page 1999 starts 1999 * 50 = 99950 entries in, at INT32_MAX - 50, and is the last; page 2000
  // and page -1 are empty.
  const remote::LogSpan day{INT32_MAX - 100000, 100000, true};
  struct Case {
    int page;
    int first, count;
  } cases[] = {
      {0, INT32_MAX - 100000, 50},
      {1999, INT32_MAX - 50, 50},
      {2000, 0, 0},
      {-1, 0, 0},
  };
  for (const Case& c : cases) {
    const remote::LogSpan p = remote::dayPage(day, c.page);
    EXPECT_EQ(p.count, c.count) << c.page;
    if (c.count > 0) {
      EXPECT_EQ(p.first, c.first) << c.page;
    }
  }
  // Page 0 takes entries 1000 to 1049, which leaves the single entry 1050 for page 1.
  const remote::LogSpan odd{1000, 51, false};
  EXPECT_EQ(remote::dayPage(odd, 1).first, 1050);
  EXPECT_EQ(remote::dayPage(odd, 1).count, 1);
}

TEST(RemoteAdminRecords, DiskRowsListDrivesCToZThatExist) {
  struct Case {
    const char* what;
    // The letter index counts from A = 0, so 2 is C and 25 is Z. B is left out for coming before
    // C, and D (index 3) for its total of 0, although it reports 10 free.
    std::vector<std::tuple<int, std::int32_t, std::int32_t>> drives;  // letter index, total, free
    // The columns are drive, total, free with its share, and hours. The share is rounded: 2 of 3
    // is 66.7, shown as 67%. The hours fit one per 100 MB free with the rest dropped: 50000 gives
    // 500 and 2 gives 0.
    std::vector<std::array<const char*, 4>> rows;
  } cases[] = {
      {"C 200000 / 50000", {{2, 200000, 50000}}, {{"C:\\", "200000", "50000  比例：25%", "500"}}},
      {"only B", {{1, 300000, 1000}}, {}},
      {"a rounding share and Z", {{25, 3, 2}, {3, 0, 10}}, {{"Z:\\", "3", "2  比例：67%", "0"}}},
  };
  for (const Case& c : cases) {
    remote::DiskInfo info;
    for (const auto& [i, total, free] : c.drives) {
      info.totalMB[static_cast<std::size_t>(i)] = total;
      info.freeMB[static_cast<std::size_t>(i)] = free;
    }
    const auto rows = remote::diskRows(info);
    // The row counts must match before the loop below, which indexes both lists with the same
    // number.
    ASSERT_EQ(rows.size(), c.rows.size()) << c.what;
    for (std::size_t r = 0; r < rows.size(); ++r) {
      EXPECT_EQ(rows[r].drive, QString::fromUtf8(c.rows[r][0])) << c.what;
      EXPECT_EQ(rows[r].total, QString::fromUtf8(c.rows[r][1])) << c.what;
      EXPECT_EQ(rows[r].free, QString::fromUtf8(c.rows[r][2])) << c.what;
      EXPECT_EQ(rows[r].hours, QString::fromUtf8(c.rows[r][3])) << c.what;
    }
  }
}

}  // namespace
