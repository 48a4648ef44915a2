#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// The program keeps drive-letter paths ("C:\Kestrova\WorkLog\WorkLog.Log") because drive
// letters are part of its data; this layer maps drive X to a folder, like a dosdevices table:
// $KESTROVA_DRIVE_X, else a line "X=/path" in R/drives.conf (a relative path is below R), else
// R/drives/X. A drive exists when its folder exists.
namespace platform {

// The folder of drive letter (A..Z, either case); empty for anything else.
std::filesystem::path driveFolder(char letter);
bool driveExists(char letter);
// Creates the folders of drives C and D when missing.
void ensureDefaultDrives();

// "X:\a\b" (backslashes or slashes) to the real path; nullopt when the text is not a
// drive-letter path. ".." components are refused so a path cannot leave its drive.
std::optional<std::filesystem::path> mapDosPath(std::string_view dosPath);

struct DiskSpace {
  bool ok = false;
  std::uint64_t freeBytes = 0;
  std::uint64_t totalBytes = 0;
};
DiskSpace diskSpace(char letter);

}  // namespace platform
