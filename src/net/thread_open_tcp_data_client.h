#pragma once

#include <atomic>
#include <string>
#include <thread>

#include "net/stream_request.h"

class TTCPDataClient;

// TThreadOpenTCPDataClient: one open of a slot. Connects (5 s at most), sends the 188-byte login
// (up to 21 attempts, 5 s in all) and ends; on failure clears the panel's preview request and
// disconnects. Owned by the data client, which joins it.
class TThreadOpenTCPDataClient {
 public:
  TThreadOpenTCPDataClient(TTCPDataClient& client, const TStreamRequest& request,
                           std::string hostName, std::string ipAddress, int port);
  ~TThreadOpenTCPDataClient();
  TThreadOpenTCPDataClient(const TThreadOpenTCPDataClient&) = delete;
  TThreadOpenTCPDataClient& operator=(const TThreadOpenTCPDataClient&) = delete;

  void Start();
  void Join();
  bool Done() const { return done_.load(); }

 private:
  void Execute();

  TTCPDataClient& client_;
  const TStreamRequest request_;
  const std::string hostName_;
  const std::string ipAddress_;
  const int port_;
  std::atomic<bool> done_{false};
  std::thread thread_;
};
