#pragma once

#include <QStringList>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include "platform/file.h"
#include "worklog/work_log_record.h"

// The local work log: WorkLog.Log in the folder "WorkLog" of the data folder, a plain array of
// 72-byte records whose links chain the first record of each calendar day (the day heads), so
// that days are found without scanning the file. One instance, reached through gWorkLog.
//
// Threads: the writer thread appends, counts days and trims; the viewer reads on the UI thread.
// Every operation that touches the file holds lock_ for its whole duration, trimming included,
// so a reader never sees a half-done change.
class TWorkLog {
 public:
  static constexpr std::string_view kDefaultDataFolder = "C:\\Kestrova\\";
  static constexpr std::string_view kStoreKey = "SOFTWARE\\VORLX\\WorkLog";
  static constexpr std::string_view kStoreValue = "WorkLog";
  static constexpr int kDefaultKeepDays = 30;
  static constexpr int kMinKeepDays = 10;
  static constexpr int kMaxKeepDays = 90;
  // Trimming copies the log in blocks of this size.
  static constexpr std::size_t kCopyBlockBytes = 512000;

  // Reads the keep-days value, creates the folder and an empty log when missing, opens the log,
  // cuts back a torn last record and finds the current day. `dataFolder` is a drive-letter
  // path ending in a backslash. A log that cannot be opened leaves every later call failing
  // quietly.
  explicit TWorkLog(std::string_view dataFolder = kDefaultDataFolder);
  ~TWorkLog();
  TWorkLog(const TWorkLog&) = delete;
  TWorkLog& operator=(const TWorkLog&) = delete;

  // Appends a parsed record, setting its Link from the day chain; the writer thread only.
  bool AppendRecord(TWorkLogRecord record);
  // Sets the current day from the last record (at open and after trimming).
  void LocateCurrentDay();
  // Days in the chain, found by walking the heads only.
  int DayCount();
  // One entry per day head, oldest first: its stamp as "YYYY-MM-DD HH:MM:SS:ZZZ" and its record
  // index as decimal text. Both lists are cleared first.
  void ReadDayList(QStringList& stamps, QStringList& indexes);
  // Whole records in the file.
  int RecordCount();
  // Reads up to count records from index first into buffer (at most buffer.size()); returns
  // how many whole records were read. Entries not read keep what the caller put there.
  int ReadRecords(int first, int count, std::span<TWorkLogRecord> buffer);
  // Removes the oldest day. The log is replaced in one step by a completely written copy, so
  // an interruption at any point leaves either the old log or the trimmed one. False when
  // nothing was trimmed (a single day, an unreadable log, no room for the copy).
  bool TrimOldestDay();

  void LoadKeepDays();
  bool SaveKeepDays();

  // Days to keep; set by the viewer (then SaveKeepDays), read by the writer thread.
  std::atomic<int> FKeepDays{kDefaultKeepDays};
  // True while the local viewer exists: no day is trimmed then, so its record indexes hold.
  std::atomic<bool> FViewerOpen{false};

  const std::filesystem::path& fileName() const { return fileName_; }
  bool isOpen();
  // The current day's head, -1 when unknown.
  int dayHead();
  // Records read from the file so far, by any operation (how much the day walks cost).
  std::uint64_t recordReads() const { return recordReads_.load(); }

  // Test seam: called with the name of each step of TrimOldestDay as it is reached ("created",
  // "block" after each copied block, "patched", "synced", "replaced", "reopened").
  using TrimHook = std::function<void(std::string_view step)>;
  void setTrimHook(TrimHook hook);

 private:
  std::int64_t recordCountLocked() const;
  bool readRecordLocked(std::int64_t index, TWorkLogRecord& out);
  bool readLinkLocked(std::int64_t index, std::int32_t& link);
  void locateLocked();
  void repairLocked();
  bool chainHoldsLocked();
  int rebuildChainLocked();
  void trimStep(std::string_view step);

  std::filesystem::path folder_;
  std::filesystem::path fileName_;
  std::filesystem::path tempName_;
  std::atomic<std::uint64_t> recordReads_{0};

  std::mutex lock_;
  // guarded by lock_
  platform::LogFile file_;
  // guarded by lock_: a stamp whose calendar date is the current day (NaN: no current day)
  double FDayStamp = 0;
  // guarded by lock_
  int FDayHead = -1;
  // guarded by lock_
  TrimHook trimHook_;
};

// Set and cleared by the host's start-up and shut-down sequence.
extern TWorkLog* gWorkLog;
