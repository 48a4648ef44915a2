/*
 * Runs a disk-manager pass at once, then again after each interval, on its own thread until Stop
 * ends it.
 */
#include "storage/thread_disk_cycle.h"

#include <chrono>

#include "platform/diagnostics.h"
#include "storage/disk_manager.h"

TThreadDiskCycle* gThreadDiskCycle = nullptr;

TThreadDiskCycle::TThreadDiskCycle(TDiskManager& disk, int intervalMs)
    : disk_(disk), intervalMs_(intervalMs), worker_([this] { Loop(); }) {}

TThreadDiskCycle::~TThreadDiskCycle() {
  Stop();
}

void TThreadDiskCycle::Stop() {
  {
    std::lock_guard lock(lock_);
    stop_ = true;
  }
  wake_.notify_all();
  // A thread cannot join itself; after the first join worker_ is no longer joinable.
  if (worker_.joinable() && worker_.get_id() != std::this_thread::get_id()) worker_.join();
}

int TThreadDiskCycle::PassCount() const {
  std::lock_guard lock(lock_);
  return passes_;
}

void TThreadDiskCycle::Loop() {
  std::unique_lock lock(lock_);
  while (!stop_) {
    lock.unlock();
    try {
      disk_.CyclePass();
    } catch (...) {
      // The next pass may well succeed: the loop goes on.
      platform::warnCaughtOnce("the disk cycle");
    }
    lock.lock();
    ++passes_;
    // The interval counts from the end of a pass: 5 s passes with 60 s intervals start every 65 s.
    wake_.wait_for(lock, std::chrono::milliseconds(intervalMs_), [this] { return stop_; });
  }
}
