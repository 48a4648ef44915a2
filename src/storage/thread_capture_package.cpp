/*
 * A worker thread drains a message queue in order and runs one recorder package pass per tick,
 * until a quit message or the stop flag ends it. The queue, flag and pass count share one mutex,
 * released during a pass so that Post need not wait for it.
 */
#include "storage/thread_capture_package.h"

#include "net/stream_work_log.h"
#include "platform/diagnostics.h"
#include "storage/capture.h"
#include "worklog/append_work_log.h"

TThreadCapturePackage* gThreadCapturePackage = nullptr;

TThreadCapturePackage::TThreadCapturePackage(TCapture& capture)
    : capture_(capture), worker_([this] { Loop(); }) {}

TThreadCapturePackage::~TThreadCapturePackage() {
  Stop();
}

void TThreadCapturePackage::Post(int message) {
  if (message != msg::kPackageTick && message != msg::kQuit) return;
  {
    std::lock_guard lock(lock_);
    queue_.push_back(message);
  }
  wake_.notify_all();
}

void TThreadCapturePackage::Stop() {
  {
    std::lock_guard lock(lock_);
    stop_ = true;
  }
  wake_.notify_all();
  if (worker_.joinable() && worker_.get_id() != std::this_thread::get_id()) worker_.join();
}

int TThreadCapturePackage::PassCount() const {
  std::lock_guard lock(lock_);
  return passes_;
}

void TThreadCapturePackage::Loop() {
  std::unique_lock lock(lock_);
  for (;;) {
    wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
    // Stop overtakes the queue: with three ticks still waiting, none of them runs, whereas kQuit
    // lets the ticks posted before it finish.
    if (stop_) return;
    const int message = queue_.front();
    queue_.pop_front();
    if (message == msg::kQuit) return;
    lock.unlock();
    try {
      capture_.PackagePass();
    } catch (...) {
      // The next tick tries again.
      if (platform::warnCaughtOnce("the recording package pass")) {
        appendWorkLog(kEventRecordingFailed);
      }
    }
    lock.lock();
    // A pass that threw counts too.
    ++passes_;
  }
}
