/*
 * Spells drive-letter names for recordings and snapshots, and does the file work by mapping such
 * names to real paths. HasRoom measures a drive against the current channel count, and MakeRoom
 * deletes day folders, oldest first, until that test passes. Full drives, deletions and file
 * failures reach the operator through ReportFileFailure, which queues a line under a lock and
 * posts a message; the receiver then collects the lines with TakeMessages. The full-drive flags
 * are atomics, one per letter, and need no lock.
 */
#include "storage/disk_manager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "platform/unique_fd.h"
#include "storage/capture_file_list.h"
#include "storage/capture_set.h"

TDiskManager* gDiskManager = nullptr;

namespace {

constexpr std::string_view kTopFolder = "DVRDat";

char upperDrive(std::string_view drive) {
  if (drive.empty()) return '\0';
  // toupper is undefined for negative values, which a plain char may hold, hence the cast to
  // unsigned char.
  return static_cast<char>(std::toupper(static_cast<unsigned char>(drive.front())));
}

bool isFolder(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::is_directory(p, ec);
}

bool isEntry(const std::filesystem::path& p) {
  std::error_code ec;
  // symlink_status does not follow links, so a link whose target is gone still counts as a name in
  // use.
  return std::filesystem::exists(std::filesystem::symlink_status(p, ec));
}

}  // namespace

TDiskManager::TDiskManager(std::string dataPath, std::function<int()> channelCount)
    : dataPath_(std::move(dataPath)), channelCount_(std::move(channelCount)) {
  // Left over from the player's last run; nothing in it is kept.
  if (const auto remotePlay = platform::mapDosPath(dataPath_ + "RemotePlay")) {
    if (isFolder(*remotePlay)) DeleteTreeAt(*remotePlay);
  }
}

std::string TDiskManager::ChooseDrive(int slot) {
  // The pointer is loaded once, so the null test and the call see the same value even if another
  // thread changes it in between.
  TCaptureSet* set = captureSet_.load();
  const char first = set != nullptr ? set->RepairDriveRange(slot) : 'D';
  return std::string(1, first);
}

std::string TDiskManager::KindFolder(int kind) {
  switch (kind) {
    case kCommonRecording:
      return "CC";
    case kAlarmRecording:
      return "AC";
    case kLiveSnapshot:
      return "PB";
    case kPlaybackSnapshot:
      return "RB";
    default:
      return {};
  }
}

std::string TDiskManager::MakeFileName(int slot, int kind) {
  if (slot < 0 || slot >= 49 || KindFolder(kind).empty()) return {};
  const std::string drive = ChooseDrive(slot);
  return MakeFileName(drive.front(), slot, kind, Now());
}

std::string TDiskManager::MakeFileName(char drive, int slot, int kind, const TLocalTime& t) {
  const std::string folder = KindFolder(kind);
  if (folder.empty()) return {};
  const std::string type = kind <= kAlarmRecording ? ".MPG" : ".BMP";
  // Slot 4 with kind 1 on drive D gives D:\DVRDat\YYYYMMDD\5\AC\4-1-YYYYMMDDhhmmss.MPG: the folder
  // counts from 1, the file name from 0.
  return std::string(1, drive) + ":\\" + std::string(kTopFolder) + "\\" + t.DayText() + "\\" +
         std::to_string(slot + 1) + "\\" + folder + "\\" + std::to_string(slot) + "-" +
         std::to_string(kind) + "-" + t.StampText() + type;
}

std::string TDiskManager::MakePlaybackSnapshotName(int window) const {
  // The highest window, 998, becomes 999 in the name, the last number that fits its three digits.
  if (window < 0 || window > 998) return {};
  // One reading of the clock serves both the day folder and the stamp, so a name made around
  // midnight cannot mix two days.
  const TLocalTime t = Now();
  const std::string day = t.DayText();
  char drive = '\0';
  for (int pass = 0; pass < 2 && drive == '\0'; ++pass) {
    for (char d = 'C'; d <= 'Z'; ++d) {
      const auto top = platform::mapDosPath(std::string(1, d) + ":\\" + std::string(kTopFolder));
      if (!top || !platform::driveExists(d) || !isFolder(*top)) continue;
      if (pass == 0 && !isFolder(*top / day)) continue;
      drive = d;
      break;
    }
  }
  if (drive == '\0') drive = 'C';
  char number[8];
  std::snprintf(number, sizeof number, "%03d", window + 1);
  const std::string stem = std::string(1, drive) + ":\\" + std::string(kTopFolder) + "\\" + day +
                           "\\" + std::to_string(window + 1) + "\\RB\\" + number + "_" +
                           t.StampText();
  for (int n = 0; n <= kMaxSnapshotSuffix; ++n) {
    const std::string name = stem + (n == 0 ? std::string() : "_" + std::to_string(n)) + ".bmp";
    const auto real = platform::mapDosPath(name);
    if (!real) return {};
    if (!isEntry(*real)) return name;
  }
  return {};
}

int TDiskManager::ForceFolders(std::string_view dosPath) {
  if (dosPath.empty()) return -1;
  const auto real = platform::mapDosPath(dosPath);
  // A drive that is not there cannot take folders, as on the machines the paths come from.
  if (!real || !platform::driveExists(dosPath.front())) return -1;
  std::error_code ec;
  std::filesystem::create_directories(*real, ec);
  // Success is judged by what exists afterwards and not by ec, so a folder that was already there,
  // or that another thread has just made, counts too.
  return isFolder(*real) ? 0 : -1;
}

int TDiskManager::CreateRecordFile(std::string_view dosPath, int mode) {
  int flags = O_RDWR | O_CLOEXEC;
  switch (mode) {
    case kCreateAlways:
      flags |= O_CREAT | O_TRUNC;
      break;
    case kTruncateExisting:
      flags |= O_TRUNC;
      // Without O_CREAT a missing file makes open fail, although its folders have been created by
      // then.
      break;
    case kOpenExisting:
      break;
    default:
      return -1;
  }
  const auto real = platform::mapDosPath(dosPath);
  // A path without a file name is refused before any folder is made.
  if (!real || real->filename().empty()) return -1;
  if (mode != kOpenExisting) {
    // ForceFolders would turn the file name into a folder as well, so the text is cut at its last
    // separator first.
    const std::size_t cut = dosPath.find_last_of("\\/");
    if (cut == std::string_view::npos || ForceFolders(dosPath.substr(0, cut)) != 0) return -1;
  }
  return ::open(real->c_str(), flags, 0644);
}

void TDiskManager::CloseRecordFile(std::string_view, int handle) {
  platform::UniqueFd(handle).reset();
}

std::int64_t TDiskManager::FreeMB(std::string_view drive) const {
  const char letter = upperDrive(drive);
  if (letter < 'A' || letter > 'Z') return 0;
  const platform::DiskSpace s = probe_ ? probe_(letter) : platform::diskSpace(letter);
  if (!s.ok) return 0;
  return static_cast<std::int64_t>(s.freeBytes / 1024 / 1024);
}

bool TDiskManager::HasRoom(std::string_view drive) const {
  const char letter = upperDrive(drive);
  if (letter < 'A' || letter > 'Z') return false;
  const std::int64_t perChannel = letter == 'D' ? kRoomPerChannelOnDMB : kRoomPerChannelMB;
  // The count is asked for on each call, so a change in the number of channels takes effect at the
  // next check.
  const std::int64_t channels = channelCount_ ? channelCount_() : 0;
  // With 16 channels, D needs more than 6400 MB free and another drive more than 3200 MB; exactly
  // that amount is not enough. With no channels, a failed query still gives false, since 0 is not
  // greater than 0.
  return FreeMB(drive) > channels * perChannel;
}

bool TDiskManager::DeleteTree(std::string_view dosFolder) {
  const auto real = platform::mapDosPath(dosFolder);
  return real && DeleteTreeAt(*real);
}

bool TDiskManager::DeleteTreeAt(const std::filesystem::path& folder) {
  // The entries are collected before anything is deleted, so the folder does not change while it
  // is being iterated.
  std::vector<std::filesystem::path> files;
  std::vector<std::filesystem::path> folders;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::filesystem::path p = it->path();
    const std::string name = p.filename().string();
    // symlink_status: a link to a folder is a link, removed as one and never entered.
    std::error_code sec;
    const bool realFolder = std::filesystem::is_directory(std::filesystem::symlink_status(p, sec));
    if (realFolder && name.find('.') == std::string::npos) {
      folders.push_back(p);
    } else {
      files.push_back(p);
    }
  }
  for (const auto& f : files) ::unlink(f.c_str());
  for (const auto& d : folders) DeleteTreeAt(d);
  // rmdir removes only an empty folder, so its result also shows whether everything below is gone;
  // this is why the results of the single deletions are not checked.
  return ::rmdir(folder.c_str()) == 0;
}

void TDiskManager::CyclePass() {
  const int c = channelCount_ ? channelCount_() : 0;
  // ChooseDrive is called for its side effect, the repair of the slot's range; the returned letter
  // is dropped.
  for (int i = 0; i < c && i < 49; ++i) ChooseDrive(i);
}

std::string TDiskManager::DisplayName(std::string_view dosPath) {
  const auto real = platform::mapDosPath(dosPath);
  if (!real) return std::string(dosPath);
  return std::string(dosPath) + " (" + real->string() + ")";
}

void TDiskManager::ReportFileFailure(std::string_view message, std::string_view dosPath) {
  const std::string line =
      Now().DisplayText() + "    " + std::string(message) + DisplayName(dosPath);
  {
    std::lock_guard lock(messagesLock_);
    FMessages.push_back(line);
  }
  const char drive = upperDrive(dosPath);
  // The line is already in the list when the message is posted, so the window can find it there.
  // The lock has been released by now and is not held during the post.
  platform::postMessage(window_.load(), msg::kNewDiskMessages, -1, static_cast<qintptr>(drive));
}

std::vector<std::string> TDiskManager::TakeMessages() {
  std::lock_guard lock(messagesLock_);
  // The list is swapped for an empty one under the lock, so a line reported meanwhile is neither
  // lost nor delivered twice.
  return std::exchange(FMessages, {});
}

void TDiskManager::ReportDriveFull(char drive) {
  const char letter = upperDrive(std::string_view(&drive, 1));
  if (letter < 'A' || letter > 'Z') return;
  // exchange returns the previous flag, so when several threads find the drive full at once, one
  // of them writes the line. The others, and later calls, stay quiet until NoteRoom clears the
  // flag.
  if (full_[static_cast<std::size_t>(letter - 'A')].exchange(true)) return;
  ReportFileFailure(kDriveFullText, std::string(1, letter) + ":\\");
}

void TDiskManager::NoteRoom(char drive) {
  const char letter = upperDrive(std::string_view(&drive, 1));
  if (letter >= 'A' && letter <= 'Z') full_[static_cast<std::size_t>(letter - 'A')] = false;
}

bool TDiskManager::DriveFull(char drive) const {
  const char letter = upperDrive(std::string_view(&drive, 1));
  return letter >= 'A' && letter <= 'Z' && full_[static_cast<std::size_t>(letter - 'A')].load();
}

bool TDiskManager::MakeRoom(char drive) {
  const std::string letter(1, upperDrive(std::string_view(&drive, 1)));
  if (HasRoom(letter)) return true;
  const std::string top = letter + ":\\DVRDat\\";
  const auto real = platform::mapDosPath(top);
  if (!real) return false;
  const TLocalTime now = Now();
  char today[32];
  std::snprintf(today, sizeof today, "%04d%02d%02d", now.Year % 10000, now.Month % 100,
                now.Day % 100);
  std::vector<std::string> days;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(*real, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code sec;
    // A link is never a day folder here: what it points to lies outside the recording tree.
    if (!std::filesystem::is_directory(std::filesystem::symlink_status(it->path(), sec))) continue;
    const std::string name = it->path().filename().string();
    // Eight digits with the year first compare as text in date order: 20240229 comes before
    // 20240301. The strict comparison leaves out today's folder and those dated later.
    if (TCaptureFileList::IsDayFolderName(name) && name < today) days.push_back(name);
  }
  // A directory iterator gives its entries in no particular order; sorting puts the oldest day
  // first.
  std::sort(days.begin(), days.end());
  for (const std::string& day : days) {
    // Room is measured again before each deletion, so no further day is lost once there is enough.
    if (HasRoom(letter)) return true;
    const std::string dosFolder = top + day;
    DeleteTree(dosFolder);
    ReportFileFailure(kDeletedOldestText, dosFolder);
  }
  // The loop has not measured the room gained by its last deletion, so this final check decides
  // the result.
  return HasRoom(letter);
}
