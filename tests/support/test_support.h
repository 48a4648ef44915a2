#pragma once

#include <QTemporaryDir>
#include <chrono>
#include <filesystem>
#include <functional>

namespace testsupport {

// Runs the Qt event loop until pred() holds or the deadline passes; returns pred()'s last value.
bool waitUntil(const std::function<bool()>& pred,
               std::chrono::milliseconds deadline = std::chrono::seconds(10));

// Checks pred() every millisecond until it holds or the deadline passes, without running the
// event loop: for a test that must keep posted events waiting while a worker goes on.
bool pollUntil(const std::function<bool()>& pred,
               std::chrono::milliseconds deadline = std::chrono::seconds(10));

// Waits until value() has kept one value for quiet (a worker has finished what it was already
// handing on), checking every millisecond without running the event loop. False when it still
// changes at the deadline.
bool waitUntilSteady(const std::function<long long()>& value, std::chrono::milliseconds quiet,
                     std::chrono::milliseconds deadline = std::chrono::seconds(10));

// Waits until every other thread of the process is asleep at the same moment, as the kernel
// sees them: the moment a worker has come to its wait, which no counter can show. False when
// some thread is still running at the deadline.
bool waitUntilOtherThreadsSleep(std::chrono::milliseconds deadline = std::chrono::seconds(10));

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
