#pragma once

#include <QDateTime>
#include <QString>
#include <vector>

class TWorkLog;

namespace playback {

// A work-log event that places a recording or an alarm of one of our panels in time.
struct LocalLogEvent {
  QDateTime time;
  int code = -1;
  int slot = -1;  // the panel (client channel)
};

// One recording file our recorder wrote, found in a drive's recording folder tree.
struct LocalRecording {
  QString dosPath;   // "D:\DVRDat\20270101\1\CC\0-0-20270101083000.MPG"
  QString realPath;  // where the drive's folder maps it
  QDate day;
  int slot = 0;  // 0-based
  int kind = 0;  // 0 common, 1 alarm recording
  QDateTime start;
  // From the work log's stop event of the slot; else the file's last change; never before start.
  QDateTime end;
  qint64 bytes = 0;
  std::vector<QDateTime> alarms;  // the slot's alarm starts between start and end, in order
};

inline constexpr int kLogRecordingStarted = 15;
inline constexpr int kLogRecordingStopped = 16;
inline constexpr int kLogVideoLossAlarm = 19;
inline constexpr int kLogMotionAlarm = 20;
inline constexpr int kLogSensorAlarm = 21;

// The recording, alarm and stop events of the log, oldest first (the rest is skipped).
std::vector<LocalLogEvent> readRecordingEvents(TWorkLog& log);

// Every recording file (X:\DVRDat\YYYYMMDD\<slot+1>\<CC|AC>\<slot>-<kind>-YYYYMMDDhhmmss.MPG)
// on drives C..Z, mapped drives included, sorted by day, slot and start time. Names that do
// not follow the tree (another slot's file, a bad time, a wrong extension) are left out.
// `events` (oldest first) gives the ends and the alarm marks.
std::vector<LocalRecording> scanLocalRecordings(const std::vector<LocalLogEvent>& events);

}  // namespace playback
