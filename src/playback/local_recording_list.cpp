/*
 * Finds recording files on the drives and places them in time with the help of the work log.
 * readRecordingEvents() turns the log into a time-sorted event list; scanLocalRecordings() takes
 * that list, walks drive, day, slot and kind folders, sorts what it found and lets placeInTime()
 * refine ends and add alarms. Both sorts matter, as placeInTime() searches the events by time and
 * looks at a file's neighbour in the list.
 */
#include "playback/local_recording_list.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <array>
#include <filesystem>

#include "platform/drives.h"
#include "platform/oledate.h"
#include "storage/disk_manager.h"
#include "worklog/work_log.h"

namespace playback {
namespace {

namespace fs = std::filesystem;

// Slots run from 0 to 48, so slot folders 1 to 49 are accepted.
constexpr int kMaxSlots = 49;
// A file without a stop event is taken to end no later than this after its start (the
// recorder starts a new file well within a day).
constexpr qint64 kMaxFileSeconds = 24 * 3600;

bool isAlarmCode(int code) {
  return code == kLogVideoLossAlarm || code == kLogMotionAlarm || code == kLogSensorAlarm;
}

// Uses the error_code overloads, so a missing or unreadable folder gives an empty or shorter list
// instead of an exception.
std::vector<fs::path> subFolders(const fs::path& folder) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    std::error_code e2;
    if (it->is_directory(e2)) out.push_back(it->path());
  }
  return out;
}

// Adds the files of one kind folder whose names repeat the slot and kind of the folders above. The
// name counts slots from 0 and the folder from 1: 0-0-20270101083000.MPG belongs under folder 1.
void addFiles(char drive, const QString& dayName, const QDate& day, int slot, int kind,
              const fs::path& folder, std::vector<LocalRecording>& out) {
  static const QRegularExpression name(QStringLiteral("^(\\d+)-(\\d)-(\\d{14})\\.MPG$"),
                                       QRegularExpression::CaseInsensitiveOption);
  std::error_code ec;
  for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    std::error_code e2;
    if (!it->is_regular_file(e2)) continue;
    const QString file = QString::fromStdString(it->path().filename().string());
    const auto m = name.match(file);
    if (!m.hasMatch() || m.captured(1).toInt() != slot || m.captured(2).toInt() != kind) continue;
    const QDateTime start = QDateTime::fromString(m.captured(3), QStringLiteral("yyyyMMddHHmmss"));
    if (!start.isValid()) continue;
    LocalRecording r;
    r.dosPath = QStringLiteral("%1:\\DVRDat\\%2\\%3\\%4\\%5")
                    .arg(QChar::fromLatin1(drive))
                    .arg(dayName)
                    .arg(slot + 1)
                    .arg(QString::fromStdString(TDiskManager::KindFolder(kind)))
                    .arg(file);
    r.realPath = QString::fromStdString(it->path().string());
    r.day = day;
    r.slot = slot;
    r.kind = kind;
    r.start = start;
    r.bytes = static_cast<qint64>(it->file_size(e2));
    const QDateTime changed = QFileInfo(r.realPath).lastModified();
    // A first guess that placeInTime() may replace. For a start at 08:30, a last change at 09:00
    // gives 09:00, one three days later gives 08:30 the next day, and one before the start gives
    // the start itself.
    r.end = changed.isValid() && changed >= start
                ? std::min(changed, start.addSecs(kMaxFileSeconds))
                : start;
    out.push_back(std::move(r));
  }
}

// The stop event of the slot after the file's start and before the slot's next file, and the
// alarms in between.
void placeInTime(std::vector<LocalRecording>& files, const std::vector<LocalLogEvent>& events) {
  for (std::size_t i = 0; i < files.size(); ++i) {
    LocalRecording& r = files[i];
    QDateTime limit = r.start.addSecs(kMaxFileSeconds);
    // Relies on the sort by day, slot and start: the next element is the slot's next file of that
    // day, if there is one.
    if (i + 1 < files.size() && files[i + 1].slot == r.slot && files[i + 1].day == r.day) {
      limit = std::min(limit, files[i + 1].start);
    }
    const auto first =
        std::lower_bound(events.begin(), events.end(), r.start,
                         [](const LocalLogEvent& e, const QDateTime& t) { return e.time < t; });
    // For a file from 08:30 with the next one at 09:00, a stop at 08:55 becomes the end. Without a
    // stop up to the limit, the end taken from the file's last change stays.
    for (auto e = first; e != events.end() && e->time <= limit; ++e) {
      if (e->slot == r.slot && e->code == kLogRecordingStopped) {
        r.end = e->time;
        break;
      }
    }
    // Runs after the end is settled, since that end bounds the alarms: with an end at 08:55 an
    // alarm at 08:40 is kept and one at 08:57 is not.
    for (auto e = first; e != events.end() && e->time <= r.end; ++e) {
      if (e->slot == r.slot && isAlarmCode(e->code)) r.alarms.push_back(e->time);
    }
  }
}

}  // namespace

// Reads the log in blocks of 4096 records through one reused buffer and stops early when a read
// returns nothing. Records with an invalid time or a negative channel are passed over.
std::vector<LocalLogEvent> readRecordingEvents(TWorkLog& log) {
  std::vector<LocalLogEvent> out;
  constexpr int kChunk = 4096;
  std::vector<TWorkLogRecord> buffer(kChunk);
  const int count = log.RecordCount();
  for (int first = 0; first < count; first += kChunk) {
    const int got = log.ReadRecords(first, kChunk, buffer);
    if (got <= 0) break;
    for (int i = 0; i < got; ++i) {
      const TWorkLogRecord& rec = buffer[static_cast<std::size_t>(i)];
      const int code = rec.eventCode();
      if (code != kLogRecordingStarted && code != kLogRecordingStopped && !isAlarmCode(code))
        continue;
      const QDateTime t = platform::fromOleDate(rec.stamp());
      if (!t.isValid() || rec.clientChannel() < 0) continue;
      out.push_back({t, code, rec.clientChannel()});
    }
  }
  // Records are appended in time order, but a clock set back must not break the search.
  std::stable_sort(out.begin(), out.end(),
                   [](const LocalLogEvent& a, const LocalLogEvent& b) { return a.time < b.time; });
  return out;
}

std::vector<LocalRecording> scanLocalRecordings(const std::vector<LocalLogEvent>& events) {
  static const QRegularExpression dayName(QStringLiteral("^\\d{8}$"));
  std::vector<LocalRecording> out;
  for (char drive = 'C'; drive <= 'Z'; ++drive) {
    if (!platform::driveExists(drive)) continue;
    const fs::path root = platform::driveFolder(drive) / "DVRDat";
    for (const fs::path& dayFolder : subFolders(root)) {
      const QString dayText = QString::fromStdString(dayFolder.filename().string());
      const QDate day = QDate::fromString(dayText, QStringLiteral("yyyyMMdd"));
      // The pattern demands eight digits and the date check a real day: 20270230 matches the
      // pattern but is no date.
      if (!dayName.match(dayText).hasMatch() || !day.isValid()) continue;
      for (const fs::path& slotFolder : subFolders(dayFolder)) {
        bool ok = false;
        // Folder 1 is slot 0. A name that is not a number leaves ok false and is skipped.
        const int slot = QString::fromStdString(slotFolder.filename().string()).toInt(&ok) - 1;
        if (!ok || slot < 0 || slot >= kMaxSlots) continue;
        for (int kind : {TDiskManager::kCommonRecording, TDiskManager::kAlarmRecording}) {
          addFiles(drive, dayText, day, slot, kind, slotFolder / TDiskManager::KindFolder(kind),
                   out);
        }
      }
    }
  }
  // Folder iteration has no fixed order, so the list is sorted here, with the path as last key to
  // settle equal starts, for example the same file name on two drives.
  std::sort(out.begin(), out.end(), [](const LocalRecording& a, const LocalRecording& b) {
    if (a.day != b.day) return a.day < b.day;
    if (a.slot != b.slot) return a.slot < b.slot;
    if (a.start != b.start) return a.start < b.start;
    return a.dosPath < b.dosPath;
  });
  // Must follow the sort, because it takes the next element as the slot's next file.
  placeInTime(out, events);
  return out;
}

}  // namespace playback
