#pragma once

#include "platform/message_numbers.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

class TCapture;

// T_ThreadCapturePackage: the thread that cuts recording files into packages. It waits on its
// message queue; each package tick (1041) runs one package pass of the recorder, and message
// 3024 or Stop ends it.
class TThreadCapturePackage {
 public:
  // Starts the thread (at normal priority: raising it needs privileges a viewer lacks, and one
  // pass a minute does not need it).
  explicit TThreadCapturePackage(TCapture& capture);
  ~TThreadCapturePackage();
  TThreadCapturePackage(const TThreadCapturePackage&) = delete;
  TThreadCapturePackage& operator=(const TThreadCapturePackage&) = delete;

  // Any thread. Messages other than the two above are dropped.
  void Post(int message);
  // Ends the thread and waits for it. Idempotent.
  void Stop();
  // Package passes run so far (tests wait for a tick to be handled).
  int PassCount() const;

 private:
  void Loop();

  TCapture& capture_;
  mutable std::mutex lock_;
  std::condition_variable wake_;
  std::deque<int> queue_;  // guarded by lock_
  bool stop_ = false;      // guarded by lock_
  int passes_ = 0;         // guarded by lock_
  std::thread worker_;
};

// Set and cleared by the host's start-up and shut-down sequence.
extern TThreadCapturePackage* gThreadCapturePackage;
