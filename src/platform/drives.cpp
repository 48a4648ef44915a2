/*
 * Resolves drive letters to folders and DOS paths to real ones. Every query goes through
 * driveFolder, which takes the configured folder or falls back to the default. Nothing is cached,
 * so an edit to drives.conf counts from the next call.
 */
#include "platform/drives.h"

#include <sys/statvfs.h>

#include <cctype>
#include <cstdlib>
#include <fstream>

#include "platform/data_root.h"

namespace platform {
namespace {

std::optional<std::filesystem::path> configuredFolder(char upper) {
  const std::string var = std::string("KESTROVA_DRIVE_") + upper;
  if (const char* env = std::getenv(var.c_str()); env != nullptr && *env != '\0') return env;
  std::ifstream conf(dataRoot() / "drives.conf");
  std::string line;
  while (std::getline(conf, line)) {
    // A file written on Windows ends its lines in CR LF; the CR is no part of the folder.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The first matching line wins. A line such as "D=" has no folder and is passed over, and
    // blanks are not trimmed, so "D =/x" does not match.
    if (line.size() > 2 && std::toupper(static_cast<unsigned char>(line[0])) == upper &&
        line[1] == '=') {
      // A relative folder is below the data root, wherever the program was started from.
      const std::filesystem::path folder = line.substr(2);
      return folder.is_absolute() ? folder : dataRoot() / folder;
    }
  }
  return std::nullopt;
}

}  // namespace

std::filesystem::path driveFolder(char letter) {
  const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  if (upper < 'A' || upper > 'Z') return {};
  if (auto folder = configuredFolder(upper)) return *folder;
  return dataRoot() / "drives" / std::string(1, upper);
}

bool driveExists(char letter) {
  const auto folder = driveFolder(letter);
  std::error_code ec;
  // The error_code form turns an unreadable path into false instead of an exception.
  return !folder.empty() && std::filesystem::is_directory(folder, ec);
}

void ensureDefaultDrives() {
  for (char d : {'C', 'D'}) {
    std::error_code ec;
    std::filesystem::create_directories(driveFolder(d), ec);
  }
}

std::optional<std::filesystem::path> mapDosPath(std::string_view dosPath) {
  if (dosPath.size() < 2 || dosPath[1] != ':' ||
      !std::isalpha(static_cast<unsigned char>(dosPath[0]))) {
    return std::nullopt;
  }
  std::filesystem::path out = driveFolder(dosPath[0]);
  std::string_view rest = dosPath.substr(2);
  std::size_t i = 0;
  // "C:\a\\b" leaves "\a\\b", whose parts are "", "a", "" and "b"; the empty ones are dropped,
  // giving a/b below the drive's folder. After the last part i is j + 1, past the end, which stops
  // the loop.
  while (i <= rest.size()) {
    std::size_t j = rest.find_first_of("\\/", i);
    if (j == std::string_view::npos) j = rest.size();
    const std::string_view part = rest.substr(i, j - i);
    if (part == "..") return std::nullopt;
    if (!part.empty() && part != ".") out /= std::string(part);
    i = j + 1;
  }
  return out;
}

DiskSpace diskSpace(char letter) {
  DiskSpace space;
  const auto folder = driveFolder(letter);
  struct statvfs st {};
  if (folder.empty() || statvfs(folder.c_str(), &st) != 0) return space;
  space.ok = true;
  // f_bavail counts the blocks open to ordinary users, in units of f_frsize; widening before the
  // multiplication keeps large disks from overflowing.
  space.freeBytes = static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
  space.totalBytes = static_cast<std::uint64_t>(st.f_blocks) * st.f_frsize;
  return space;
}

}  // namespace platform
