/*
 * Measures the CPU time one thread needs to read many live streams over loopback TCP. The
 * connections are set up first, one after another; then a sender thread writes each stream's due
 * bytes while a receiver thread reads the sockets through epoll and counts what arrives inside the
 * measured window. The receiver ends by the clock, the sender is stopped after it, and the sockets
 * are closed once both threads are joined.
 */
#include "bench/common/bare_receive.h"

#include <sys/epoll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "bench/common/proc_stats.h"
#include "bench/common/stream_phase.h"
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
  // Must not grow once the receiver runs: epoll keeps pointers to the elements.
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
    // Port 0 lets the kernel choose a free port. The backlog lets the connect below complete
    // before acceptOne() is called, so one thread can do both.
    l.listener = sock::listenTcp(loopback, 0, 1);
    l.receiver = sock::openTcp();
    if (l.listener < 0 || l.receiver < 0 ||
        sock::connectIpv4(l.receiver, loopback, sock::localPort(l.listener), 2000, -1) !=
            sock::Wait::Ready) {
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
    // Each connection's pump ticks on a phase of its own, as the simulator's sessions do: in
    // step, one wake-up of the receiver would find every socket ready at once.
    constexpr auto kPump = std::chrono::milliseconds(10);
    const auto start = Clock::now();
    std::vector<Clock::time_point> next(links.size());
    for (std::size_t c = 0; c < links.size(); ++c) next[c] = start + streamPhase(c, links.size());
    while (sending.load()) {
      const auto now = Clock::now();
      auto earliest = now + kPump;
      for (std::size_t c = 0; c < links.size(); ++c) {
        if (next[c] <= now) {
          out.clear();
          links[c].stream->readDue(now, out);
          if (!out.empty()) sock::sendAll(links[c].sender, out.data(), out.size(), 2000, stop.fd());
          // Advances from the planned tick, so the connection keeps its phase. With next at 100 ms
          // and now at 125, it is served on three passes in a row, until next is 130.
          next[c] += kPump;
        }
        earliest = std::min(earliest, next[c]);
      }
      std::this_thread::sleep_until(earliest);
    }
  });

  // The first second is left out: connections settle and the streams' first key frames pass.
  const auto measureFrom = Clock::now() + std::chrono::seconds(1);
  const auto measureTo = measureFrom + duration;
  // One thread for every connection, as the client's receive loop: an epoll wait, then each
  // ready socket read until it would block.
  double cpu = 0;
  std::uint64_t bytes = 0;
  std::uint64_t receives = 0;
  std::thread receiver([&] {
    const int ep = ::epoll_create1(EPOLL_CLOEXEC);
    if (ep < 0) return;
    for (auto& l : links) {
      epoll_event e{};
      e.events = EPOLLIN;
      e.data.ptr = &l;
      ::epoll_ctl(ep, EPOLL_CTL_ADD, l.receiver, &e);
    }
    std::vector<std::uint8_t> buffer(102400);
    std::array<epoll_event, 64> events{};
    // Negative until the measured window opens; bytes and receives count only from then on.
    double startCpu = -1;
    std::size_t open = links.size();
    while (open > 0) {
      const auto now = Clock::now();
      if (startCpu < 0 && now >= measureFrom) startCpu = threadCpuSeconds();
      if (now >= measureTo) break;
      // The 100 ms timeout brings the loop back to its deadline check even when no data arrives.
      const int n = ::epoll_wait(ep, events.data(), static_cast<int>(events.size()), 100);
      for (int i = 0; i < n; ++i) {
        Link& l = *static_cast<Link*>(events[static_cast<std::size_t>(i)].data.ptr);
        // At most eight reads a turn, so one busy socket cannot hold up the others; epoll is
        // level-triggered here and reports leftover data again.
        for (int reads = 0; reads < 8; ++reads) {
          const long got = sock::recvSome(l.receiver, buffer.data(), buffer.size());
          // End of stream or an error. The socket must leave the epoll set, or it would be
          // reported ready on every wait.
          if (got <= 0 && got != sock::kWouldBlock) {
            ::epoll_ctl(ep, EPOLL_CTL_DEL, l.receiver, nullptr);
            --open;
            break;
          }
          if (got == sock::kWouldBlock) break;
          if (startCpu >= 0) {
            bytes += static_cast<std::uint64_t>(got);
            ++receives;
          }
          // A short read has most likely emptied the socket, which saves a call that would only
          // report would-block.
          if (got < static_cast<long>(buffer.size())) break;
        }
      }
    }
    if (startCpu >= 0) cpu = threadCpuSeconds() - startCpu;
    ::close(ep);
  });
  receiver.join();
  sending.store(false);
  // Nobody reads any more, so a paced send may be waiting on a full socket; those sends were given
  // this descriptor.
  stop.signal();
  sender.join();
  closeAll();
  result.wallSeconds = std::chrono::duration<double>(duration).count();
  result.cpuSeconds = cpu;
  result.bytes = bytes;
  result.receives = receives;
  return result;
}

}  // namespace bench
