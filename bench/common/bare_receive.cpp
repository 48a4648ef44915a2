/*
 * Measures the receiving side of loopback TCP by itself: it connects one socket pair per channel,
 * then a single thread sends each stream's due bytes while a thread per connection reads and
 * discards them. The receivers share two time points that bound the counted window, and each
 * writes its figures to its own vector slot, so no lock is needed. Every channel must be connected
 * before any thread starts, and the descriptors are closed only once all threads are joined.
 */
#include "bench/common/bare_receive.h"

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "bench/common/proc_stats.h"
#include "platform/socket/posix_socket.h"
#include "sim/video/channel_stream.h"

namespace bench {

namespace sock = platform::sock;
using Clock = std::chrono::steady_clock;

BareReceiveResult runBareReceivers(int channels, const sim::VideoFormat& format,
                                   std::chrono::milliseconds duration) {
  BareReceiveResult result;
  const std::uint32_t loopback = sock::parseIpv4("127.0.0.1");
  struct Link {
    int listener = -1;
    int sender = -1;
    int receiver = -1;
    std::unique_ptr<sim::ChannelStream> stream;
  };
  std::vector<Link> links(static_cast<std::size_t>(channels));
  const auto closeAll = [&] {
    for (auto& l : links) {
      sock::closeFd(l.listener);
      sock::closeFd(l.sender);
      sock::closeFd(l.receiver);
    }
  };
  for (int c = 0; c < channels; ++c) {
    Link& l = links[static_cast<std::size_t>(c)];
    l.stream = std::make_unique<sim::ChannelStream>(c, format);
    // Port 0 lets the kernel pick a free port, which localPort reads back for the connect below.
    l.listener = sock::listenTcp(loopback, 0, 1);
    l.receiver = sock::openTcp();
    if (l.listener < 0 || l.receiver < 0 ||
        sock::connectIpv4(l.receiver, loopback, sock::localPort(l.listener), 2000, -1) !=
            sock::Wait::Ready) {
      // A failed setup returns the result still all zero, so wallSeconds of 0 tells the caller
      // that nothing ran.
      closeAll();
      return result;
    }
    l.sender = sock::acceptOne(l.listener, 2000, -1);
    if (l.sender < 0 || !l.stream->valid()) {
      closeAll();
      return result;
    }
  }

  sock::EventFd stop;
  std::atomic<bool> sending{true};
  std::thread sender([&] {
    std::vector<std::uint8_t> out;
    for (auto& l : links) sock::sendAll(l.sender, l.stream->header().data(), 64, 2000, -1);
    while (sending.load()) {
      for (auto& l : links) {
        // One buffer serves the channels in turn; emptying it keeps one channel's bytes off the
        // next connection.
        out.clear();
        l.stream->readDue(Clock::now(), out);
        if (!out.empty()) sock::sendAll(l.sender, out.data(), out.size(), 2000, stop.fd());
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });

  // The first second is left out: connections settle and the streams' first key frames pass.
  const auto measureFrom = Clock::now() + std::chrono::seconds(1);
  const auto measureTo = measureFrom + duration;
  std::vector<double> cpu(links.size(), 0);
  std::vector<std::uint64_t> bytes(links.size(), 0), receives(links.size(), 0);
  std::vector<std::thread> receivers;
  for (std::size_t i = 0; i < links.size(); ++i) {
    receivers.emplace_back([&, i] {
      std::vector<std::uint8_t> buffer(102400);
      double startCpu = -1;
      for (;;) {
        const auto now = Clock::now();
        // Taken inside the thread because threadCpuSeconds reads the calling thread's clock; -1
        // means the window has not opened, and bytes read until then are not counted.
        if (startCpu < 0 && now >= measureFrom) startCpu = threadCpuSeconds();
        if (now >= measureTo) break;
        if (sock::waitReadable(links[i].receiver, stop.fd(), 3000) != sock::Wait::Ready) break;
        const long n = sock::recvSome(links[i].receiver, buffer.data(), buffer.size());
        if (n <= 0 && n != sock::kWouldBlock) break;
        if (startCpu >= 0 && n > 0) {
          bytes[i] += static_cast<std::uint64_t>(n);
          ++receives[i];
        }
      }
      if (startCpu >= 0) cpu[i] = threadCpuSeconds() - startCpu;
    });
  }
  // Receivers end by the clock, which they check only between waits, so the sender keeps running
  // until they are joined. The stop event then ends a send still waiting on a socket nobody reads
  // any more.
  for (auto& t : receivers) t.join();
  sending.store(false);
  stop.signal();
  sender.join();
  closeAll();
  result.wallSeconds = std::chrono::duration<double>(duration).count();
  for (std::size_t i = 0; i < links.size(); ++i) {
    result.cpuSeconds += cpu[i];
    result.bytes += bytes[i];
    result.receives += receives[i];
  }
  return result;
}

}  // namespace bench
