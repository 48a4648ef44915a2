#pragma once

#include <atomic>

namespace sim {

// What the simulator's services have done, for tests and the benchmarks. Written on the
// simulator's thread, read anywhere.
struct SimCounters {
  std::atomic<int> videoConnections{0};   // connections accepted on the video ports
  std::atomic<int> videoSessionsOpen{0};  // of them still open
  std::atomic<int> loginsAccepted{0};
  std::atomic<int> loginsRefused{0};
  std::atomic<int> keyFrameRequests{0};
  std::atomic<int> stopRequests{0};
  std::atomic<int> clientChecks{0};
  std::atomic<int> nameRequests{0};
  std::atomic<int> nameReplies{0};
  std::atomic<int> fileSearches{0};
  std::atomic<int> fileFetches{0};
  std::atomic<long long> fileBytesSent{0};
};

}  // namespace sim
