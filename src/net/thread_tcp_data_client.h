#pragma once

#include <atomic>
#include <thread>

class TTCPDataClient;

// TThreadTCPDataClient: the receive loop of one connected slot. Waits for the socket or the stop
// event, reads what is waiting (one read per wake-up, up to the 102400-byte buffer) and hands
// the block to the decoder and the recording file. Owned by the data client, which joins it.
class TThreadTCPDataClient {
 public:
  explicit TThreadTCPDataClient(TTCPDataClient& client);
  ~TThreadTCPDataClient();
  TThreadTCPDataClient(const TThreadTCPDataClient&) = delete;
  TThreadTCPDataClient& operator=(const TThreadTCPDataClient&) = delete;

  void Start();
  // Sets the stop flag and signals the stop event, so the loop wakes and ends; does not wait.
  void Stop();
  void Join();
  bool Done() const { return done_.load(); }
  bool Stopping() const { return stop_.load(); }

 private:
  void Execute();

  TTCPDataClient& client_;
  const int slotIndex_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> done_{false};
  std::thread thread_;
};
