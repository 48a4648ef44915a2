#pragma once

#include <QDateTime>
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

struct FileRow {
  QStringList texts;  // channel (right-aligned in 3), start, end, type, size KB, seconds or 未知
  std::string remoteName;
  std::int64_t sizeBytes = 0;
};
FileRow fileRowOf(const TRemoteFileRecord& entry);

// The longest recording whose length is shown as a number of seconds.
inline constexpr int kLongestKnownSeconds = 3600;

}  // namespace playback
