#pragma once

#include <string>

namespace app {

// Gives the process a runtime folder of its own (mode 0700, removed at the end) when the session
// has none in XDG_RUNTIME_DIR; leaves a set one alone.
class PrivateRuntimeDir {
 public:
  PrivateRuntimeDir();
  ~PrivateRuntimeDir();
  PrivateRuntimeDir(const PrivateRuntimeDir&) = delete;
  PrivateRuntimeDir& operator=(const PrivateRuntimeDir&) = delete;

 private:
  std::string made_;
};

}  // namespace app
