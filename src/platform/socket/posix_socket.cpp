/*
 * Turns the POSIX socket calls into plain results. Timed waits run through waitFor, which polls
 * the caller's descriptor together with an optional stop event, so connecting, accepting, sending
 * a whole buffer and waiting for a name lookup can be ended early from another thread. The calls
 * that move bytes do not wait themselves; a caller told that a call would block goes to
 * waitReadable or waitWritable and tries again. The only state kept between calls is the count of
 * running name lookups.
 */
#include "platform/socket/posix_socket.h"

#include <atomic>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace platform::sock {
namespace {

using Clock = std::chrono::steady_clock;

// Both values arrive in host byte order and are turned into network order here: port 554 (0x022A)
// is stored as the bytes 02 2A.
sockaddr_in ipv4(std::uint32_t address, std::uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(address);
  return a;
}

// Whole milliseconds, rounded down and never negative, since poll() takes a negative timeout as
// "wait without limit". With 0.9 ms left this gives 0, and the poll only looks.
int remainingMs(Clock::time_point end) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// poll() on fd for `events` and on the stop event; EINTR restarts with the time that is left.
Wait waitFor(int fd, short events, int stopFd, int timeoutMs) {
  if (fd < 0) return Wait::Failed;
  // The deadline is fixed once, so repeated interruptions cannot stretch the wait. For a negative
  // timeout it is not used.
  const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  for (;;) {
    pollfd p[2] = {{fd, events, 0}, {stopFd, POLLIN, 0}};
    const nfds_t n = stopFd >= 0 ? 2 : 1;
    const int r = ::poll(p, n, timeoutMs < 0 ? -1 : remainingMs(end));
    if (r < 0) {
      if (errno == EINTR) continue;
      return Wait::Failed;
    }
    if (r == 0) return Wait::TimedOut;
    // A stop wins over data: a closing connection must not be fed any further.
    if (n == 2 && (p[1].revents & POLLIN) != 0) return Wait::Stopped;
    if (p[0].revents & POLLNVAL) return Wait::Failed;
    // POLLERR and POLLHUP count as ready too, although they were not asked for: the caller's next
    // receive or SO_ERROR query then reports what happened.
    if (p[0].revents != 0) return Wait::Ready;
  }
}

// The flags are set as the socket is created, which leaves no moment in which another thread's
// fork and exec could inherit it.
int openSocket(int type) {
  return ::socket(AF_INET, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
}

}  // namespace

EventFd::EventFd() : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

void EventFd::signal() {
  if (!fd_) return;
  const std::uint64_t one = 1;
  // The counter only grows, so a failure (it would overflow) still leaves it signalled.
  [[maybe_unused]] const ssize_t r = ::write(fd_.get(), &one, sizeof one);
}

// One read takes the whole counter back to zero, so three signals need only one reset. When
// nothing was signalled the non-blocking read just fails and changes nothing.
void EventFd::reset() {
  if (!fd_) return;
  std::uint64_t value = 0;
  [[maybe_unused]] const ssize_t r = ::read(fd_.get(), &value, sizeof value);
}

// Polling with a zero timeout looks at the event without consuming it.
bool EventFd::signalled() const {
  if (!fd_) return false;
  pollfd p{fd_.get(), POLLIN, 0};
  return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN) != 0;
}

int openTcp() {
  return openSocket(SOCK_STREAM);
}

int openUdp() {
  return openSocket(SOCK_DGRAM);
}

// Both descriptors refer to one open socket: shutdownBoth on either ends the connection for both,
// while closing one leaves the other usable.
int duplicate(int fd) {
  if (fd < 0) return -1;
  return ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
}

void closeFd(int fd) {
  UniqueFd(fd).reset();
}

// The descriptor itself stays open, so its number cannot be given to another file while a thread
// is still polling it.
void shutdownBoth(int fd) {
  if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
}

// Blocks for as long as the system's resolver takes. The overloads with a stop event run this on a
// helper thread.
std::uint32_t resolveIpv4(const std::string& host) {
  if (host.empty()) return 0;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) return 0;
  std::uint32_t address = 0;
  for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
    if (a->ai_family == AF_INET && a->ai_addrlen >= sizeof(sockaddr_in)) {
      address = ntohl(reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr.s_addr);
      break;
    }
  }
  ::freeaddrinfo(found);
  return address;
}

std::uint32_t resolveIpv4(const std::string& host, int stopFd, int timeoutMs) {
  return resolveIpv4(host, stopFd, timeoutMs, nullptr);
}

std::uint32_t resolveIpv4(const std::string& host, int stopFd, int timeoutMs, NameLookup find) {
  if (host.empty()) return 0;
  if (!find) find = [](const std::string& h) { return resolveIpv4(h); };
  // Owned jointly by the caller and the helper thread, so a lookup that finishes after the caller
  // gave up still writes to live memory.
  struct Lookup {
    EventFd done;
    std::atomic<std::uint32_t> address{0};
  };
  static std::atomic<int> running{0};
  auto lookup = std::make_shared<Lookup>();
  if (!lookup->done.valid()) return 0;
  // Counting first and checking the old value keeps the limit exact when several threads arrive
  // together: with 8 running, the ninth sees 8, takes its count back and fails.
  if (running.fetch_add(1) >= kMaxNameLookups) {
    running.fetch_sub(1);
    return 0;
  }
  try {
    std::thread([lookup, host, find = std::move(find)] {
      // The address must be stored before the signal, because the caller reads it as soon as the
      // event wakes it.
      lookup->address = find(host);
      lookup->done.signal();
      running.fetch_sub(1);
    }).detach();
  } catch (const std::system_error&) {
    running.fetch_sub(1);
    return 0;
  }
  // A timeout, a stop and a failed wait all look like a name that does not resolve.
  if (waitReadable(lookup->done.fd(), stopFd, timeoutMs) != Wait::Ready) return 0;
  return lookup->address.load();
}

// The all-zero address also gives 0, so it cannot be told from text that is not an address.
std::uint32_t parseIpv4(const std::string& dotted) {
  in_addr a{};
  if (::inet_pton(AF_INET, dotted.c_str(), &a) != 1) return 0;
  return ntohl(a.s_addr);
}

std::string formatIpv4(std::uint32_t address) {
  in_addr a{};
  a.s_addr = htonl(address);
  char text[INET_ADDRSTRLEN] = {};
  if (::inet_ntop(AF_INET, &a, text, sizeof text) == nullptr) return {};
  return text;
}

Wait connectIpv4(int fd, std::uint32_t address, std::uint16_t port, int timeoutMs, int stopFd) {
  if (fd < 0) return Wait::Failed;
  const sockaddr_in to = ipv4(address, port);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0) return Wait::Ready;
  // An interrupted connect carries on in the background just like one in progress, so both are
  // waited for instead of calling connect again.
  if (errno != EINPROGRESS && errno != EINTR) return Wait::Failed;
  const Wait w = waitFor(fd, POLLOUT, stopFd, timeoutMs);
  if (w != Wait::Ready) return w;
  // Writable only means that the attempt has ended. SO_ERROR tells how: a refused connection gets
  // this far as Ready and becomes Failed here.
  int error = 0;
  socklen_t len = sizeof error;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0 || error != 0) return Wait::Failed;
  return Wait::Ready;
}

Wait waitReadable(int fd, int stopFd, int timeoutMs) {
  return waitFor(fd, POLLIN, stopFd, timeoutMs);
}

Wait waitWritable(int fd, int stopFd, int timeoutMs) {
  return waitFor(fd, POLLOUT, stopFd, timeoutMs);
}

long sendSome(int fd, const void* data, std::size_t length) {
  if (fd < 0) return -1;
  for (;;) {
    const ssize_t n = ::send(fd, data, length, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n >= 0) return static_cast<long>(n);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    return -1;
  }
}

// One deadline covers all the waits together. After false, part of the data may already have been
// sent, so the stream cannot simply be resumed from the start of the buffer. The stop event is
// looked at only when the socket has no room.
bool sendAll(int fd, const void* data, std::size_t length, int timeoutMs, int stopFd) {
  const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  const auto* p = static_cast<const std::uint8_t*>(data);
  while (length > 0) {
    const long n = sendSome(fd, p, length);
    if (n < 0) return false;
    if (n == 0) {
      if (waitWritable(fd, stopFd, remainingMs(end)) != Wait::Ready) return false;
      continue;
    }
    // A send may take only part: of 1000 bytes with 600 taken, the next round starts at byte 600
    // with 400 left.
    p += n;
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

long recvSome(int fd, void* buffer, std::size_t capacity) {
  if (fd < 0) return -1;
  for (;;) {
    const ssize_t n = ::recv(fd, buffer, capacity, MSG_DONTWAIT);
    if (n >= 0) return static_cast<long>(n);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return kWouldBlock;
    return -1;
  }
}

// A connection closed by its peer with nothing left to read also gives 0, so this cannot detect a
// close.
int bytesAvailable(int fd) {
  int n = 0;
  if (fd < 0 || ::ioctl(fd, FIONREAD, &n) != 0) return -1;
  return n;
}

// Linux adjusts the requested size and caps it at a system limit, so true does not mean that
// exactly this many bytes were granted.
bool setReceiveBuffer(int fd, int bytes) {
  return fd >= 0 && ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes) == 0;
}

bool setSendBuffer(int fd, int bytes) {
  return fd >= 0 && ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes) == 0;
}

bool setNoDelay(int fd) {
  const int on = 1;
  return fd >= 0 && ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) == 0;
}

int listenTcp(std::uint32_t address, std::uint16_t port, int backlog) {
  // Held in a UniqueFd so that each early return closes the socket; release() hands it to the
  // caller only on success.
  UniqueFd fd(openTcp());
  if (!fd) return -1;
  const int on = 1;
  ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  const sockaddr_in at = ipv4(address, port);
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0 ||
      ::listen(fd.get(), backlog) != 0) {
    return -1;
  }
  return fd.release();
}

bool pauseListening(int listenFd) {
  if (listenFd < 0) return false;
  // Without address reuse the bound socket keeps its port from every other bind, even one that
  // asks for reuse; shutting a listener down leaves it bound but no longer listening (Linux).
  const int off = 0;
  // The port is secured first; if that fails, the socket goes on listening.
  return ::setsockopt(listenFd, SOL_SOCKET, SO_REUSEADDR, &off, sizeof off) == 0 &&
         ::shutdown(listenFd, SHUT_RD) == 0;
}

bool resumeListening(int listenFd, int backlog) {
  if (listenFd < 0) return false;
  // Reuse first: listening checks the port again, and the connections this socket accepted
  // before may still wait out their close on it.
  const int on = 1;
  return ::setsockopt(listenFd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0 &&
         ::listen(listenFd, backlog) == 0;
}

int acceptOne(int listenFd, int timeoutMs, int stopFd) {
  if (waitReadable(listenFd, stopFd, timeoutMs) != Wait::Ready) return -1;
  for (;;) {
    // The waiting connection may be gone by now, and then this returns -1 without another wait.
    // The flags are given again because Linux does not pass them on from the listener.
    const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd >= 0 || errno != EINTR) return fd;
  }
}

std::uint16_t localPort(int fd) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  if (fd < 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) return 0;
  return ntohs(a.sin_port);
}

// On false, address and port keep the values they had.
bool peerIpv4(int fd, std::uint32_t& address, std::uint16_t& port) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  if (fd < 0 || ::getpeername(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0 ||
      a.sin_family != AF_INET) {
    return false;
  }
  address = ntohl(a.sin_addr.s_addr);
  port = ntohs(a.sin_port);
  return true;
}

bool bindIpv4(int fd, std::uint32_t address, std::uint16_t port) {
  const sockaddr_in at = ipv4(address, port);
  return fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) == 0;
}

long sendTo(int fd, const void* data, std::size_t length, std::uint32_t address,
            std::uint16_t port) {
  if (fd < 0) return -1;
  const sockaddr_in to = ipv4(address, port);
  for (;;) {
    const ssize_t n = ::sendto(fd, data, length, MSG_NOSIGNAL | MSG_DONTWAIT,
                               reinterpret_cast<const sockaddr*>(&to), sizeof to);
    if (n >= 0) return static_cast<long>(n);
    // Unlike sendSome, a full send buffer is reported as -1 too.
    if (errno != EINTR) return -1;
  }
}

long recvFrom(int fd, void* buffer, std::size_t capacity, std::uint32_t& fromAddress,
              std::uint16_t& fromPort) {
  fromAddress = 0;
  fromPort = 0;
  if (fd < 0) return -1;
  for (;;) {
    // Both are set afresh for each try, as recvfrom overwrites the length with the sender's
    // address size.
    sockaddr_in from{};
    socklen_t len = sizeof from;
    const ssize_t n =
        ::recvfrom(fd, buffer, capacity, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &len);
    if (n >= 0) {
      if (len >= sizeof from && from.sin_family == AF_INET) {
        fromAddress = ntohl(from.sin_addr.s_addr);
        fromPort = ntohs(from.sin_port);
      }
      return static_cast<long>(n);
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return kWouldBlock;
    return -1;
  }
}

}  // namespace platform::sock
