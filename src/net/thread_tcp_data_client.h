#pragma once

#include <atomic>
#include <cstdint>

class TTCPDataClient;

namespace net {
class ReceiveLoop;
}

// TThreadTCPDataClient: the receiving of one connected slot, served by the process's receive
// loop (net/receive_loop). Whenever the socket is ready it reads what is waiting, up to the
// 102400-byte buffer a read and as many reads as the socket has data for, and hands each block
// to the recording file and the decoder. It keeps the connection's timers: the stream header
// due 5 s after the connection, and a stall once the stream has played. A decoder that refuses
// a block holds only this slot's socket, for as long as a live picture may lag. Owned by the
// data client, which joins it.
class TThreadTCPDataClient {
 public:
  explicit TThreadTCPDataClient(TTCPDataClient& client);
  ~TThreadTCPDataClient();
  TThreadTCPDataClient(const TThreadTCPDataClient&) = delete;
  TThreadTCPDataClient& operator=(const TThreadTCPDataClient&) = delete;

  // Registers with the receive loop; a loop that cannot run ends the connection at once.
  void Start();
  // Sets the stop flag: the loop reads nothing more for it. Does not wait.
  void Stop();
  // Waits until the loop has let go of it.
  void Join();
  bool Done() const { return done_.load(); }
  bool Stopping() const { return stop_.load(); }

 private:
  friend class net::ReceiveLoop;

  // The loop's thread, from here on.
  void Begin(std::int64_t nowMs);
  void Readable(std::int64_t nowMs);
  void Tick(std::int64_t nowMs);
  // When Tick is next wanted (steady milliseconds; INT64_MAX for never).
  std::int64_t Deadline() const;
  // Taken off the loop: a receiver that has not ended ends as a stop ends it.
  void Leave();
  // The end of receiving: the connection ended (reason given to the client before), or a stop.
  void Finish();
  void Resume(std::int64_t nowMs);

  TTCPDataClient& client_;
  const int slotIndex_;
  const std::uint64_t generation_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> done_{false};
  // Start and Join, which the data client orders (the open thread is joined in between).
  bool registered_ = false;
  // guarded by the loop's lock: the loop has let go of it
  bool released_ = false;
  // the loop's thread only
  int fd_ = -1;
  bool watched_ = false;
  bool waitingForDecoder_ = false;
  std::int64_t headerDueMs_ = 0;
  std::int64_t lastByteMs_ = 0;
  std::int64_t retryAtMs_ = 0;
};
