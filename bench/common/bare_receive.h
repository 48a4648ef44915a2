#pragma once

#include <chrono>

#include "sim/video/video_format.h"

// What receiving the live streams costs by itself: N loopback TCP connections carrying the
// simulator's channel streams at their real-time pace, all read by one thread as the client's
// receive loop reads them (an epoll wait, then each ready socket read in receives of up to
// 100 KB until it would block), and the bytes thrown away. The bare decode baseline gets its access
// units from memory, so this is the part of the client's cost that no decoding baseline holds.
namespace bench {

struct BareReceiveResult {
  double cpuSeconds = 0;  // of the receiving threads together
  double wallSeconds = 0;
  std::uint64_t bytes = 0;
  std::uint64_t receives = 0;
};

// Channels 0..channels-1 in `format` for `duration`; the senders (one thread, sending what is
// due every 10 ms on each connection's own phase like the simulator's video ports) are not
// counted.
BareReceiveResult runBareReceivers(int channels, const sim::VideoFormat& format,
                                   std::chrono::milliseconds duration);

}  // namespace bench
