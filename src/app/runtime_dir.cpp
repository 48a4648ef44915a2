/*
 * Makes a temporary folder for the process when the session names none and puts its path into the
 * environment; made_ carries the path to the destructor and stays empty when there is nothing to
 * undo.
 */
#include "app/runtime_dir.h"

#include <cstdlib>
#include <filesystem>
#include <vector>

namespace app {

PrivateRuntimeDir::PrivateRuntimeDir() {
  if (const char* set = std::getenv("XDG_RUNTIME_DIR"); set != nullptr && *set != '\0') return;
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/kestrova-runtime-XXXXXX";
  // mkdtemp() writes the final name over the X characters, so it needs a writable buffer ending in
  // a zero.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (::mkdtemp(name.data()) == nullptr) return;  // Qt then warns and picks its own
  made_ = name.data();
  ::setenv("XDG_RUNTIME_DIR", made_.c_str(), 1);
}

PrivateRuntimeDir::~PrivateRuntimeDir() {
  if (made_.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(made_, ec);
  ::unsetenv("XDG_RUNTIME_DIR");
}

}  // namespace app
