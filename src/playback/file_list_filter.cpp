/*
 * Decides which of the server's recordings the file list shows, with what text and in what order.
 * A filter gets its time span from rangeOf, listable tests entries against it, and fileRowOf turns
 * an entry into display texts plus the raw values needed for sorting. Entries and finished rows
 * sort by the same channel and time keys. The only state kept between calls is a per-thread memo
 * of translated types.
 */
#include "playback/file_list_filter.h"

#include <QHash>
#include <algorithm>
#include <cmath>

#include "platform/oledate.h"
#include "playback/replay_text_table.h"

namespace playback {
namespace {

// A list shows a handful of types many thousand times: each is looked up in the text table once.
QString translatedType(const TRemoteFileRecord& entry) {
  // One memo per thread needs no lock; a translation stays in it until the memo is cleared.
  thread_local QHash<QString, QString> known;
  const QString type = entry.fileType();
  const auto it = known.constFind(type);
  if (it != known.cend()) return *it;
  // With 64 types known, the next new one empties the memo and starts it again with one entry.
  if (known.size() >= 64) known.clear();  // types are the server's text: keep the memo small
  return *known.insert(type, TranslateText(type));
}

// A time the server sent as NaN sorts first instead of breaking the sort's ordering.
double timeKey(double t) {
  // All NaN times share one key, so two of them tie and the next field decides.
  return std::isnan(t) ? -HUGE_VAL : t;
}

}  // namespace

// Fractions of a second are dropped from both ends: 10:00:00.750 becomes 10:00:00. Channels and
// types are left for the caller to fill; while either is empty, listable accepts nothing.
FileListFilter rangeOf(const QDate& startDate, const QTime& startTime, const QDate& endDate,
                       const QTime& endTime) {
  const auto whole = [](const QTime& t) { return QTime(t.hour(), t.minute(), t.second()); };
  FileListFilter f;
  f.start = platform::toOleDate(QDateTime(startDate, whole(startTime)));
  f.end = platform::toOleDate(QDateTime(endDate, whole(endTime)));
  return f;
}

bool listable(const TRemoteFileRecord& entry, const FileListFilter& filter) {
  if (filter.start >= filter.end) return false;
  if (entry.kind() != 1) return false;
  if (filter.channels.count(entry.channel()) == 0) return false;
  if (!overlapsRange(entry.startTime(), entry.endTime(), filter)) return false;
  // The type is compared in its translated form, so filter.types must hold texts as shownType
  // returns them.
  return filter.types.contains(translatedType(entry));
}

// The range includes its start and excludes its end. For 10:00 to 12:00, a file from 9:00 to 11:00
// overlaps, while 9:00 to 10:00 and 12:00 to 13:00 do not. A file that starts inside the range
// counts whatever its end says.
bool overlapsRange(double start, double end, const FileListFilter& filter) {
  return (start >= filter.start && start < filter.end) ||
         (start < filter.start && end > filter.start);
}

QString shownType(const TRemoteFileRecord& entry) {
  return translatedType(entry);
}

QString cellText(const TRemoteFileRecord& entry, int column, const QLocale& locale) {
  const auto when = [&locale](double t) {
    return locale.toString(platform::fromOleDate(t), QLocale::ShortFormat);
  };
  switch (column) {
    case 0:
      // Padding makes text order follow number order: "  7" sorts before " 12".
      return QString::number(entry.channel()).rightJustified(3, QLatin1Char(' '));
    case 1:
      return when(entry.startTime());
    case 2:
      return when(entry.endTime());
    case 3:
      return translatedType(entry);
    case 4:
      return QString::number(entry.sizeKb());
    case 5: {
      const int seconds = entry.durationSeconds();
      return seconds > kLongestKnownSeconds ? QStringLiteral("未知") : QString::number(seconds);
    }
    default:
      return {};
  }
}

std::int64_t fileSizeBytes(const TRemoteFileRecord& entry) {
  // Widened before multiplying, as 3,000,000 KB is 3,072,000,000 bytes, too much for a 32-bit int.
  // A negative size counts as 0.
  return static_cast<std::int64_t>(std::max(entry.sizeKb(), 0)) * 1024;
}

FileRow fileRowOf(const TRemoteFileRecord& entry, const QLocale& locale) {
  FileRow r;
  // The bound matches the columns cellText knows, 0 to 5; a new column needs both changed.
  for (int c = 0; c < 6; ++c) r.texts << cellText(entry, c, locale);
  r.remoteName = entry.remoteName();
  r.sizeBytes = fileSizeBytes(entry);
  r.channel = entry.channel();
  r.start = entry.startTime();
  r.end = entry.endTime();
  return r;
}

bool rowBefore(const FileRow& a, const FileRow& b) {
  const auto key = timeKey;
  if (a.channel != b.channel) return a.channel < b.channel;
  if (key(a.start) != key(b.start)) return key(a.start) < key(b.start);
  if (key(a.end) != key(b.end)) return key(a.end) < key(b.end);
  // Texts and then the remote name break ties, so rows that differ in these keep a fixed order.
  if (a.texts != b.texts) return a.texts < b.texts;
  return a.remoteName < b.remoteName;
}

bool entryBefore(const TRemoteFileRecord& a, const TRemoteFileRecord& b) {
  if (a.channel() != b.channel()) return a.channel() < b.channel();
  const double as = timeKey(a.startTime()), bs = timeKey(b.startTime());
  if (as != bs) return as < bs;
  const double ae = timeKey(a.endTime()), be = timeKey(b.endTime());
  if (ae != be) return ae < be;
  // Formatting two rows costs twelve cell texts, so it is left to entries whose channel and times
  // all tie.
  return rowBefore(fileRowOf(a), fileRowOf(b));
}

}  // namespace playback
