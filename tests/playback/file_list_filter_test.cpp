/*
 * Checks which remote file entries the list shows, how an entry becomes a row of texts, and how
 * rows are ordered. Entries are built by entry() on one fixed day and go through
 * playback::listable with a filter from range(), or through playback::fileRowOf with an explicit
 * locale. Sorting then works on finished rows with playback::rowBefore. The steps share no state,
 * so each test can exercise its own step alone.
 */
#include "playback/file_list_filter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "platform/oledate.h"
#include "playback/remote_file_record.h"

namespace {

using playback::FileListFilter;
using playback::TRemoteFileRecord;

// The 24th cannot be read as a month, so the locale tests can tell day-first from month-first
// dates.
const QDate kDay(2026, 12, 24);

// The end is the start plus the given seconds, so a case sets its overlap through the length
// alone: 9:59 with 120 seconds ends at 10:01. The type is the English name the entry carries, not
// the text the list shows.
TRemoteFileRecord entry(int kind, int channel, QTime start, int seconds, const char* type) {
  TRemoteFileRecord r;
  r.setKind(kind);
  r.setChannel(channel);
  r.setStartTime(platform::toOleDate(QDateTime(kDay, start)));
  r.setEndTime(platform::toOleDate(QDateTime(kDay, start).addSecs(seconds)));
  r.setFileType(QString::fromLatin1(type));
  r.setSizeKb(1234);
  r.setDurationSeconds(seconds);
  r.setRemoteName("D:\\x.MPG");
  return r;
}

// Ticks channels 1 and 2 and both listed types. The filter holds the displayed names, so an
// entry's Manual has to match 普通录像 and its Alarm 报警录像.
FileListFilter range(QTime from, QTime to) {
  FileListFilter f = playback::rangeOf(kDay, from, kDay, to);
  f.channels = {1, 2};
  f.types = {QStringLiteral("普通录像"), QStringLiteral("报警录像")};
  return f;
}

// The range is half open. A start at 10:00 is in and one at 11:00 is out; an earlier start counts
// only if the file ends after 10:00, so 9:59 plus 60 seconds is out and plus 120 is in. A range
// whose start is not before its end lists nothing.
TEST(FileListFilter, ListsOnlyTickedKindOneEntriesThatOverlapTheRange) {
  const FileListFilter tenToEleven = range(QTime(10, 0), QTime(11, 0));
  struct Case {
    const char* what;
    TRemoteFileRecord e;
    FileListFilter f;
    bool listed;
  } cases[] = {
      {"manual inside", entry(1, 1, QTime(10, 5), 60, "Manual"), tenToEleven, true},
      {"alarm inside", entry(1, 2, QTime(10, 5), 60, "Alarm"), tenToEleven, true},
      {"schedule", entry(1, 1, QTime(10, 5), 60, "Schedule"), tenToEleven, false},
      {"motion", entry(1, 1, QTime(10, 5), 60, "Motion"), tenToEleven, false},
      {"alarm/motion", entry(1, 1, QTime(10, 5), 60, "Alarm/Motion"), tenToEleven, false},
      {"kind 2", entry(2, 1, QTime(10, 5), 60, "Manual"), tenToEleven, false},
      {"channel not ticked", entry(1, 3, QTime(10, 5), 60, "Manual"), tenToEleven, false},
      {"starts at the range start", entry(1, 1, QTime(10, 0), 60, "Manual"), tenToEleven, true},
      {"starts at the range end", entry(1, 1, QTime(11, 0), 60, "Manual"), tenToEleven, false},
      {"started before, ends inside", entry(1, 1, QTime(9, 59), 120, "Manual"), tenToEleven, true},
      {"started before, ends at the start", entry(1, 1, QTime(9, 59), 60, "Manual"), tenToEleven,
       false},
      {"started before, ends after the end", entry(1, 1, QTime(9, 0), 3 * 3600, "Manual"),
       tenToEleven, true},
      {"start equal to end", entry(1, 1, QTime(10, 0), 60, "Manual"),
       range(QTime(10, 0), QTime(10, 0)), false},
      {"start after end", entry(1, 1, QTime(10, 0), 60, "Manual"),
       range(QTime(11, 0), QTime(10, 0)), false},
  };
  for (const auto& c : cases) EXPECT_EQ(playback::listable(c.e, c.f), c.listed) << c.what;
  // The pickers' times count in whole seconds.
  const FileListFilter ms = playback::rangeOf(kDay, QTime(10, 0, 0, 999), kDay, QTime(11, 0));
  // 999 ms is about 0.0000116 of a day, far more than this comparison tolerates, so milliseconds
  // left in the start would fail it.
  EXPECT_DOUBLE_EQ(ms.start, platform::toOleDate(QDateTime(kDay, QTime(10, 0))));
}

// An hour is the longest length shown as a number: 3600 stays 3600, while 3601 reads 未知. Zero is
// still a valid length.
TEST(FileListFilter, RowsShowChannelTimesTypeSizeAndLength) {
  struct Case {
    int seconds;
    const char* length;
  } cases[] = {{3600, "3600"}, {3601, "未知"}, {0, "0"}};
  const QLocale english(QLocale::English, QLocale::UnitedStates);
  for (const auto& c : cases) {
    const auto row = playback::fileRowOf(entry(1, 7, QTime(8, 0), c.seconds, "Alarm"), english);
    EXPECT_EQ(row.texts.at(5), QString::fromUtf8(c.length)) << c.seconds;
    // The channel is padded with spaces to three characters.
    EXPECT_EQ(row.texts.at(0), QStringLiteral("  7"));
    EXPECT_EQ(row.texts.at(3), QStringLiteral("报警录像"));
    EXPECT_EQ(row.texts.at(4), QStringLiteral("1234"));
    EXPECT_EQ(row.remoteName, "D:\\x.MPG");
    // The text keeps the size in KB while the row carries bytes: 1234 * 1024 = 1263616.
    EXPECT_EQ(row.sizeBytes, 1234 * 1024);
  }
}

// Dates read as the locale writes a short date and time.
TEST(FileListFilter, DatesFollowTheLocalesShortDateTimeFormat) {
  // 3660 seconds are 61 minutes, so a file starting at 8:00 ends at 9:01 and the start and end
  // columns cannot be mixed up unnoticed.
  struct Case {
    QLocale locale;
    const char* start;
    const char* end;
  } cases[] = {
      {QLocale(QLocale::English, QLocale::UnitedStates), "12/24/26 8:00 AM", "12/24/26 9:01 AM"},
      {QLocale(QLocale::German, QLocale::Germany), "24.12.26 08:00", "24.12.26 09:01"},
      {QLocale(QLocale::Chinese, QLocale::China), "2026/12/24 08:00", "2026/12/24 09:01"},
  };
  for (const auto& c : cases) {
    const auto row = playback::fileRowOf(entry(1, 7, QTime(8, 0), 3660, "Alarm"), c.locale);
    EXPECT_EQ(row.texts.at(1), QString::fromUtf8(c.start)) << c.locale.name().toStdString();
    EXPECT_EQ(row.texts.at(2), QString::fromUtf8(c.end)) << c.locale.name().toStdString();
  }
}

// By channel, then by time, whatever the date text looks like; a NaN time keeps the order
// strict instead of breaking the sort.
TEST(FileListFilter, RowsSortByChannelThenTime) {
  const QLocale english(QLocale::English, QLocale::UnitedStates);
  // Shares channel 2 with two valid times, so the comparison has to place NaN against real times
  // and not only against other channels.
  auto nan = entry(1, 2, QTime(1, 0), 60, "Manual");
  nan.setStartTime(std::nan(""));
  // Ordered as text, 10:00 AM would come before 9:00 AM; the two valid rows of channel 2 catch a
  // sort that uses the date text.
  std::vector<playback::FileRow> rows = {
      playback::fileRowOf(entry(1, 10, QTime(9, 0), 60, "Manual"), english),
      playback::fileRowOf(entry(1, 2, QTime(10, 0), 60, "Manual"), english),
      playback::fileRowOf(entry(1, 2, QTime(9, 0), 60, "Manual"), english),
      playback::fileRowOf(nan, english),
      playback::fileRowOf(entry(1, 9, QTime(23, 0), 60, "Manual"), english),
  };
  // std::sort needs a strict weak ordering. With a plain less-than, NaN would be equivalent to
  // both 9:00 and 10:00 although those two differ, and the behavior would be undefined.
  std::sort(rows.begin(), rows.end(), playback::rowBefore);
  std::vector<std::pair<int, QString>> order;
  for (const auto& r : rows) order.emplace_back(r.channel, r.texts.at(1));
  // The first text is taken from the sorted row itself, so that pair checks only the channel; the
  // isnan check below proves that the NaN row leads its channel.
  const std::vector<std::pair<int, QString>> want = {{2, rows[0].texts.at(1)},
                                                     {2, "12/24/26 9:00 AM"},
                                                     {2, "12/24/26 10:00 AM"},
                                                     {9, "12/24/26 11:00 PM"},
                                                     {10, "12/24/26 9:00 AM"}};
  EXPECT_EQ(order, want);
  EXPECT_TRUE(std::isnan(rows[0].start));
}

}  // namespace
