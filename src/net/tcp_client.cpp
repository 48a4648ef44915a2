/*
 * Wraps one non-blocking TCP socket, held as an atomic descriptor, with waits that a shared stop
 * event can interrupt. CreateSocket comes first, then ConnectPeer, then the send and receive
 * calls, which load the descriptor afresh each time. Close signals the stop event and leaves it
 * signalled, so ResetStop must run before the object is used for another connection.
 */
#include "net/tcp_client.h"

#include <chrono>

#include "settings/arithmetic.h"

namespace sock = platform::sock;

TTCPClient::~TTCPClient() {
  if (socketCreated_.load()) Close();
}

bool TTCPClient::CreateSocket() {
  if (socketCreated_.load()) return true;
  if (!EventsCreated()) return false;
  const int fd = sock::openTcp();
  if (fd < 0) return false;
  peerClosed_ = false;
  socket_ = fd;
  socketCreated_ = true;
  return true;
}

void TTCPClient::Close() {
  // Signalled before the descriptor is taken out, so a thread waiting on the socket is woken
  // before it closes.
  if (stopEvent_) stopEvent_->signal();
  // Whoever takes the descriptor out closes it, so of two racing calls only one does.
  const platform::UniqueFd fd(socket_.exchange(-1));
  sock::shutdownBoth(fd.get());
  socketCreated_ = false;
}

void TTCPClient::ResetStop() {
  if (stopEvent_) stopEvent_->reset();
}

bool TTCPClient::ConnectPeer(const std::string& hostName, const std::string& ipAddress, int port,
                             int timeoutMs) {
  HostName = hostName;
  IPAddress = ipAddress;
  Port = port;
  // Cleared first, so a failed lookup leaves address 0 instead of the previous peer's.
  Peer = PeerAddress{};
  Peer.Port = static_cast<std::uint16_t>(port);
  if (port <= 0 || port > 65535) return false;
  using Clock = std::chrono::steady_clock;
  const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  const int stop = stopEvent_ ? stopEvent_->fd() : -1;
  if (!hostName.empty()) {
    // The name lookup counts against the same time limit as the connect.
    Peer.Address = sock::resolveIpv4(hostName, stop, timeoutMs);
  } else if (settings::TArithmetic::IsIPAddress(ipAddress)) {
    Peer.Address = sock::parseIpv4(ipAddress);
  }
  if (Peer.Address == 0) return false;
  // With a limit of 5000 ms, a lookup that took 1200 ms leaves 3800 ms for the connect.
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
  if (left.count() <= 0) return false;
  return sock::connectIpv4(socket_.load(), Peer.Address, Peer.Port, static_cast<int>(left.count()),
                           stop) == sock::Wait::Ready;
}

int TTCPClient::SendBuf(const void* buffer, int length) {
  if (length < 0) return -1;
  const long n = sock::sendSome(socket_.load(), buffer, static_cast<std::size_t>(length));
  // For a non-empty buffer, 0 bytes sent becomes -1; only an empty send may return 0.
  return n > 0 || length == 0 ? static_cast<int>(n) : -1;
}

int TTCPClient::SendText(std::string_view text) {
  return static_cast<int>(sock::sendSome(socket_.load(), text.data(), text.size()));
}

bool TTCPClient::SendAll(const void* buffer, int length, int timeoutMs) {
  if (length < 0) return false;
  return sock::sendAll(socket_.load(), buffer, static_cast<std::size_t>(length), timeoutMs,
                       stopEvent_ ? stopEvent_->fd() : -1);
}

int TTCPClient::Available() const {
  return sock::bytesAvailable(socket_.load());
}

int TTCPClient::ReceiveBuf(void* buffer, int size) {
  if (size <= 0) return 0;
  const long n = sock::recvSome(socket_.load(), buffer, static_cast<std::size_t>(size));
  if (n == sock::kWouldBlock) return 0;
  // A size of zero or less has returned above, so 0 here means the peer closed. The flag stays set
  // until CreateSocket opens a new socket.
  if (n == 0) peerClosed_ = true;
  return static_cast<int>(n);
}

bool TTCPClient::SetReceiveBuffer(int size) {
  return sock::setReceiveBuffer(socket_.load(), size);
}

sock::Wait TTCPClient::WaitForData(int timeoutMs) const {
  return sock::waitReadable(socket_.load(), stopEvent_ ? stopEvent_->fd() : -1, timeoutMs);
}
