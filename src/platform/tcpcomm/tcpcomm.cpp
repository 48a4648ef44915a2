#include "platform/tcpcomm/tcpcomm.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/socket/posix_socket.h"
#include "platform/unique_fd.h"

namespace {

namespace sock = platform::sock;

namespace tc = platform::tcpcomm;
using platform::UniqueFd;
using tc::RecvFailure;

constexpr int kConnectTimeoutMs = tc::kConnectTimeoutSeconds * 1000;
constexpr int kHeaderSize = 4;
// Room for a few replies of 8 KB; a larger message is read straight into the caller's buffer.
constexpr std::size_t kInboxSize = 64 * 1024;

void setError(char* error, const std::string& text) {
  if (error == nullptr) return;
  const std::size_t n = std::min<std::size_t>(text.size(), kTcpErrorSize - 1);
  std::memcpy(error, text.data(), n);
  error[n] = '\0';
}

// Why a read gave up, with the words for the error text.
struct Why {
  RecvFailure failure = RecvFailure::None;
  const char* text = "";
  void set(RecvFailure f, const char* t) {
    failure = f;
    text = t;
  }
};

// One connection. The descriptor is closed only when the last call using it has returned, so a
// close from another thread can never hand its number to a new socket under a blocked receive.
struct Connection {
  explicit Connection(UniqueFd socket) : fd(std::move(socket)) {}
  const UniqueFd fd;
  sock::EventFd stop;
  // A torn or oversized message leaves the stream out of step: nothing more is read from it.
  std::atomic<bool> broken{false};
  std::mutex sendLock;
  std::mutex recvLock;
  // guarded by sendLock: the frame being sent, kept for the next one
  std::vector<std::uint8_t> outbox;
  // guarded by recvLock: bytes read beyond the message returned, the start of the next. A reply
  // that has arrived whole is taken with its length in one read.
  std::vector<std::uint8_t> inbox = std::vector<std::uint8_t>(kInboxSize);
  std::size_t inAt = 0;
  std::size_t inEnd = 0;
};

std::mutex gTableLock;
// guarded by gTableLock
std::map<int, std::shared_ptr<Connection>> gConnections;
int gNextHandle = 1;

std::shared_ptr<Connection> find(int handle) {
  std::lock_guard lock(gTableLock);
  const auto it = gConnections.find(handle);
  return it != gConnections.end() ? it->second : nullptr;
}

// Reads what has arrived, at most `count` bytes, waiting for it when nothing has: the count,
// 0 when the peer has closed, -1 on failure with the reason in `why`. A reply that has already
// arrived is read at once; the wait is only for one still on its way.
long readSome(Connection& c, std::uint8_t* out, std::size_t count, int waitMs, Why& why) {
  for (;;) {
    if (c.stop.signalled()) {
      why.set(RecvFailure::Stopped, "connection closed");
      return -1;
    }
    const long n = sock::recvSome(c.fd.get(), out, count);
    if (n >= 0) return n;
    if (n != sock::kWouldBlock) {
      // A server that closes while requests of ours are unread resets the connection.
      if (errno == ECONNRESET) {
        why.set(RecvFailure::Reset, "the server reset the connection");
      } else {
        why.set(RecvFailure::Broken, "receive failed");
      }
      return -1;
    }
    const sock::Wait w = sock::waitReadable(c.fd.get(), c.stop.fd(), waitMs);
    if (w == sock::Wait::Stopped) {
      why.set(RecvFailure::Stopped, "connection closed");
      return -1;
    }
    if (w == sock::Wait::TimedOut) {
      why.set(RecvFailure::TimedOut, "no answer in time");
      return -1;
    }
    if (w != sock::Wait::Ready) {
      why.set(RecvFailure::Broken, "receive failed");
      return -1;
    }
  }
}

// Reads exactly `count` bytes, none beyond them.
bool readExact(Connection& c, std::uint8_t* out, std::size_t count, int waitMs, Why& why) {
  for (std::size_t got = 0; got < count;) {
    const long n = readSome(c, out + got, count - got, waitMs, why);
    if (n == 0) why.set(RecvFailure::Broken, "the server closed inside a message");
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

enum class Head { Done, Closed, Failed };

// Fills the inbox until it holds a message's length; Closed when the peer closed before the
// first byte of it.
Head readHead(Connection& c, int waitMs, Why& why) {
  while (c.inEnd - c.inAt < kHeaderSize) {
    if (c.inAt > 0) {
      std::memmove(c.inbox.data(), c.inbox.data() + c.inAt, c.inEnd - c.inAt);
      c.inEnd -= c.inAt;
      c.inAt = 0;
    }
    const long n = readSome(c, c.inbox.data() + c.inEnd, c.inbox.size() - c.inEnd, waitMs, why);
    if (n < 0) return Head::Failed;
    if (n == 0) {
      if (c.inEnd == 0) return Head::Closed;
      why.set(RecvFailure::Broken, "the server closed inside a message");
      return Head::Failed;
    }
    c.inEnd += static_cast<std::size_t>(n);
  }
  return Head::Done;
}

// `copies` frames of the same message in one write; `*sent` gets the bytes that went.
int sendFrames(int handle, const std::uint8_t* buffer, int length, int copies, std::size_t* sent,
               char* error) {
  *sent = 0;
  const auto c = find(handle);
  if (!c || length < 0 || copies < 1 || (buffer == nullptr && length > 0) ||
      static_cast<std::uint32_t>(length) > kTcpMaxMessage) {
    setError(error, c ? "bad message" : "not connected");
    return -1;
  }
  const auto size = static_cast<std::uint32_t>(length);
  const std::uint8_t head[kHeaderSize] = {
      static_cast<std::uint8_t>(size), static_cast<std::uint8_t>(size >> 8),
      static_cast<std::uint8_t>(size >> 16), static_cast<std::uint8_t>(size >> 24)};
  std::lock_guard lock(c->sendLock);
  // Sent as one piece where it fits, so a small request costs one segment.
  std::vector<std::uint8_t>& frame = c->outbox;
  frame.clear();
  for (int i = 0; i < copies; ++i) {
    frame.insert(frame.end(), head, head + kHeaderSize);
    frame.insert(frame.end(), buffer, buffer + size);
  }
  const int waitMs = tc::kReplyTimeoutSeconds * 1000;
  while (*sent < frame.size()) {
    const long n = sock::sendSome(c->fd.get(), frame.data() + *sent, frame.size() - *sent);
    if (n < 0) break;
    if (n == 0) {
      if (sock::waitWritable(c->fd.get(), c->stop.fd(), waitMs) != sock::Wait::Ready) break;
      continue;
    }
    *sent += static_cast<std::size_t>(n);
  }
  if (*sent < frame.size()) {
    setError(error, "send failed");
    return -1;
  }
  return 0;
}

int receiveMessage(int handle, int waitMs, std::uint8_t* buffer, int* length, Why& why) {
  const auto c = find(handle);
  if (!c || length == nullptr || *length < 0 || (buffer == nullptr && *length > 0)) {
    if (length != nullptr) *length = 0;
    why.set(RecvFailure::Broken, c ? "bad buffer" : "not connected");
    return -1;
  }
  const int room = *length;
  *length = 0;
  std::lock_guard lock(c->recvLock);
  if (c->broken.load()) {
    why.set(RecvFailure::Broken, "connection out of step");
    return -1;
  }
  const Head h = readHead(*c, waitMs, why);
  if (h == Head::Closed) return 0;
  if (h == Head::Failed) {
    c->broken.store(true);
    return -1;
  }
  const std::uint8_t* head = c->inbox.data() + c->inAt;
  const std::uint32_t size =
      static_cast<std::uint32_t>(head[0]) | static_cast<std::uint32_t>(head[1]) << 8 |
      static_cast<std::uint32_t>(head[2]) << 16 | static_cast<std::uint32_t>(head[3]) << 24;
  if (size > static_cast<std::uint32_t>(room) || size > kTcpMaxMessage) {
    c->broken.store(true);
    why.set(RecvFailure::Broken, "message larger than the buffer");
    return -1;
  }
  c->inAt += kHeaderSize;
  const std::size_t buffered = std::min<std::size_t>(size, c->inEnd - c->inAt);
  if (buffered > 0) std::memcpy(buffer, c->inbox.data() + c->inAt, buffered);
  c->inAt += buffered;
  if (c->inAt == c->inEnd) c->inAt = c->inEnd = 0;
  // The rest of a message longer than what came with its length: nothing past it is read.
  if (buffered < size && !readExact(*c, buffer + buffered, size - buffered, waitMs, why)) {
    c->broken.store(true);
    return -1;
  }
  *length = static_cast<int>(size);
  return 0;
}

}  // namespace

namespace platform::tcpcomm {

int connectServer(const char* address, std::uint16_t port, char* error, int stopFd) {
  const std::string host = address != nullptr ? address : "";
  std::uint32_t ip = sock::parseIpv4(host);
  if (ip == 0 && !host.empty()) ip = sock::resolveIpv4(host, stopFd, kConnectTimeoutMs);
  if (ip == 0) {
    setError(error, "unknown server address");
    return -1;
  }
  UniqueFd fd(sock::openTcp());
  if (!fd) {
    setError(error, "no socket");
    return -1;
  }
  if (sock::connectIpv4(fd.get(), ip, port, kConnectTimeoutMs, stopFd) != sock::Wait::Ready) {
    setError(error, "cannot connect to the server");
    return -1;
  }
  // One small request, then a reply: nothing is gained by holding the request back.
  sock::setNoDelay(fd.get());
  auto c = std::make_shared<Connection>(std::move(fd));
  if (!c->stop.valid()) {
    setError(error, "no event");
    return -1;
  }
  std::lock_guard lock(gTableLock);
  // Handles stay positive and are not reused while the process lives (wrapping after 2^31).
  if (gNextHandle <= 0) gNextHandle = 1;
  const int handle = gNextHandle++;
  gConnections.emplace(handle, std::move(c));
  return handle;
}

int sendCopies(int handle, const std::uint8_t* buffer, int length, int copies,
               std::size_t* bytesSent, char* error) {
  std::size_t sent = 0;
  const int rc = sendFrames(handle, buffer, length, copies, &sent, error);
  if (bytesSent != nullptr) {
    // The messages' own bytes, as TCPCommSendData counts them: frame heads do not count.
    const std::size_t frame = kHeaderSize + static_cast<std::size_t>(std::max(length, 0));
    const std::size_t whole = sent / frame;
    const std::size_t part = sent % frame;
    *bytesSent = whole * (frame - kHeaderSize) + (part > kHeaderSize ? part - kHeaderSize : 0);
  }
  return rc;
}

int receive(int handle, int waitMs, std::uint8_t* buffer, int* length, RecvFailure* failure,
            char* error) {
  Why why;
  const int rc = receiveMessage(handle, waitMs, buffer, length, why);
  if (rc != 0) setError(error, why.text);
  if (failure != nullptr) *failure = rc == 0 ? RecvFailure::None : why.failure;
  return rc;
}

int openConnections() {
  std::lock_guard lock(gTableLock);
  return static_cast<int>(gConnections.size());
}

}  // namespace platform::tcpcomm

int TCPConnectServer(const char* address, std::uint16_t port, char* error) {
  return platform::tcpcomm::connectServer(address, port, error, -1);
}

int TCPCommSendData(int handle, int /*timeout*/, const std::uint8_t* buffer, int* length,
                    char* error) {
  if (length == nullptr) {
    setError(error, "bad message");
    return -1;
  }
  std::size_t sent = 0;
  const int rc = sendFrames(handle, buffer, *length, 1, &sent, error);
  *length = static_cast<int>(sent > kHeaderSize ? sent - kHeaderSize : 0);
  return rc;
}

int TCPCommRecvData(int handle, int /*timeout*/, std::uint8_t* buffer, int* length, char* error) {
  return platform::tcpcomm::receive(handle, platform::tcpcomm::kReplyTimeoutSeconds * 1000, buffer,
                                    length, nullptr, error);
}

int TCPCloseSocket(int handle, char* error) {
  std::shared_ptr<Connection> c;
  {
    std::lock_guard lock(gTableLock);
    const auto it = gConnections.find(handle);
    if (it != gConnections.end()) {
      c = std::move(it->second);
      gConnections.erase(it);
    }
  }
  if (!c) {
    setError(error, "not connected");
    return -1;
  }
  c->stop.signal();
  sock::shutdownBoth(c->fd.get());
  return 0;
}
