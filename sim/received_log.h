#pragma once

#include <QByteArray>
#include <QString>
#include <mutex>
#include <vector>

#include <QPointer>
#include <functional>

class QAbstractSocket;
class QTcpServer;
class QTcpSocket;

namespace sim {

class ReceivedLog {
 public:
  struct Entry {
    QString service;  // "web", "video/3", "check", "udp", ...
    QString peer;     // "127.0.0.1:41234"
    QByteArray bytes;
  };

  void add(const QString& service, const QString& peer, const QByteArray& bytes);
  std::vector<Entry> entries() const;
  // All bytes received by one service, joined in arrival order.
  QByteArray joined(const QString& service) const;
  void clear();

 private:
  mutable std::mutex lock_;
  // guarded by lock_
  std::vector<Entry> entries_;
};

// "address:port" of a connection's far end, as the log names peers.
QString peerText(const QAbstractSocket& socket);

// Takes every pending connection of server: each socket is owned by owner until it closes,
// every byte it receives is logged under service, and onBytes sees what has arrived so far
// (the handler may consume it).
void serveConnections(
    QTcpServer& server, QObject* owner, ReceivedLog& log, const QString& service,
    const std::function<void(const QPointer<QTcpSocket>& socket, QByteArray& received)>& onBytes);

// Everything the simulator received, in arrival order, so tests can assert on the bytes.
// Written by the simulator's thread, read by tests on theirs.
}  // namespace sim
