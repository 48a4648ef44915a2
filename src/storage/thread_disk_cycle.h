#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

class TDiskManager;

// T_ThreadDiskCycle: re-checks the channels' drive ranges once a minute (one disk-manager
// cycle pass, then a sleep that Stop cuts short).
class TThreadDiskCycle {
 public:
  static constexpr int kIntervalMs = 60'000;

  // Starts at once; the first pass runs straight away.
  explicit TThreadDiskCycle(TDiskManager& disk, int intervalMs = kIntervalMs);
  ~TThreadDiskCycle();
  TThreadDiskCycle(const TThreadDiskCycle&) = delete;
  TThreadDiskCycle& operator=(const TThreadDiskCycle&) = delete;

  // Sets the stop flag, wakes the thread and waits for it. Idempotent.
  void Stop();
  int PassCount() const;

 private:
  void Loop();

  TDiskManager& disk_;
  const int intervalMs_;
  mutable std::mutex lock_;
  std::condition_variable wake_;
  bool stop_ = false;  // guarded by lock_
  int passes_ = 0;     // guarded by lock_
  std::thread worker_;
};

// Set and cleared by the host's start-up and shut-down sequence.
extern TThreadDiskCycle* gThreadDiskCycle;
