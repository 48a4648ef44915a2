#pragma once

// What the benchmarks of the live stream connection share: loopback listeners that stand in for
// servers, the login they read, a directory with one such server per slot, and the figures'
// arithmetic.
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/socket/posix_socket.h"
#include "settings/net_client_set.h"

namespace benchloop {

inline std::uint32_t loopback() {
  return platform::sock::parseIpv4("127.0.0.1");
}

inline double cpuSeconds(clockid_t which) {
  timespec t{};
  clock_gettime(which, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// "q1-q3" of the values, two decimals.
inline std::string quartiles(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  char text[64];
  std::snprintf(text, sizeof text, "%.2f-%.2f", v[v.size() / 4], v[v.size() * 3 / 4]);
  return text;
}

struct Listener {
  int fd = -1;
  int port = 0;
  Listener()
      : fd(platform::sock::listenTcp(loopback(), 0, 4)), port(platform::sock::localPort(fd)) {}
  ~Listener() { platform::sock::closeFd(fd); }
};

// Reads the 188-byte login from a freshly accepted connection.
inline bool readLogin(int fd) {
  namespace sock = platform::sock;
  char buf[188];
  int got = 0;
  while (got < 188) {
    if (sock::waitReadable(fd, -1, 5000) != sock::Wait::Ready) return false;
    const long n = sock::recvSome(fd, buf + got, static_cast<std::size_t>(188 - got));
    if (n <= 0 && n != sock::kWouldBlock) return false;
    if (n > 0) got += static_cast<int>(n);
  }
  return true;
}

// The bare baseline a receive path is measured against: n connections over loopback, each to a
// listener of its own, and a thread per connection doing poll on the socket and a stop eventfd,
// then recv into a buffer of readSize, handing each block to onBlock (false ends that thread).
// receiveBuffer is set after the connect, as the stream connection does (0: the kernel's
// self-tuning buffer).
class BareLoops {
 public:
  using OnBlock =
      std::function<bool(std::size_t connection, const std::uint8_t* data, std::size_t length)>;

  BareLoops(int n, int receiveBuffer, std::size_t readSize, OnBlock onBlock)
      : onBlock_(std::move(onBlock)) {
    namespace sock = platform::sock;
    for (int i = 0; i < n; ++i) {
      listeners_.push_back(std::make_unique<Listener>());
      const int c = sock::openTcp();
      sock::connectIpv4(c, loopback(), static_cast<std::uint16_t>(listeners_.back()->port), 5000,
                        -1);
      if (receiveBuffer > 0) sock::setReceiveBuffer(c, receiveBuffer);
      clients_.push_back(c);
      serverEnds_.push_back(sock::acceptOne(listeners_.back()->fd, 5000, -1));
    }
    for (std::size_t i = 0; i < clients_.size(); ++i) {
      threads_.emplace_back([this, i, readSize] {
        auto buffer = std::make_unique<std::uint8_t[]>(readSize);
        const int fd = clients_[i];
        for (;;) {
          if (sock::waitReadable(fd, stop_.fd(), -1) != sock::Wait::Ready) return;
          const long r = sock::recvSome(fd, buffer.get(), readSize);
          if (r > 0) {
            if (!onBlock_(i, buffer.get(), static_cast<std::size_t>(r))) return;
          } else if (r != sock::kWouldBlock) {
            return;
          }
        }
      });
    }
  }
  ~BareLoops() {
    stop();
    for (int c : clients_) platform::sock::closeFd(c);
    for (int c : serverEnds_) platform::sock::closeFd(c);
  }
  BareLoops(const BareLoops&) = delete;
  BareLoops& operator=(const BareLoops&) = delete;

  // Ends and joins the threads; the connections stay open until destruction.
  void stop() {
    stop_.signal();
    for (auto& t : threads_) {
      if (t.joinable()) t.join();
    }
  }
  // The server ends: what a sender writes to.
  const std::vector<int>& serverEnds() const { return serverEnds_; }

 private:
  const OnBlock onBlock_;
  std::vector<std::unique_ptr<Listener>> listeners_;
  std::vector<int> clients_;
  std::vector<int> serverEnds_;
  platform::sock::EventFd stop_;
  std::vector<std::thread> threads_;
};

// n listeners, and a directory of n servers at 127.0.0.1 whose video base port is one listener
// each, with one enabled channel 0 each: slot i connects to listener i.
inline void oneServerPerSlot(int n, std::vector<std::unique_ptr<Listener>>& listeners,
                             settings::TNetClientSet& directory) {
  std::vector<settings::TGroupRecord> groups;
  std::vector<settings::TChannelRecord> channels;
  for (int i = 0; i < n; ++i) {
    listeners.push_back(std::make_unique<Listener>());
    settings::TGroupRecord g;
    g.setName("bench" + std::to_string(i));
    g.setAddress("127.0.0.1");
    settings::TPortSet ports;
    settings::TArithmetic::SetDefaultPorts(ports);
    ports.setPort(settings::TPortSet::TCPVideoServerPortBase, listeners.back()->port);
    g.setPorts(ports);
    g.setId(i + 1);
    groups.push_back(g);
    settings::TChannelRecord c;
    c.setEnabled(true);
    c.setGroupId(i + 1);
    channels.push_back(c);
  }
  directory.AssignRecords(settings::packChannels(channels), settings::packGroups(groups));
  directory.CountChannels();
}

}  // namespace benchloop
