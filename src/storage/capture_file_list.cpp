#include "storage/capture_file_list.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <string>

#include "platform/drives.h"
#include "storage/capture_set.h"
#include "storage/disk_manager.h"

TCaptureFileList* gCaptureFileList = nullptr;

bool TCaptureFileList::IsDayFolderName(const std::string& name) {
  // Only digits are checked, not the date: "20249999" passes too.
  return name.size() == 8 &&
         std::all_of(name.begin(), name.end(), [](unsigned char ch) { return std::isdigit(ch); });
}

bool TCaptureFileList::HoldsFile(const std::filesystem::path& folder) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
       it.increment(ec)) {
    std::error_code sec;
    // The link itself is examined, not its target, so a symbolic link counts as a file and keeps
    // the folder.
    const auto status = std::filesystem::symlink_status(it->path(), sec);
    if (sec) return true;  // what cannot be looked at is kept
    if (!std::filesystem::is_directory(status)) return true;
    if (HoldsFile(it->path())) return true;
  }
  // A folder that cannot be read may hold anything.
  return static_cast<bool>(ec);
}

int TCaptureFileList::ChannelFolderSlot(const std::string& name) {
  if (name.empty() || name.size() > 2 || name[0] == '0') return -1;
  if (!std::all_of(name.begin(), name.end(), [](unsigned char ch) { return std::isdigit(ch); })) {
    return -1;
  }
  const int n = std::stoi(name);
  return n >= 1 && n <= TCaptureSet::kRecordCount ? n - 1 : -1;
}

namespace {

// The drive's day folders (real paths, links not followed), in directory order.
std::vector<std::filesystem::path> dayFoldersOn(char drive) {
  std::vector<std::filesystem::path> days;
  if (!platform::driveExists(drive)) return days;
  const auto top = platform::mapDosPath(std::string(1, drive) + ":\\DVRDat");
  if (!top) return days;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(*top, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code sec;
    if (!std::filesystem::is_directory(std::filesystem::symlink_status(it->path(), sec))) continue;
    if (TCaptureFileList::IsDayFolderName(it->path().filename().string())) {
      days.push_back(it->path());
    }
  }
  return days;
}

// The slots that have a channel folder in one of the day folders.
std::set<int> slotsWithFolders(const std::vector<std::filesystem::path>& days) {
  std::set<int> found;
  for (const auto& day : days) {
    std::error_code ec;
    for (std::filesystem::directory_iterator it(day, ec), end; !ec && it != end; it.increment(ec)) {
      const int slot = TCaptureFileList::ChannelFolderSlot(it->path().filename().string());
      if (slot >= 0) found.insert(slot);
    }
  }
  return found;
}

bool inRange(const TCaptureSetRecord& r, char drive) {
  return r.firstDrive() <= r.lastDrive() && drive >= r.firstDrive() && drive <= r.lastDrive();
}

}  // namespace

TCaptureFileList::TCaptureFileList(const TCaptureSet& settings, int channelCount) {
  // At start-up the directory has not been announced yet, so the channel count is usually 0:
  // the channels a drive holds folders of count as well, or the pass would never run.
  std::set<char> drives;
  const int c = std::clamp(channelCount, 0, TCaptureSet::kRecordCount);
  for (char d = 'A'; d <= 'Z'; ++d) {
    std::set<int> candidates = slotsWithFolders(dayFoldersOn(d));
    for (int i = 0; i < c; ++i) candidates.insert(i);
    for (int slot : candidates) {
      if (inRange(settings.Record(slot), d)) {
        drives.insert(d);
        break;
      }
    }
  }
  std::set<std::filesystem::path> seen;
  for (char d : drives) {
    for (const auto& day : dayFoldersOn(d)) {
      if (seen.insert(day).second) dayFolders_.push_back(day);
    }
  }
  for (const auto& day : dayFolders_) {
    if (!HoldsFile(day)) TDiskManager::DeleteTreeAt(day);
  }
}
