#pragma once

#include <filesystem>
#include <vector>

class TCaptureSet;

// U_CaptureFileList: the start-up pass over the recording drives. Every day folder
// (X:\DVRDat\YYYYMMDD, eight digits) on a drive inside the range of a slot in use, or of a slot
// whose channel folder (X:\DVRDat\YYYYMMDD\<slot + 1>) is on that drive, is looked at once; one
// that holds no file at any depth is deleted with its empty sub-folders. Every file-system error
// is skipped and the pass goes on.
class TCaptureFileList {
 public:
  // Runs the pass over the ranges of slots 0..channelCount-1 and of the slots found on disk.
  TCaptureFileList(const TCaptureSet& settings, int channelCount);

  // The day folders the pass found (real paths), in the order they were found.
  const std::vector<std::filesystem::path>& DayFolders() const { return dayFolders_; }

  static bool IsDayFolderName(const std::string& name);
  // The slot a channel folder stands for ("1".."49" give 0..48), or -1.
  static int ChannelFolderSlot(const std::string& name);
  // A regular file or anything else that is not a folder (a link included, not followed)
  // anywhere below the folder.
  static bool HoldsFile(const std::filesystem::path& folder);

 private:
  std::vector<std::filesystem::path> dayFolders_;
};

// Set and cleared by the host's start-up and shut-down sequence.
extern TCaptureFileList* gCaptureFileList;
