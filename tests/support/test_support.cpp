/*
 * Lets tests wait for a condition while Qt events are still delivered, and swaps the process's
 * data root for a temporary folder during an object's lifetime.
 */
#include "test_support.h"

#include <QCoreApplication>
#include <QThread>

#include "platform/data_root.h"

namespace testsupport {

bool waitUntil(const std::function<bool()>& pred, std::chrono::milliseconds deadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (!pred()) {
    // Checked once more, so a condition met right at the deadline counts.
    if (std::chrono::steady_clock::now() >= end) return pred();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(2);
  }
  return true;
}

ScopedDataRoot::ScopedDataRoot() {
  platform::setDataRoot(path());
}

ScopedDataRoot::~ScopedDataRoot() {
  // Runs before dir_ is destroyed, so the root never points at a deleted folder.
  platform::resetDataRoot();
}

std::filesystem::path ScopedDataRoot::path() const {
  return dir_.path().toStdString();
}

}  // namespace testsupport
