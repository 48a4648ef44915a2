#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "platform/socket/posix_socket.h"

// TThreadUDPClientRead: waits without time limit for datagrams on one UDP socket and hands each
// to a handler on its own thread, until it is stopped. The message channel runs one on its
// sending socket (the replies) and one on its listening socket (the alarm reports); the handler
// decides what is kept and posts it to the UI thread. The socket belongs to the caller and must
// outlive the thread.
class TThreadUDPClientRead {
 public:
  // Called on the reader's thread with the datagram (cut to the buffer size), its length and
  // where it came from (IPv4 address and port in host order).
  using Handler = std::function<void(const char* data, long length, std::uint32_t fromAddress,
                                     std::uint16_t fromPort)>;

  TThreadUDPClientRead(int fd, int bufferSize, Handler handler);
  // Stop.
  ~TThreadUDPClientRead();
  TThreadUDPClientRead(const TThreadUDPClientRead&) = delete;
  TThreadUDPClientRead& operator=(const TThreadUDPClientRead&) = delete;

  void Start();
  // Sets the stop flag, wakes the wait and joins. Idempotent; never from the reader itself.
  void Stop();
  bool Running() const { return thread_.joinable(); }

 private:
  void Execute();
  void Pause(int ms);

  const int fd_;
  const int bufferSize_;
  Handler handler_;
  platform::sock::EventFd stopEvent_;
  std::thread thread_;
};
