#include "platform/data_root.h"

#include <cstdlib>
#include <mutex>
#include <optional>

#include "platform/store.h"

namespace platform {
namespace {

std::mutex rootLock;
// guarded by rootLock
std::optional<std::filesystem::path> explicitRoot;

std::filesystem::path chooseRoot() {
  if (const char* home = std::getenv("KESTROVA_HOME"); home != nullptr && *home != '\0') {
    return home;
  }
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && *xdg != '\0') {
    return std::filesystem::path(xdg) / "kestrova";
  }
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home != nullptr ? home : "/tmp") / ".local/share/kestrova";
}

}  // namespace

std::filesystem::path dataRoot() {
  std::filesystem::path root;
  {
    std::lock_guard lock(rootLock);
    if (!explicitRoot) explicitRoot = chooseRoot();
    root = *explicitRoot;
  }
  std::error_code ec;
  std::filesystem::create_directories(root, ec);
  return root;
}

void setDataRoot(const std::filesystem::path& root) {
  {
    std::lock_guard lock(rootLock);
    explicitRoot = root;
  }
  closeStore();
}

void resetDataRoot() {
  {
    std::lock_guard lock(rootLock);
    explicitRoot.reset();
  }
  closeStore();
}

}  // namespace platform
