#include "net/thread_request_remoter_host.h"

#include "net/address_request.h"
#include "net/auto_get_remoter_host.h"
#include "platform/socket/posix_socket.h"
#include "settings/arithmetic.h"

namespace sock = platform::sock;

TThreadRequestRemoterHost::~TThreadRequestRemoterHost() {
  Join();
}

void TThreadRequestRemoterHost::Start() {
  if (!thread_.joinable()) thread_ = std::thread([this] { Execute(); });
}

void TThreadRequestRemoterHost::Join() {
  if (thread_.joinable()) thread_.join();
}

void TThreadRequestRemoterHost::Execute() {
  TAutoGetRemoterHost& o = owner_;
  while (o.Pause(o.options_.FirstPauseMs)) {
    const TAutoGetRemoterHost::Round round = o.TakeRound();
    if (round.SubControl) {
      const std::uint32_t to = settings::TArithmetic::IsIPAddress(round.NameServerAddress)
                                   ? sock::parseIpv4(round.NameServerAddress)
                                   : sock::resolveIpv4(round.NameServerAddress, o.stopEvent_.fd(),
                                                       o.options_.LookupLimitMs, o.options_.Lookup);
      if (to != 0) o.nameServerAddress_ = to;
      for (const auto& server : round.Servers) {
        if (!o.Pause(o.options_.ServerPauseMs)) return;
        if (to == 0) continue;
        const std::string request =
            buildAddressRequest(server.Name, round.UserName, round.Password, server.Address);
        if (sock::sendTo(o.socket_.get(), request.data(), request.size(), to,
                         o.options_.NameServerPort) > 0) {
          o.requestsSent_.fetch_add(1);
        }
      }
    }
    if (!o.Pause(o.options_.RoundPauseMs)) return;
  }
}
