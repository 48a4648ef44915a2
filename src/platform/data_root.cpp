#include "platform/data_root.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>

#include "platform/store.h"
#include "platform/unique_fd.h"

namespace platform {
namespace {

std::mutex rootLock;
// guarded by rootLock
std::optional<std::filesystem::path> explicitRoot;

std::filesystem::path chooseRoot() {
  // KESTROVA_HOME is used as it stands, while the others get a subfolder: XDG_DATA_HOME=/data
  // gives /data/kestrova. Either of these two counts as unset when empty.
  if (const char* home = std::getenv("KESTROVA_HOME"); home != nullptr && *home != '\0') {
    return home;
  }
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && *xdg != '\0') {
    return std::filesystem::path(xdg) / "kestrova";
  }
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home != nullptr ? home : "/tmp") / ".local/share/kestrova";
}

// The root in use (chosen at the first call), made if missing; `ec` says whether that failed.
std::filesystem::path madeRoot(std::error_code& ec) {
  std::filesystem::path root;
  {
    std::lock_guard lock(rootLock);
    if (!explicitRoot) explicitRoot = chooseRoot();
    root = *explicitRoot;
  }
  // The store in it names servers and users: the folder is its owner's alone.
  if (std::filesystem::create_directories(root, ec)) ::chmod(root.c_str(), 0700);
  return root;
}

}  // namespace

std::filesystem::path dataRoot() {
  std::error_code ec;
  // A failure to create the folder is not reported here; dataRootProblem tells.
  return madeRoot(ec);
}

void setDataRoot(const std::filesystem::path& root) {
  {
    std::lock_guard lock(rootLock);
    explicitRoot = root;
  }
  // Called after rootLock is released, as the mutex is not recursive and dataRoot takes it too.
  closeStore();
}

std::optional<std::string> dataRootProblem() {
  std::error_code ec;
  const std::filesystem::path root = madeRoot(ec);
  if (ec) return ec.message();
  if (!std::filesystem::is_directory(root, ec)) return std::string("not a folder");
  // A folder made by an earlier version, or given with --data, is closed to others too.
  ::chmod(root.c_str(), 0700);
  const std::filesystem::path probe = root / ".kestrova-probe";
  bool written = false;
  bool synced = false;
  int writeError = 0;
  int syncError = 0;
  {
    const UniqueFd fd(::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (!fd) return std::string(std::strerror(errno));
    // A page's worth, so a file system with no room left says so now rather than mid-run.
    static const char page[4096] = {};
    written = ::write(fd.get(), page, sizeof page) == static_cast<ssize_t>(sizeof page);
    writeError = errno;
    synced = written && ::fsync(fd.get()) == 0;
    syncError = errno;
  }
  ::unlink(probe.c_str());
  if (!written) return std::string(std::strerror(writeError));
  if (!synced) return std::string(std::strerror(syncError));
  Store& s = store();
  if (!s.isOpen()) return std::string("the store ") + s.file().string() + " does not open";
  static constexpr std::string_view kProbeKey = "SOFTWARE\\KestrovaProbe";
  const std::uint8_t one = 1;
  const bool stored = s.writeBinary(kLocalMachine, kProbeKey, "Probe", &one, 1) == 0;
  const bool removed = s.deleteKey(kLocalMachine, kProbeKey);
  if (!stored || !removed) {
    return std::string("the store ") + s.file().string() + " cannot be written";
  }
  return std::nullopt;
}

void resetDataRoot() {
  {
    std::lock_guard lock(rootLock);
    // With no choice stored, the next madeRoot reads the environment again.
    explicitRoot.reset();
  }
  closeStore();
}

}  // namespace platform
