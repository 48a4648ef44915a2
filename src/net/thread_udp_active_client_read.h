#pragma once

#include <thread>

class TAutoGetRemoterHost;

// TThreadUDPActiveClientRead: the address refresh's reply loop. Waits without time limit for a
// datagram (or the owner's stop event) and hands every reply from the name server to the owner.
class TThreadUDPActiveClientRead {
 public:
  explicit TThreadUDPActiveClientRead(TAutoGetRemoterHost& owner) : owner_(owner) {}
  ~TThreadUDPActiveClientRead();
  void Start();
  void Join();

 private:
  void Execute();
  TAutoGetRemoterHost& owner_;
  std::thread thread_;
};
