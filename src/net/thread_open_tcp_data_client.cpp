#include "net/thread_open_tcp_data_client.h"

#include <utility>

#include "net/panel_state.h"
#include "net/tcp_data_client.h"

TThreadOpenTCPDataClient::TThreadOpenTCPDataClient(TTCPDataClient& client,
                                                   const TStreamRequest& request,
                                                   std::string hostName, std::string ipAddress,
                                                   int port)
    : client_(client),
      request_(request),
      hostName_(std::move(hostName)),
      ipAddress_(std::move(ipAddress)),
      port_(port) {}

TThreadOpenTCPDataClient::~TThreadOpenTCPDataClient() {
  Join();
}

void TThreadOpenTCPDataClient::Start() {
  thread_ = std::thread([this] { Execute(); });
}

void TThreadOpenTCPDataClient::Join() {
  if (thread_.joinable()) thread_.join();
}

void TThreadOpenTCPDataClient::Execute() {
  markStreamWorkerThread(&client_);
  const std::uint64_t generation = client_.Generation();
  bool ok = client_.Connect(hostName_, ipAddress_, TTCPDataClient::kBufferSize, port_);
  if (ok) ok = client_.SendLogin(request_, TTCPClient::kDefaultTimeoutMs);
  if (!ok) client_.EndFromWorker(TTCPDataClient::EndReason::NoAnswer);
  done_ = true;
  if (!ok) {
    platform::postMessage(client_.owner_, msg::kConnectionEnded, client_.SlotIndex,
                          static_cast<qintptr>(generation));
  }
}
