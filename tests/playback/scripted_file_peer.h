#pragma once

#include <QByteArray>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/socket/posix_socket.h"

namespace playbacktest {

// A file server that follows a script: it accepts one connection on a free loopback port and
// answers each message it receives with the script's next step. It records every message, so
// a test can compare the client's requests byte for byte.
class ScriptedFilePeer {
 public:
  struct Step {
    // Always: answers this message and every later one with `bytes`.
    enum Kind { Reply, Close, Silence, Always };
    Kind kind = Reply;
    QByteArray bytes;  // Reply, Always: sent as one message of the transport
    int delayMs = 0;   // how long the peer takes before it answers
  };
  static Step reply(const QByteArray& bytes) { return {Step::Reply, bytes}; }
  static Step replyAfter(int delayMs, const QByteArray& bytes) {
    return {Step::Reply, bytes, delayMs};
  }
  static Step close() { return {Step::Close, {}}; }
  static Step silence() { return {Step::Silence, {}}; }
  static Step always(const QByteArray& bytes) { return {Step::Always, bytes}; }

  explicit ScriptedFilePeer(std::vector<Step> script);
  ~ScriptedFilePeer();
  ScriptedFilePeer(const ScriptedFilePeer&) = delete;
  ScriptedFilePeer& operator=(const ScriptedFilePeer&) = delete;

  int port() const { return port_; }
  std::vector<QByteArray> received() const;
  // True once the client closed its end.
  bool clientClosed() const { return clientClosed_.load(); }
  // Whole messages the client had sent that were still unread when a Close step closed the
  // connection (closing on unread bytes resets it).
  int unreadAtClose() const { return unreadAtClose_.load(); }

 private:
  void run();

  std::vector<Step> script_;
  int listenFd_ = -1;
  int port_ = 0;
  platform::sock::EventFd stop_;
  std::thread thread_;
  mutable std::mutex lock_;
  // guarded by lock_
  std::vector<QByteArray> received_;
  std::atomic<bool> clientClosed_{false};
  std::atomic<int> unreadAtClose_{0};
};

// Little-endian pieces for building replies.
QByteArray u32(std::uint32_t v);
QByteArray f64(double v);

}  // namespace playbacktest
