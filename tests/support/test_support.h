#pragma once

#include <QTemporaryDir>
#include <chrono>
#include <filesystem>
#include <functional>

namespace testsupport {

// Runs the Qt event loop until pred() holds or the deadline passes; returns pred()'s last value.
bool waitUntil(const std::function<bool()>& pred,
               std::chrono::milliseconds deadline = std::chrono::seconds(10));

// A private data root for one test: the store, the drive folders and every file below it.
// It becomes the process's data root while it lives and is removed afterwards.
class ScopedDataRoot {
 public:
  ScopedDataRoot();
  ~ScopedDataRoot();
  ScopedDataRoot(const ScopedDataRoot&) = delete;
  ScopedDataRoot& operator=(const ScopedDataRoot&) = delete;
  std::filesystem::path path() const;

 private:
  QTemporaryDir dir_;
};

}  // namespace testsupport
