#pragma once

#include "platform/message_numbers.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

struct PlaybackBlock;

// The thread that frees played voice blocks. It runs a message loop on a queue of its own
// until it receives the quit message; a report posted after that is refused, so its poster
// frees the block itself.
class TThreadWaveOut {
 public:
  // Starts the thread at once, one priority step below normal.
  TThreadWaveOut();
  ~TThreadWaveOut();
  TThreadWaveOut(const TThreadWaveOut&) = delete;
  TThreadWaveOut& operator=(const TThreadWaveOut&) = delete;

  // Any thread. False once the loop has ended; the header then stays the caller's.
  bool PostBlockPlayed(PlaybackBlock* header);
  // Asks the loop to end; Wait then joins it. Blocks reported before the quit are still freed.
  void PostQuit();
  void Wait();

 private:
  struct Message {
    int message;
    PlaybackBlock* header;
  };
  bool post(Message m);
  void Execute();

  std::mutex lock_;
  std::condition_variable wake_;
  // guarded by lock_
  std::deque<Message> queue_;
  bool closed_ = false;
  std::thread thread_;  // joined by Wait, on the UI thread
};

extern TThreadWaveOut* gThreadWaveOut;
