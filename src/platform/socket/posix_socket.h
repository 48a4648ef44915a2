#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/unique_fd.h"

// The thin layer over POSIX sockets that the live stream connections, the client check and the
// address refresh build on. Descriptors cross it as plain ints (-1 for none; their owners hold
// them in a UniqueFd), every socket is opened non-blocking and close-on-exec, and no call raises
// a signal or an exception: failures are results. IPv4 addresses and ports cross this interface
// in host byte order.
namespace platform::sock {

// An eventfd used as a manual-reset event: once signalled it stays signalled, waking every
// wait that includes it, until reset.
class EventFd {
 public:
  EventFd();
  EventFd(const EventFd&) = delete;
  EventFd& operator=(const EventFd&) = delete;

  bool valid() const { return fd_.valid(); }
  int fd() const { return fd_.get(); }
  void signal();
  void reset();
  bool signalled() const;

 private:
  UniqueFd fd_;
};

// How a wait ended.
enum class Wait { Ready, Stopped, TimedOut, Failed };

// Result of recvSome beyond a byte count.
inline constexpr long kWouldBlock = -2;

// New descriptors are the caller's; an owner keeps them in a UniqueFd.
int openTcp();
int openUdp();
// For a holder of a plain descriptor (-1 is ignored).
void closeFd(int fd);
// Ends both directions at once, so a thread polling the descriptor wakes up.
void shutdownBoth(int fd);
// A second, close-on-exec descriptor of the same socket, so a worker can keep sending on it
// whatever the first descriptor's owner does with its own; -1 on failure.
int duplicate(int fd);

// The first IPv4 address of a name lookup, or 0 when the name does not resolve.
std::uint32_t resolveIpv4(const std::string& host);
// The same, but giving up after timeoutMs or as soon as the stop event (stopFd) is signalled,
// so that a slow name server never holds up whoever waits for the caller. The lookup itself
// finishes on a helper thread of its own, which touches nothing but its own shared result:
// getaddrinfo cannot be interrupted, so this thread is the program's one detached thread and
// may outlive shut-down by the resolver's own timeout. At most kMaxNameLookups run at once; a
// lookup asked beyond that fails at once (0) rather than adding threads behind a dead server.
inline constexpr int kMaxNameLookups = 8;
std::uint32_t resolveIpv4(const std::string& host, int stopFd, int timeoutMs);
// The same with another lookup in place of the system's (null: the system's).
using NameLookup = std::function<std::uint32_t(const std::string& host)>;
std::uint32_t resolveIpv4(const std::string& host, int stopFd, int timeoutMs, NameLookup find);
// A dotted IPv4 address, or 0 when the text is not one.
std::uint32_t parseIpv4(const std::string& dotted);
std::string formatIpv4(std::uint32_t address);

// Connects a non-blocking TCP socket, waiting at most timeoutMs. A signalled stop event (stopFd,
// -1 for none) ends the wait at once with Stopped.
Wait connectIpv4(int fd, std::uint32_t address, std::uint16_t port, int timeoutMs, int stopFd);

// Waits until fd is readable (data, a peer close or an error are all "readable") or writable.
// timeoutMs < 0 waits without limit.
Wait waitReadable(int fd, int stopFd, int timeoutMs);
Wait waitWritable(int fd, int stopFd, int timeoutMs);

// One send: the bytes sent, 0 when it would block, -1 on any other error. A peer that has gone
// never raises SIGPIPE.
long sendSome(int fd, const void* data, std::size_t length);
// Sends every byte, waiting for room at most timeoutMs in all.
bool sendAll(int fd, const void* data, std::size_t length, int timeoutMs, int stopFd);
// One receive: the bytes read, 0 when the peer has closed, kWouldBlock, or -1 on an error.
long recvSome(int fd, void* buffer, std::size_t capacity);
// Bytes waiting to be read, or -1.
int bytesAvailable(int fd);
bool setReceiveBuffer(int fd, int bytes);
bool setSendBuffer(int fd, int bytes);
// Sends small writes at once instead of gathering them (request/reply conversations).
bool setNoDelay(int fd);

// Listening and datagram helpers (the UDP clients, and the peers of tests and benchmarks).
// listenTcp binds address:port (port 0 for a free one) and returns the descriptor or -1.
int listenTcp(std::uint32_t address, std::uint16_t port, int backlog);
// Takes a listening socket off the air while it keeps its address and port: connections to it
// are refused as a closed port's are, those waiting to be accepted are reset, and no other
// socket can bind the port meanwhile (a neighbour could take a port that was given back).
// resumeListening listens again on the same port. Both false on failure.
bool pauseListening(int listenFd);
bool resumeListening(int listenFd, int backlog);
// A connection waiting on a listening socket, made non-blocking; -1 when none within timeoutMs.
int acceptOne(int listenFd, int timeoutMs, int stopFd);
// The local port a socket is bound to, 0 when unknown.
std::uint16_t localPort(int fd);
// The far end of a connected IPv4 socket; false when unknown.
bool peerIpv4(int fd, std::uint32_t& address, std::uint16_t& port);
bool bindIpv4(int fd, std::uint32_t address, std::uint16_t port);
// One datagram: the bytes sent or -1.
long sendTo(int fd, const void* data, std::size_t length, std::uint32_t address,
            std::uint16_t port);
// One datagram, cut to capacity: its length (0 for an empty datagram), kWouldBlock or -1. The
// sender's address and port go to fromAddress and fromPort.
long recvFrom(int fd, void* buffer, std::size_t capacity, std::uint32_t& fromAddress,
              std::uint16_t& fromPort);

}  // namespace platform::sock
