#pragma once

#include <sys/epoll.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/socket/posix_socket.h"

class TThreadTCPDataClient;

namespace net {

// ReceiveLoop: one thread that receives every live stream connection of the process. Each
// connection's socket is watched with epoll and read as far as it has data whenever it is
// ready, so 49 streams cost one thread woken once per burst rather than 49 woken per packet.
// The thread runs while at least one connection is registered and is joined when the last one
// leaves, so a client with no stream open keeps no thread and no descriptor of it.
class ReceiveLoop {
 public:
  static ReceiveLoop& shared();
  ~ReceiveLoop();
  ReceiveLoop(const ReceiveLoop&) = delete;
  ReceiveLoop& operator=(const ReceiveLoop&) = delete;

  // Any thread. The loop serves r from its next turn on; false when the loop cannot run (no
  // descriptors left), and r is not served.
  bool Add(TThreadTCPDataClient& r);
  // Any thread. When it returns the loop no longer touches r (a receiver that had not ended has
  // been ended as a stop ends it), and the loop's thread is joined if r was the last.
  void Remove(TThreadTCPDataClient& r);

  // The loop's thread only: watches r's socket for data again, or stops watching it while r
  // waits for its decoder. False when the socket cannot be watched.
  bool Watch(TThreadTCPDataClient& r, bool on);

 private:
  ReceiveLoop() = default;
  bool StartLocked();
  void StopLocked();
  void Run();
  // Takes the registrations and removals posted since the last turn; true to go on.
  bool TakeCommands(std::int64_t nowMs);
  void Forget(TThreadTCPDataClient& r);
  void Due(std::int64_t deadlineMs);
  int WaitMs(std::int64_t nowMs) const;

  // serialises starting and joining the thread; held by Add and Remove, never by the thread
  std::mutex life_;
  // registered receivers not yet removed; written under life_, or by the thread itself for a
  // removal made on it
  std::atomic<int> users_{0};
  std::mutex lock_;
  std::condition_variable released_;
  // guarded by lock_
  std::vector<TThreadTCPDataClient*> adds_;
  std::vector<TThreadTCPDataClient*> removes_;
  bool quit_ = false;
  // written under life_ while the thread is not running
  int epoll_ = -1;
  std::unique_ptr<platform::sock::EventFd> wake_;
  std::thread thread_;
  // the loop's thread only
  std::vector<TThreadTCPDataClient*> entries_;
  std::array<epoll_event, 64> events_{};
  int eventCount_ = 0;
  std::int64_t nextCheckMs_ = INT64_MAX;
  // When to give freed memory back, once connections have stopped coming and going.
  std::int64_t releaseAtMs_ = INT64_MAX;
};

}  // namespace net
