/*
 * Gives the process one temporary folder and points its home, XDG and program folder variables
 * there. The first call does the work and stores the folder's path and the creating process's id;
 * later calls just return the path. The exit handler reads both values to decide whether to delete
 * the tree.
 */
#include "tests/support/private_home.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace testsupport {
namespace {

// Function statics: benchmarks call usePrivateHome from a static initializer of their own.
std::filesystem::path& home() {
  static std::filesystem::path folder;
  return folder;
}
pid_t& ownerPid() {
  static pid_t pid = 0;
  return pid;
}

void removeHome() {
  // A forked child that exits must not take its parent's folder with it.
  if (home().empty() || ::getpid() != ownerPid()) return;
  // The error code overload keeps a failed removal from throwing while the process exits.
  std::error_code ec;
  std::filesystem::remove_all(home(), ec);
}

void setFolder(const char* variable, const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  ::chmod(folder.c_str(), 0700);
  ::setenv(variable, folder.c_str(), 1);
}

}  // namespace

std::filesystem::path usePrivateHome() {
  std::filesystem::path& home = testsupport::home();
  if (!home.empty()) return home;
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/kestrova-home-XXXXXX";
  // mkdtemp replaces the X's in place, so it needs a writable, null-terminated buffer.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (::mkdtemp(name.data()) == nullptr) std::abort();  // better no run than one on real files
  home = name.data();
  ownerPid() = ::getpid();
  // Registered after both function statics have been constructed, so the handler runs before the
  // path is destroyed.
  std::atexit(removeHome);
  ::setenv("HOME", home.c_str(), 1);
  setFolder("XDG_CONFIG_HOME", home / ".config");
  setFolder("XDG_DATA_HOME", home / ".local/share");
  setFolder("XDG_CACHE_HOME", home / ".cache");
  setFolder("XDG_STATE_HOME", home / ".local/state");
  setFolder("XDG_RUNTIME_DIR", home / "runtime");
  setFolder("KESTROVA_HOME", home / "kestrova");
  ::unsetenv("XDG_DATA_DIRS");
  ::unsetenv("XDG_CONFIG_DIRS");
#ifdef KESTROVA_TEST_CLIP_CACHE
  if (const char* clips = std::getenv("KESTROVA_CLIP_CACHE"); clips == nullptr || *clips == '\0') {
    ::setenv("KESTROVA_CLIP_CACHE", KESTROVA_TEST_CLIP_CACHE, 1);
  }
#endif
  return home;
}

}  // namespace testsupport
