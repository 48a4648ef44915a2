#include "net/thread_tcp_data_client.h"

#include <algorithm>
#include <chrono>

#include "net/tcp_data_client.h"

TThreadTCPDataClient::TThreadTCPDataClient(TTCPDataClient& client)
    : client_(client), slotIndex_(client.SlotIndex) {}

TThreadTCPDataClient::~TThreadTCPDataClient() {
  Stop();
  Join();
}

void TThreadTCPDataClient::Start() {
  thread_ = std::thread([this] { Execute(); });
}

void TThreadTCPDataClient::Stop() {
  stop_ = true;
  if (auto* e = client_.StopEvent()) e->signal();
}

void TThreadTCPDataClient::Join() {
  if (thread_.joinable()) thread_.join();
}

void TThreadTCPDataClient::Execute() {
  markStreamWorkerThread(&client_);
  const std::uint64_t generation = client_.Generation();
  std::uint8_t* const buffer = client_.buffer_.get();
  using Why = TTCPDataClient::EndReason;
  using Clock = std::chrono::steady_clock;
  const auto headerDue =
      Clock::now() + std::chrono::milliseconds(TTCPDataClient::kHeaderDeadlineMs);
  while (!stop_.load()) {
    // A stream that has played (in this open, a reconnect included) stalls after kStallMs
    // without a byte; whatever came before, its header is due kHeaderDeadlineMs after the
    // connection was made, however it trickles in.
    int timeoutMs = client_.hadSession_.load() ? TTCPDataClient::kStallMs : -1;
    const bool headerPending = client_.headerBytes_ < TTCPDataClient::kStreamHeaderSize;
    if (headerPending) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(headerDue - Clock::now()).count();
      if (left <= 0) {
        client_.EndFromWorker(Why::HeaderLate);
        break;
      }
      timeoutMs =
          timeoutMs < 0 ? static_cast<int>(left) : std::min(timeoutMs, static_cast<int>(left));
    }
    const auto w = client_.WaitForData(timeoutMs);
    if (stop_.load() || w == platform::sock::Wait::Stopped) break;
    if (w == platform::sock::Wait::TimedOut && headerPending && Clock::now() >= headerDue) {
      client_.EndFromWorker(Why::HeaderLate);
      break;
    }
    if (w != platform::sock::Wait::Ready) {
      // Nothing for kStallMs from a server that keeps the connection open is as good as gone.
      client_.EndFromWorker(w == platform::sock::Wait::TimedOut ? Why::Stalled : Why::SocketError);
      break;
    }
    const int n = client_.ReceiveBuf(buffer, TTCPDataClient::kBufferSize);
    if (n < 0 || (n == 0 && client_.PeerClosed())) {
      // An error, or the server has closed the stream: the slot is released (or reconnected),
      // not left looking connected with nothing arriving.
      client_.EndFromWorker(n < 0 ? Why::SocketError : Why::PeerClosed);
      break;
    }
    if (n == 0) continue;
    if (!client_.HandleBlock(buffer, n, stop_)) break;
  }
  client_.ReceiverIdle = true;
  const bool ended = !client_.Connected.load();
  // The only feeder of the decoder stream: a stream opened while the connection was ending
  // (the login failing on the open thread) is closed here, not left open.
  if (ended) client_.CloseDecoder();
  done_ = true;
  if (ended) {
    platform::postMessage(client_.owner_, msg::kConnectionEnded, slotIndex_,
                          static_cast<qintptr>(generation));
  }
}
