#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "net/win_socket.h"

// TTCPClient: a TCP client socket with its peer address. The socket is non-blocking from its
// creation; every operation reports failure through its result and never raises.
class TTCPClient : public TWinSocket {
 public:
  // No connect, send or line wait ever takes longer than this.
  static constexpr int kDefaultTimeoutMs = 5000;

  struct PeerAddress {
    std::uint16_t Port = 0;     // host byte order
    std::uint32_t Address = 0;  // host byte order
  };

  TTCPClient() = default;
  // Closes the socket if it was created.
  ~TTCPClient() override;

  std::string HostName;
  std::string IPAddress;
  int Port = 0;
  PeerAddress Peer;

  // True when the socket exists or was opened now; false without the stop event.
  bool CreateSocket();
  // Signals the stop event (a waiting thread wakes at once), shuts the socket down and closes
  // it. The stop event stays signalled until the next ResetStop.
  void Close();
  void ResetStop();

  // Fills Peer from the host name (resolved) or, when that is empty, the dotted IP address,
  // then connects; the lookup and the connect together take timeoutMs at most. A signalled stop
  // event ends the attempt at once. False when the address does not resolve or the connect fails,
  // times out or is stopped.
  bool ConnectPeer(const std::string& hostName, const std::string& ipAddress, int port,
                   int timeoutMs = kDefaultTimeoutMs);

  // The bytes sent, or -1 (also when the send would block).
  int SendBuf(const void* buffer, int length);
  // Bytes sent; 0 when the send would block; -1 on any other error.
  int SendText(std::string_view text);
  // Every byte, waiting for room at most timeoutMs; false on error, timeout or stop.
  bool SendAll(const void* buffer, int length, int timeoutMs = kDefaultTimeoutMs);
  // Bytes waiting to be read, -1 on failure.
  int Available() const;
  // Bytes received; 0 when nothing was read (the receive would block, or the peer has closed:
  // PeerClosed tells which); -1 on any other error.
  int ReceiveBuf(void* buffer, int size);
  // The last ReceiveBuf found the peer's orderly close.
  bool PeerClosed() const { return peerClosed_.load(); }
  bool SetReceiveBuffer(int size);

  // Waits for data, a peer close or an error on the socket (Ready), or the stop event
  // (Stopped). timeoutMs < 0 waits without limit.
  platform::sock::Wait WaitForData(int timeoutMs) const;

 private:
  std::atomic<bool> peerClosed_{false};
};
