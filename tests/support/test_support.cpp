/*
 * Waits for conditions in tests and swaps the process's data root for the life of a
 * ScopedDataRoot. Each wait checks its condition again after a short sleep until a steady-clock
 * deadline. Only waitUntil runs Qt's event loop between checks; the thread wait reads thread
 * states from /proc.
 */
#include "test_support.h"

#include <QCoreApplication>
#include <QThread>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <unistd.h>

#include "platform/data_root.h"

namespace testsupport {

bool waitUntil(const std::function<bool()>& pred, std::chrono::milliseconds deadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (!pred()) {
    // One last check, so a condition that came true during the final sleep still counts.
    if (std::chrono::steady_clock::now() >= end) return pred();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(2);
  }
  return true;
}

bool pollUntil(const std::function<bool()>& pred, std::chrono::milliseconds deadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (!pred()) {
    if (std::chrono::steady_clock::now() >= end) return pred();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

bool waitUntilSteady(const std::function<long long()>& value, std::chrono::milliseconds quiet,
                     std::chrono::milliseconds deadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  long long last = value();
  auto since = std::chrono::steady_clock::now();
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const auto now = std::chrono::steady_clock::now();
    if (const long long v = value(); v != last) {
      last = v;
      // A change starts the quiet time afresh: with 50 ms asked and a change at 40 ms, success
      // comes at 90 ms at the earliest.
      since = now;
    } else if (now - since >= quiet) {
      return true;
    }
    if (now >= end) return false;
  }
}

namespace {

// The state letter of /proc/self/task/<tid>/stat ('R' running, 'S' asleep in a wait, ...); it
// follows the last ')' since the thread's name may hold one. '?' for a thread that has gone.
char threadState(const std::filesystem::path& task) {
  std::ifstream in(task / "stat");
  std::string line;
  std::getline(in, line);
  const auto close = line.rfind(')');
  // In "12 (a) b) S 1" a space follows the last ')', so the letter is two places on.
  if (close == std::string::npos || close + 2 >= line.size()) return '?';
  return line[close + 2];
}

bool otherThreadsAsleep() {
  const std::string self = std::to_string(gettid());
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    // The calling thread is running while it looks, so counting it would make the wait fail every
    // time.
    if (task.path().filename() == self) continue;
    const char state = threadState(task.path());
    if (state != 'S' && state != '?') return false;
  }
  // A folder that could not be listed must not pass for one where all threads sleep.
  return !ec;
}

}  // namespace

bool waitUntilOtherThreadsSleep(std::chrono::milliseconds deadline) {
  return pollUntil(otherThreadsAsleep, deadline);
}

ScopedDataRoot::ScopedDataRoot() {
  platform::setDataRoot(path());
}

ScopedDataRoot::~ScopedDataRoot() {
  // This body runs before dir_ is destroyed, so the root is reset before its folder is removed.
  platform::resetDataRoot();
}

std::filesystem::path ScopedDataRoot::path() const {
  return dir_.path().toStdString();
}

}  // namespace testsupport
