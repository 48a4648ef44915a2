#pragma once

#include <cstddef>
#include <cstdint>

// The player's transport to a server's recording file service. A TCP stream keeps no message
// boundaries, so this layer frames every send as one message (a 4-byte little-endian length,
// then the bytes) and a receive returns the bytes of exactly one message. Connecting gives up
// after kConnectTimeoutSeconds; a reply may be kReplyTimeoutSeconds coming, as a DVR searching a
// large disk is slow to answer (the `timeout` the callers pass, 3, changes neither). A server
// that speaks another transport is served by changing this file pair alone.
//
// Handles are small positive integers. Every call may come from any thread: TCPCloseSocket from
// the UI thread makes a receive blocked on another thread return at once with a failure.
// Error texts are written into `error` (at most kTcpErrorSize bytes with the terminator) when
// it is not null.

inline constexpr int kTcpErrorSize = 1025;
// The largest message either side sends or accepts: replies fit an 8192-byte buffer, so
// anything far larger is a broken peer, not a reply.
inline constexpr std::uint32_t kTcpMaxMessage = 1024 * 1024;

namespace platform::tcpcomm {
inline constexpr int kConnectTimeoutSeconds = 3;
inline constexpr int kReplyTimeoutSeconds = 30;
}  // namespace platform::tcpcomm

// A handle > 0, or -1 when the server cannot be reached (within kConnectTimeoutSeconds).
int TCPConnectServer(const char* address, std::uint16_t port, char* error);
// Sends `*length` bytes as one message; 0 on success with `*length` set to the bytes sent.
int TCPCommSendData(int handle, int timeout, const std::uint8_t* buffer, int* length, char* error);
// Receives one message into `buffer`, which has `*length` bytes free; 0 on success with
// `*length` set to its size. A peer that closed between messages gives 0 with `*length` 0. A
// message larger than the free space, a timeout, a closed handle or a torn message fail (-1).
int TCPCommRecvData(int handle, int timeout, std::uint8_t* buffer, int* length, char* error);
// Closes the connection; a call blocked on it on another thread returns. 0, or -1 for an
// unknown handle.
int TCPCloseSocket(int handle, char* error);

namespace platform::tcpcomm {

// TCPConnectServer that also gives up as soon as the event `stopFd` is signalled, so that a
// thread connecting to an unreachable server can be stopped at once.
int connectServer(const char* address, std::uint16_t port, char* error, int stopFd);
// `copies` messages of the same bytes in one write, for a caller that keeps several requests
// on the wire. 0 when all went; `*bytesSent` gets the messages' bytes that went, frame heads
// not counted (0: not one byte of a message).
int sendCopies(int handle, const std::uint8_t* buffer, int length, int copies,
               std::size_t* bytesSent, char* error);

// Why a receive failed, for a caller that tells the operator which happened.
enum class RecvFailure {
  None,
  TimedOut,  // nothing came within the wait
  Stopped,   // the connection was closed on this side (TCPCloseSocket)
  Reset,     // the server reset the connection (it closed with requests of ours unread)
  Broken,    // anything else: a torn or oversized message, a failed read, a bad handle
};
// TCPCommRecvData with its wait in milliseconds and the reason of a failure in `*failure`
// (when not null).
int receive(int handle, int waitMs, std::uint8_t* buffer, int* length, RecvFailure* failure,
            char* error);
// Connections open now (for tests: nothing may be left behind).
int openConnections();

}  // namespace platform::tcpcomm
