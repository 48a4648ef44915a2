#pragma once

#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <cstdint>
#include <memory>
#include <vector>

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
// in all; after the last data the service closes the connection. Lives on the simulator's
// thread.
class FileService : public QObject {
  Q_OBJECT
 public:
  static constexpr int kEntriesPerReply = 51;
  static constexpr int kReplyBytes = 8192;

  FileService(const SimConfig& config, ReceivedLog& log, SimCounters& counters);
  ~FileService() override;
  bool listen(const QString& address, int port);
  // What the service offers (any thread: fixed from construction on).
  const std::vector<SimRecording>& recordings() const { return recordings_; }

 private:
  struct Session;

  void onConnection();
  void onMessage(const QPointer<QTcpSocket>& socket, Session& session, const QByteArray& message);
  void search(QTcpSocket& socket, Session& session, const QByteArray& message);
  void fetch(QTcpSocket& socket, Session& session, const QByteArray& message);
  void sendEntries(QTcpSocket& socket, Session& session, std::uint32_t code);
  std::int32_t sizeKbOf(std::size_t index);

  const SimConfig& config_;
  ReceivedLog& log_;
  SimCounters& counters_;
  QTcpServer server_;
  const std::vector<SimRecording> recordings_;
  std::vector<std::int64_t> sizes_;  // simulator's thread: bytes of each, -1 until counted
};

}  // namespace sim
