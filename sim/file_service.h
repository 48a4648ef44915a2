#pragma once

#include <QObject>
#include <QString>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/records.h"
#include "platform/socket/posix_socket.h"
#include "platform/unique_fd.h"
#include "sim/received_log.h"
#include "sim/recording_library.h"
#include "sim/sim_config.h"
#include "sim/sim_counters.h"

namespace sim {

// The DVR's recording file service on TCPRemotePlayServerPortBase. Every request and reply is
// one message of the player's transport (a 4-byte little-endian length, then the bytes). A
// search (0x00810001 with user name, password and time range) is answered with 0x00810002, the
// channel count and at most 51 entries of 160 bytes, so that the reply fills the client's
// 8192-byte buffer; a continuation (0x00810005) gets the next ones under 0x00810006. A fetch
// (0x00820001, then 0x00820002, each followed by the file name) is answered with the code + 1, a
// status byte (0 = data follows, 1 = no such file) and the next bytes of the file, at most 8 KB
// in all; after the last data the service closes the connection.
//
// A fetch costs a round trip per 8 KB, so each connection is served on a thread of its own
// ("dvr-files") with plain blocking reads and writes: a reply leaves as soon as its request is
// in, without a turn of the simulator's event loop. The threads stay for the next connection
// until the service goes, so what they spent shows up under the simulator's thread names.
class FileService : public QObject {
 public:
  static constexpr int kEntriesPerReply = 51;
  static constexpr int kReplyBytes = 8192;

  FileService(const SimConfig& config, ReceivedLog& log, SimCounters& counters);
  // Closes every connection and ends the service's threads.
  ~FileService() override;
  bool listen(const QString& address, int port);
  // What the service offers (any thread: fixed from construction on).
  const std::vector<SimRecording>& recordings() const { return recordings_; }

 private:
  struct Session;
  enum class After { Continue, Close };

  void acceptConnections();
  void serveConnections();
  void serve(int fd);
  After onMessage(int fd, Session& session, platform::ConstBytes message);
  After search(int fd, Session& session, platform::ConstBytes message);
  After fetch(int fd, Session& session, platform::ConstBytes message);
  After sendEntries(int fd, Session& session, std::uint32_t code);
  bool send(int fd, std::vector<std::uint8_t>& framed);
  std::int32_t sizeKbOf(std::size_t index);

  const SimConfig& config_;
  ReceivedLog& log_;
  SimCounters& counters_;
  const std::vector<SimRecording> recordings_;
  platform::sock::EventFd stop_;
  platform::UniqueFd listenFd_;
  std::thread acceptor_;

  std::mutex lock_;
  std::condition_variable wake_;
  // guarded by lock_
  bool stopping_ = false;
  std::deque<platform::UniqueFd> accepted_;  // connections no thread serves yet
  int idle_ = 0;                             // threads waiting for one
  std::vector<std::thread> workers_;

  std::mutex sizesLock_;
  // guarded by sizesLock_: bytes of each recording, -1 until counted
  std::vector<std::int64_t> sizes_;
};

}  // namespace sim
