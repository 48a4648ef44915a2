#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QTcpServer>
#include <atomic>
#include <mutex>

#include "sim/received_log.h"

namespace sim {

// A peer's file transfer window. Offered files ("size;name", logged as service "file-offer")
// are answered with `answer` ("OK" takes the file; anything else, or empty, refuses and
// closes); the bytes of a taken file, up to the offered size, are kept. It also offers files
// of its own to the client. Lives on the simulator's thread.
class FilePeer : public QObject {
  Q_OBJECT
 public:
  static constexpr int kQuietMs = 100;

  struct Offer {
    QByteArray text;      // sent as it stands, e.g. "1024;a.txt"
    QByteArray contents;  // sent once the client answers "OK"
    QByteArray extra;     // sent right after contents (a peer that sends more than it offered)
    // Stop after this many bytes of contents (-1: send everything), then close the connection
    // or, with holdAtStop, keep it open and silent.
    qint64 stopAfter = -1;
    bool holdAtStop = false;
  };

  FilePeer(ReceivedLog& log, QByteArray answer);
  ~FilePeer() override;
  bool listen(const QString& address, int port);
  int port() const { return server_.serverPort(); }

  void offer(const QHostAddress& address, quint16 port, const Offer& offer);

  // Any thread: the bytes of the last file taken, and whether all offered bytes came.
  QByteArray receivedFile() const;
  bool receivedWhole() const { return receivedWhole_.load(); }
  // Any thread: the client's answer to the last offer ("" while none), and whether that
  // connection has ended.
  QByteArray offerAnswer() const;
  bool offerEnded() const { return offerEnded_.load(); }

 private:
  void onConnection();

  ReceivedLog& log_;
  QByteArray answer_;
  QTcpServer server_;
  mutable std::mutex lock_;
  // guarded by lock_
  QByteArray received_;
  QByteArray offerAnswer_;
  std::atomic<bool> receivedWhole_{false};
  std::atomic<bool> offerEnded_{false};
};

}  // namespace sim
