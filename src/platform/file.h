#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "platform/unique_fd.h"

namespace platform {

// A file opened for positioned reads and writes: the writer thread and the viewer never share a
// file offset, and every failure is a result. Move-only; closes on destruction.
class LogFile {
 public:
  enum class Mode { kReadWrite, kCreateReadWrite, kCreateTruncate };

  LogFile() = default;

  // An unopened LogFile when the file cannot be opened (or created) in that mode.
  static LogFile open(const std::filesystem::path& file, Mode mode);

  bool isOpen() const { return fd_.valid(); }
  // Closes ahead of destruction (a finished download, before its window hears of it).
  void close() { fd_.reset(); }
  // Bytes in the file, or -1.
  std::int64_t size() const;
  // Bytes read (fewer at the end of the file), or -1.
  std::int64_t readAt(std::int64_t offset, void* buffer, std::size_t count) const;
  // True only when all bytes were written.
  bool writeAt(std::int64_t offset, const void* buffer, std::size_t count);
  bool truncate(std::int64_t size);
  // Waits until the file's data is on the disk.
  bool sync();

 private:
  explicit LogFile(UniqueFd fd) : fd_(std::move(fd)) {}
  UniqueFd fd_;
};

// Puts `from` in the place of `to` in one step (the old `to` disappears at the same moment) and
// makes the change durable by syncing the folder. Both must be in the same folder.
bool replaceFile(const std::filesystem::path& from, const std::filesystem::path& to);

// `file` + `suffix`, or with ".1", ".2", ... after it: the first such name no file holds, so
// a file moved aside there never replaces one moved aside earlier.
std::filesystem::path freeAsideName(const std::filesystem::path& file, const char* suffix);

// Lowers the calling thread's scheduling priority by one step (nice + 1).
void lowerCurrentThreadPriority();

}  // namespace platform
