/*
 * Gathers the recording day folders on the drives the channels use, then removes those with no
 * file at any depth. Construction does all of it, and doubt counts as holding a file, so an
 * unreadable folder stays.
 */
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

TCaptureFileList::TCaptureFileList(const TCaptureSet& settings, int channelCount) {
  std::set<char> drives;
  const int c = std::clamp(channelCount, 0, TCaptureSet::kRecordCount);
  for (int i = 0; i < c; ++i) {
    const TCaptureSetRecord r = settings.Record(i);
    // First C and last E add C, D and E; a last drive below the first adds none.
    for (char d = r.firstDrive(); d <= r.lastDrive() && d >= 'A' && d <= 'Z'; ++d) {
      drives.insert(d);
    }
  }
  std::set<std::filesystem::path> seen;
  for (char d : drives) {
    if (!platform::driveExists(d)) continue;
    const auto top = platform::mapDosPath(std::string(1, d) + ":\\DVRDat");
    if (!top) continue;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(*top, ec), end; !ec && it != end;
         it.increment(ec)) {
      // A separate error code lets one unreadable entry be skipped without ending the scan.
      std::error_code sec;
      if (!std::filesystem::is_directory(std::filesystem::symlink_status(it->path(), sec))) {
        continue;
      }
      if (!IsDayFolderName(it->path().filename().string())) continue;
      // Drives that map to the same path list a folder once.
      if (seen.insert(it->path()).second) dayFolders_.push_back(it->path());
    }
  }
  for (const auto& day : dayFolders_) {
    if (!HoldsFile(day)) TDiskManager::DeleteTreeAt(day);
  }
}
