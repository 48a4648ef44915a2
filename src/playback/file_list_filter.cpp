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
  thread_local QHash<QString, QString> known;
  const QString type = entry.fileType();
  const auto it = known.constFind(type);
  if (it != known.cend()) return *it;
  if (known.size() >= 64) known.clear();  // types are the server's text: keep the memo small
  return *known.insert(type, TranslateText(type));
}

}  // namespace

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
  const double s = entry.startTime();
  const double e = entry.endTime();
  if (!((s >= filter.start && s < filter.end) || (s < filter.start && e > filter.start))) {
    return false;
  }
  return filter.types.contains(translatedType(entry));
}

FileRow fileRowOf(const TRemoteFileRecord& entry, const QLocale& locale) {
  const auto when = [&locale](double t) {
    return locale.toString(platform::fromOleDate(t), QLocale::ShortFormat);
  };
  FileRow r;
  const int seconds = entry.durationSeconds();
  r.texts = {QString::number(entry.channel()).rightJustified(3, QLatin1Char(' ')),
             when(entry.startTime()),
             when(entry.endTime()),
             translatedType(entry),
             QString::number(entry.sizeKb()),
             seconds > kLongestKnownSeconds ? QStringLiteral("未知") : QString::number(seconds)};
  r.remoteName = entry.remoteName();
  r.sizeBytes = static_cast<std::int64_t>(std::max(entry.sizeKb(), 0)) * 1024;
  r.channel = entry.channel();
  r.start = entry.startTime();
  r.end = entry.endTime();
  return r;
}

bool rowBefore(const FileRow& a, const FileRow& b) {
  // A time the server sent as NaN sorts first instead of breaking the sort's ordering.
  const auto key = [](double t) { return std::isnan(t) ? -HUGE_VAL : t; };
  if (a.channel != b.channel) return a.channel < b.channel;
  if (key(a.start) != key(b.start)) return key(a.start) < key(b.start);
  if (key(a.end) != key(b.end)) return key(a.end) < key(b.end);
  if (a.texts != b.texts) return a.texts < b.texts;
  return a.remoteName < b.remoteName;
}

}  // namespace playback
