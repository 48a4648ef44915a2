#pragma once

#include <QObject>
#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/drives.h"
#include "platform/message_numbers.h"
#include "platform/messages.h"
#include "storage/local_time.h"

class TCaptureSet;

// U_DiskManager: the file-system service of the recordings. It picks the drive a channel records
// to, spells the names of the recording folder tree
//   X:\DVRDat\YYYYMMDD\<slot + 1>\<CC|AC|PB|RB>\<slot>-<kind>-YYYYMMDDhhmmss.<MPG|BMP>
// creates folders and files, tells whether a drive has room, deletes folder trees and collects
// the lines the disk message window shows. Paths are drive-letter paths; platform::mapDosPath
// maps them to the drive's folder.
//
// Threads. The naming, file and room calls run on the recorder's threads and the UI thread;
// they share nothing but the capture settings (which lock themselves) and the message list,
// which has its own lock. The seams (clock, space probe) are set before any thread uses them.
class TDiskManager {
 public:
  static constexpr int kCreateAlways = 101;      // creates folders and the file, replacing one
  static constexpr int kTruncateExisting = 102;  // creates folders, empties an existing file
  static constexpr int kOpenExisting = 103;
  static constexpr int kCommonRecording = 0;
  static constexpr int kAlarmRecording = 1;
  static constexpr int kLiveSnapshot = 2;
  static constexpr int kPlaybackSnapshot = 3;
  static constexpr int kRoomPerChannelMB = 200;
  static constexpr int kRoomPerChannelOnDMB = 400;
  static constexpr int kMaxSnapshotSuffix = 99;

  using Clock = std::function<TLocalTime()>;
  using SpaceProbe = std::function<platform::DiskSpace(char drive)>;

  // dataPath: the data folder ("C:\Kestrova\"); its "RemotePlay" folder is deleted here.
  // channelCount: the channel count of the connection directory, read when it is needed.
  TDiskManager(std::string dataPath, std::function<int()> channelCount);

  // Made after the disk manager; until then every slot records to D.
  void SetCaptureSet(TCaptureSet* captureSet) { captureSet_.store(captureSet); }
  TCaptureSet* CaptureSet() const { return captureSet_.load(); }
  // Receives msg::kNewDiskMessages (the disk message window); null posts nothing.
  void SetMessageWindow(QObject* window) { window_.store(window); }
  // Tests: the clock and the free-space query.
  void SetClock(Clock clock) { clock_ = std::move(clock); }
  void SetSpaceProbe(SpaceProbe probe) { probe_ = std::move(probe); }
  TLocalTime Now() const { return clock_ ? clock_() : TLocalTime::Now(); }

  // The slot's range repaired in the capture settings, then its first drive ("D").
  std::string ChooseDrive(int slot);
  // The slot's file of that kind at the current time, or empty for a kind outside 0..3 or a
  // slot outside 0..48.
  std::string MakeFileName(int slot, int kind);
  static std::string MakeFileName(char drive, int slot, int kind, const TLocalTime& t);
  // "CC", "AC", "PB", "RB"; empty for another kind.
  static std::string KindFolder(int kind);

  // A playback snapshot of player window `window` (0-based) at the current time:
  // X:\DVRDat\YYYYMMDD\<window + 1>\RB\<www>_YYYYMMDDhhmmss[_n].bmp, with the first free suffix
  // _1.._99 when the plain name exists (empty when all are taken). The drive is the first of
  // C..Z with a DVRDat folder holding today's day folder, else the first with a DVRDat folder,
  // else C.
  std::string MakePlaybackSnapshotName(int window) const;

  // Creates every missing level of the folder (a drive-letter path; a file name at its end is
  // taken as a folder too). 0, or -1 for an empty text, a path that is not on a drive, a drive
  // that does not exist, or a level that cannot be made.
  static int ForceFolders(std::string_view dosPath);
  // The file's descriptor (read and write; others may read), or -1 (mode above, any other
  // mode fails).
  static int CreateRecordFile(std::string_view dosPath, int mode);
  // Closes the descriptor, ignoring errors; the file stays on disk.
  static void CloseRecordFile(std::string_view dosPath, int handle);

  // Free megabytes of the drive named by the text's first letter, 0 on any error.
  std::int64_t FreeMB(std::string_view drive) const;
  // More free megabytes than channel count x 200 (x 400 on D); false on any error.
  bool HasRoom(std::string_view drive) const;

  // Deletes the folder's files and, one after another, its sub-folders, then the folder itself;
  // true when the folder was removed. A symbolic link is removed as a link: what it points to
  // is never entered.
  static bool DeleteTree(std::string_view dosFolder);
  static bool DeleteTreeAt(const std::filesystem::path& folder);

  // One pass of the disk-range thread: every slot's range repaired.
  void CyclePass();

  // The operator sees both names: "D:\DVRDat\...MPG (/srv/video/DVRDat/...MPG)".
  static std::string DisplayName(std::string_view dosPath);
  // Adds "<time>    <message><file>" to the message list and tells the message window with the
  // file's drive letter. Any thread.
  void ReportFileFailure(std::string_view message, std::string_view dosPath);
  // The waiting lines, in order, taken out of the list. Any thread.
  std::vector<std::string> TakeMessages();

  // A drive without room: one line per drive each time it runs out (an episode ends when the
  // drive is seen with room again). Any thread.
  void ReportDriveFull(char drive);
  void NoteRoom(char drive);
  bool DriveFull(char drive) const;
  // Deletes the drive's oldest day folders (X:\DVRDat\YYYYMMDD, older than today; links and
  // other names are left alone) one by one until the drive has room; each deletion is a line.
  // True when the drive has room at the end.
  bool MakeRoom(char drive);

  static constexpr std::string_view kDriveFullText = "磁盘已满，停止录像：";
  static constexpr std::string_view kDeletedOldestText = "磁盘已满，删除最早的录像：";
  static constexpr std::string_view kCreateFailedText = "创建文件失败！文件名为：";
  static constexpr std::string_view kWriteFailedText = "写文件失败！文件名为：";

 private:
  const std::string dataPath_;
  const std::function<int()> channelCount_;
  std::atomic<TCaptureSet*> captureSet_{nullptr};
  std::atomic<QObject*> window_{nullptr};
  Clock clock_;
  SpaceProbe probe_;
  std::array<std::atomic<bool>, 26> full_{};
  std::mutex messagesLock_;
  std::vector<std::string> FMessages;  // guarded by messagesLock_
};

// Set and cleared by the host's start-up and shut-down sequence.
extern TDiskManager* gDiskManager;
