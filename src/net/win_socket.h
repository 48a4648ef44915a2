#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/socket/posix_socket.h"

// TWinSocket: owns one socket descriptor and the stop event of a live stream connection. The
// network event is the socket's own readiness, waited for with poll()
// together with the stop event (an eventfd), so a waiting receive thread wakes as soon as data
// arrives, the peer closes, or the connection is being closed from this side.
class TWinSocket {
 public:
  // Creates the stop event; without it no socket can ever be created (EventsCreated false).
  TWinSocket();
  virtual ~TWinSocket();
  TWinSocket(const TWinSocket&) = delete;
  TWinSocket& operator=(const TWinSocket&) = delete;

  // The first IPv4 address of a name lookup, host byte order; 0 when the name does not
  // resolve.
  static std::uint32_t ResolveHost(const std::string& hostName);

  bool EventsCreated() const { return stopEvent_ != nullptr; }
  int Handle() const { return socket_.load(); }
  // The stop event; signalled by Close and by whoever ends a receive thread.
  platform::sock::EventFd* StopEvent() const { return stopEvent_.get(); }

 protected:
  // -1 for none. Written by the thread that creates or closes the socket; read by the threads
  // that use it while it is open.
  std::atomic<int> socket_{-1};
  std::unique_ptr<platform::sock::EventFd> stopEvent_;
  std::atomic<bool> socketCreated_{false};
};
