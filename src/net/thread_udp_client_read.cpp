#include "net/thread_udp_client_read.h"

#include "platform/diagnostics.h"

namespace sock = platform::sock;

TThreadUDPClientRead::TThreadUDPClientRead(int fd, int bufferSize, Handler handler)
    : fd_(fd), bufferSize_(bufferSize > 0 ? bufferSize : 1), handler_(std::move(handler)) {}

TThreadUDPClientRead::~TThreadUDPClientRead() {
  Stop();
}

void TThreadUDPClientRead::Start() {
  if (!thread_.joinable() && fd_ >= 0 && handler_) thread_ = std::thread([this] { Execute(); });
}

void TThreadUDPClientRead::Stop() {
  stopEvent_.signal();
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void TThreadUDPClientRead::Pause(int ms) {
  // The stop event ends the pause early.
  sock::waitReadable(stopEvent_.fd(), -1, ms);
}

void TThreadUDPClientRead::Execute() {
  auto buffer = std::make_unique<char[]>(static_cast<std::size_t>(bufferSize_));
  while (!stopEvent_.signalled()) {
    const sock::Wait w = sock::waitReadable(fd_, stopEvent_.fd(), -1);
    if (w == sock::Wait::Stopped || stopEvent_.signalled()) return;
    if (w != sock::Wait::Ready) {
      Pause(50);
      continue;
    }
    // Drain what is queued before waiting again: one wake-up per burst, not per datagram.
    for (;;) {
      std::uint32_t from = 0;
      std::uint16_t fromPort = 0;
      const long n =
          sock::recvFrom(fd_, buffer.get(), static_cast<std::size_t>(bufferSize_), from, fromPort);
      if (n == sock::kWouldBlock) break;
      if (n < 0) {
        Pause(50);
        break;
      }
      if (stopEvent_.signalled()) return;
      try {
        handler_(buffer.get(), n, from, fromPort);
      } catch (...) {
        // A reply that cannot be routed is dropped; the reader goes on.
        platform::warnCaughtOnce("the UDP reply reader");
      }
    }
  }
}
