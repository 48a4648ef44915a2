/*
 * Wraps POSIX file calls: positioned reads and writes on an owned descriptor, a free name for a
 * file moved aside, replacement by rename, and a lower thread priority. LogFile keeps no position
 * of its own; readAt and writeAt are given an offset and loop until the count is met, the file
 * ends or a call fails. Failed LogFile operations come back as -1 or false.
 */
#include "platform/file.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include <string>

namespace platform {

std::filesystem::path freeAsideName(const std::filesystem::path& file, const char* suffix) {
  std::filesystem::path aside = file;
  aside += suffix;
  // With "a.log" and suffix ".bad", when a.log.bad and a.log.bad.1 both exist, the result is
  // a.log.bad.2.
  for (int n = 1; ::access(aside.c_str(), F_OK) == 0 && n < 1000; ++n) {
    aside = file;
    aside += std::string(suffix) + "." + std::to_string(n);
  }
  return aside;
}

LogFile LogFile::open(const std::filesystem::path& file, Mode mode) {
  int flags = O_RDWR | O_CLOEXEC;
  if (mode == Mode::kCreateReadWrite) flags |= O_CREAT;
  if (mode == Mode::kCreateTruncate) flags |= O_CREAT | O_TRUNC;
  int fd;
  do {
    fd = ::open(file.c_str(), flags, 0644);
  } while (fd < 0 && errno == EINTR);
  return LogFile(UniqueFd(fd));
}

std::int64_t LogFile::size() const {
  struct stat st {};
  if (!fd_ || ::fstat(fd_.get(), &st) != 0) return -1;
  return static_cast<std::int64_t>(st.st_size);
}

std::int64_t LogFile::readAt(std::int64_t offset, void* buffer, std::size_t count) const {
  if (!fd_ || offset < 0) return -1;
  auto* out = static_cast<char*>(buffer);
  std::size_t done = 0;
  // pread may return less than asked, so the rest is requested again. Reading 20 bytes at offset
  // 90 of a 100-byte file gets 10, then 0, and returns 10.
  while (done < count) {
    const ssize_t n =
        ::pread(fd_.get(), out + done, count - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<std::int64_t>(done);
}

bool LogFile::writeAt(std::int64_t offset, const void* buffer, std::size_t count) {
  if (!fd_ || offset < 0) return false;
  const auto* in = static_cast<const char*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n =
        ::pwrite(fd_.get(), in + done, count - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    // Bytes from earlier rounds stay in the file, so false can mean a partial write.
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool LogFile::truncate(std::int64_t size) {
  if (!fd_ || size < 0) return false;
  int r;
  do {
    r = ::ftruncate(fd_.get(), static_cast<off_t>(size));
  } while (r != 0 && errno == EINTR);
  return r == 0;
}

bool LogFile::sync() {
  return fd_ && ::fsync(fd_.get()) == 0;
}

bool replaceFile(const std::filesystem::path& from, const std::filesystem::path& to) {
  // Only the folder is synced below; the contents of `from` must be synced beforehand if they too
  // have to survive a power failure.
  if (std::rename(from.c_str(), to.c_str()) != 0) return false;
  // Without this the rename itself may be lost on power failure, leaving the old file (still
  // whole, so this only narrows the window; it cannot make the result wrong).
  const UniqueFd dir(::open(to.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir) ::fsync(dir.get());
  return true;
}

void lowerCurrentThreadPriority() {
  // On Linux the nice value belongs to the thread, so this leaves the rest of the process alone.
  const auto tid = static_cast<id_t>(::gettid());
  // -1 is also a valid nice value, so only errno, cleared first, tells it from a failure.
  errno = 0;
  const int nice = ::getpriority(PRIO_PROCESS, tid);
  if (nice == -1 && errno != 0) return;
  ::setpriority(PRIO_PROCESS, tid, nice + 1);
}

}  // namespace platform
