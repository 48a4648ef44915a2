#include "net/thread_tcp_data_client.h"

#include <algorithm>
#include <climits>

#include "net/receive_loop.h"
#include "net/tcp_data_client.h"

namespace {

// A socket that fills the buffer every read is read this often in one turn at most, so that
// one fast stream cannot hold the others up.
constexpr int kReadsPerTurn = 8;
// How soon a block the decoder refused is offered again.
constexpr std::int64_t kDecoderRetryMs = 3;

}  // namespace

TThreadTCPDataClient::TThreadTCPDataClient(TTCPDataClient& client)
    : client_(client), slotIndex_(client.SlotIndex), generation_(client.Generation()) {}

TThreadTCPDataClient::~TThreadTCPDataClient() {
  Stop();
  Join();
}

void TThreadTCPDataClient::Start() {
  registered_ = net::ReceiveLoop::shared().Add(*this);
  if (registered_) return;
  client_.EndFromWorker(TTCPDataClient::EndReason::SocketError);
  Finish();
}

void TThreadTCPDataClient::Stop() {
  stop_ = true;
  if (auto* e = client_.StopEvent()) e->signal();
}

void TThreadTCPDataClient::Join() {
  if (!registered_) return;
  net::ReceiveLoop::shared().Remove(*this);
  registered_ = false;
}

void TThreadTCPDataClient::Begin(std::int64_t nowMs) {
  fd_ = client_.Handle();
  headerDueMs_ = nowMs + TTCPDataClient::kHeaderDeadlineMs;
  lastByteMs_ = nowMs;
  if (stop_.load() || net::ReceiveLoop::shared().Watch(*this, true)) return;
  markStreamWorkerThread(&client_);
  client_.EndFromWorker(TTCPDataClient::EndReason::SocketError);
  Finish();
  markStreamWorkerThread(nullptr);
}

void TThreadTCPDataClient::Readable(std::int64_t nowMs) {
  if (stop_.load() || done_.load() || waitingForDecoder_) return;
  using Why = TTCPDataClient::EndReason;
  markStreamWorkerThread(&client_);
  std::uint8_t* const buffer = client_.ReceiveArea();
  for (int reads = 0; reads < kReadsPerTurn && !stop_.load(); ++reads) {
    const int n = client_.ReceiveBuf(buffer, TTCPDataClient::kBufferSize);
    if (n < 0 || (n == 0 && client_.PeerClosed())) {
      // An error, or the server has closed the stream: the slot is released (or reconnected),
      // not left looking connected with nothing arriving.
      client_.EndFromWorker(n < 0 ? Why::SocketError : Why::PeerClosed);
      Finish();
      break;
    }
    if (n == 0) break;
    lastByteMs_ = nowMs;
    if (!client_.HandleBlock(buffer, n, stop_)) {
      Finish();
      break;
    }
    if (client_.DecoderWaiting()) {
      // The block stays in the buffer until the decoder takes it: nothing more is read from
      // this socket meanwhile, as the server's TCP window then tells it.
      waitingForDecoder_ = true;
      retryAtMs_ = nowMs + kDecoderRetryMs;
      net::ReceiveLoop::shared().Watch(*this, false);
      break;
    }
    // A short read has emptied the socket.
    if (n < TTCPDataClient::kBufferSize) break;
  }
  markStreamWorkerThread(nullptr);
}

void TThreadTCPDataClient::Tick(std::int64_t nowMs) {
  if (stop_.load() || done_.load()) return;
  using Why = TTCPDataClient::EndReason;
  markStreamWorkerThread(&client_);
  if (waitingForDecoder_) {
    if (nowMs >= retryAtMs_) {
      if (client_.RetryDecoderInput(stop_)) {
        Resume(nowMs);
      } else {
        retryAtMs_ = nowMs + kDecoderRetryMs;
      }
    }
  } else if (client_.headerBytes_ < TTCPDataClient::kStreamHeaderSize && nowMs >= headerDueMs_) {
    // However the header trickles in, it is due kHeaderDeadlineMs after the connection was made.
    client_.EndFromWorker(Why::HeaderLate);
    Finish();
  } else if (client_.hadSession_.load() && nowMs - lastByteMs_ >= TTCPDataClient::kStallMs) {
    // A stream that has played (in this open, a reconnect included): nothing for kStallMs from
    // a server that keeps the connection open is as good as gone.
    client_.EndFromWorker(Why::Stalled);
    Finish();
  }
  markStreamWorkerThread(nullptr);
}

std::int64_t TThreadTCPDataClient::Deadline() const {
  if (stop_.load() || done_.load()) return INT64_MAX;
  if (waitingForDecoder_) return retryAtMs_;
  std::int64_t due = INT64_MAX;
  if (client_.headerBytes_ < TTCPDataClient::kStreamHeaderSize) due = headerDueMs_;
  if (client_.hadSession_.load()) due = std::min(due, lastByteMs_ + TTCPDataClient::kStallMs);
  return due;
}

void TThreadTCPDataClient::Resume(std::int64_t nowMs) {
  waitingForDecoder_ = false;
  // The stall timer counts from now: the socket was not read while the decoder was waited for.
  lastByteMs_ = nowMs;
  if (net::ReceiveLoop::shared().Watch(*this, true)) return;
  client_.EndFromWorker(TTCPDataClient::EndReason::SocketError);
  Finish();
}

void TThreadTCPDataClient::Leave() {
  if (done_.load()) return;
  markStreamWorkerThread(&client_);
  Finish();
  markStreamWorkerThread(nullptr);
}

void TThreadTCPDataClient::Finish() {
  if (watched_) net::ReceiveLoop::shared().Watch(*this, false);
  waitingForDecoder_ = false;
  client_.DropDecoderWait();
  client_.ReceiverIdle = true;
  const bool ended = !client_.Connected.load();
  // The only feeder of the decoder stream: a stream opened while the connection was ending
  // (the login failing on the open thread) is closed here, not left open.
  if (ended) client_.CloseDecoder();
  done_ = true;
  if (ended) {
    platform::postMessage(client_.owner_, msg::kConnectionEnded, slotIndex_,
                          static_cast<qintptr>(generation_));
  }
}
