#include "net/thread_udp_active_client_read.h"

#include <memory>
#include <string_view>

#include "net/address_request.h"
#include "net/auto_get_remoter_host.h"
#include "platform/socket/posix_socket.h"

namespace sock = platform::sock;

TThreadUDPActiveClientRead::~TThreadUDPActiveClientRead() {
  Join();
}

void TThreadUDPActiveClientRead::Start() {
  if (!thread_.joinable()) thread_ = std::thread([this] { Execute(); });
}

void TThreadUDPActiveClientRead::Join() {
  if (thread_.joinable()) thread_.join();
}

void TThreadUDPActiveClientRead::Execute() {
  TAutoGetRemoterHost& o = owner_;
  auto buffer = std::make_unique<char[]>(TAutoGetRemoterHost::kReceiveBufferSize);
  while (!o.Stopping()) {
    const sock::Wait w = sock::waitReadable(o.socket_.get(), o.stopEvent_.fd(), -1);
    if (w == sock::Wait::Stopped || o.Stopping()) return;
    if (w != sock::Wait::Ready) {
      // A socket that cannot be waited on: try again shortly rather than spin.
      o.Pause(50);
      continue;
    }
    std::uint32_t from = 0;
    std::uint16_t fromPort = 0;
    const long n = sock::recvFrom(o.socket_.get(), buffer.get(),
                                  TAutoGetRemoterHost::kReceiveBufferSize, from, fromPort);
    if (n < 0) {
      if (n != sock::kWouldBlock) o.Pause(50);
      continue;
    }
    if (n == 0) continue;
    // Only the name server we asked may change an address.
    const std::uint32_t expected = o.nameServerAddress_.load();
    if (expected == 0 || from != expected || fromPort != o.options_.NameServerPort) continue;
    if (auto reply =
            parseAddressReply(std::string_view(buffer.get(), static_cast<std::size_t>(n)))) {
      o.QueueReply(std::move(*reply));
    }
  }
}
