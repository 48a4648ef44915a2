#pragma once

#include <atomic>
#include <thread>

class TAutoGetRemoterHost;

// TThreadRequestRemoterHost: the address refresh's request loop. Every round: a pause, then,
// when the sub-control switch is on, one address request per server to the name server, then a
// longer pause.
class TThreadRequestRemoterHost {
 public:
  explicit TThreadRequestRemoterHost(TAutoGetRemoterHost& owner) : owner_(owner) {}
  ~TThreadRequestRemoterHost();
  void Start();
  // Waits for the thread; the owner has signalled the stop first.
  void Join();

 private:
  void Execute();
  TAutoGetRemoterHost& owner_;
  std::thread thread_;
};
