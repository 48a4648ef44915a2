#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <set>
#include <string>
#include <vector>

#include "playback/remote_file_record.h"

// Which received entries the player's file list shows, and how a row reads.
namespace playback {

struct FileListFilter {
  std::set<int> channels;  // ticked, 1-based
  QStringList types;       // ticked, as shown (translated)
  double start = 0;        // the range as date-times
  double end = 0;
};

// The range from the pickers: start date with start time, end date with end time, whole seconds.
FileListFilter rangeOf(const QDate& startDate, const QTime& startTime, const QDate& endDate,
                       const QTime& endTime);

// Kind 1, a ticked channel, a ticked type, and overlapping the range: starting inside
// [start, end), or starting before it and ending after its start. Nothing when start >= end.
bool listable(const TRemoteFileRecord& entry, const FileListFilter& filter);
// The time part of listable(): a file from `start` to `end` overlaps the filter's range.
bool overlapsRange(double start, double end, const FileListFilter& filter);
// The type as the list shows it (and as FileListFilter::types holds it).
QString shownType(const TRemoteFileRecord& entry);

struct FileRow {
  // channel (right-aligned in 3), start and end in the locale's short date-time format, type,
  // size KB, seconds or 未知
  QStringList texts;
  std::string remoteName;
  std::int64_t sizeBytes = 0;
  int channel = 0;
  double start = 0;
  double end = 0;
};
// Dates are shown in the format of `locale`, the default locale unless given.
FileRow fileRowOf(const TRemoteFileRecord& entry, const QLocale& locale = QLocale());

// The text of one of a row's first six columns (as in FileRow::texts); empty for others.
QString cellText(const TRemoteFileRecord& entry, int column, const QLocale& locale = QLocale());
// What a download of the entry expects: its listed KB (a negative count as none), in bytes.
std::int64_t fileSizeBytes(const TRemoteFileRecord& entry);

// The order of the list: by channel, then by when the file starts and ends (the locale's date
// text does not sort by time), then by text and name so that equal rows keep one order.
bool rowBefore(const FileRow& a, const FileRow& b);
// The same order of the entries themselves; the texts are made only for a tie.
bool entryBefore(const TRemoteFileRecord& a, const TRemoteFileRecord& b);

// The longest recording whose length is shown as a number of seconds.
inline constexpr int kLongestKnownSeconds = 3600;

}  // namespace playback
