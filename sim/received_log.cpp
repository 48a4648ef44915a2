/*
 * Collects the bytes that arrive at the simulator, with their service and peer, behind one mutex.
 * serveConnections empties a server's queue of connections and hooks up each socket, so that later
 * bytes are logged first and then passed to the handler. The hooks hold the log by reference, so
 * it must live as long as the sockets' owner does.
 */
#include "sim/received_log.h"

#include <QAbstractSocket>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <memory>

namespace sim {

QString peerText(const QAbstractSocket& socket) {
  return socket.peerAddress().toString() + ':' + QString::number(socket.peerPort());
}

void serveConnections(
    QTcpServer& server, QObject* owner, ReceivedLog& log, const QString& service,
    const std::function<void(const QPointer<QTcpSocket>& socket, QByteArray& received)>& onBytes) {
  while (QTcpSocket* raw = server.nextPendingConnection()) {
    // Pending sockets start as children of the server, so a new parent keeps them alive when the
    // server is destroyed.
    raw->setParent(owner);
    QPointer<QTcpSocket> sock(raw);
    QObject::connect(raw, &QTcpSocket::disconnected, raw, &QObject::deleteLater);
    const QString peer = peerText(*raw);
    // Shared by this socket's calls, so what the handler leaves in it is there for the next.
    auto received = std::make_shared<QByteArray>();
    QObject::connect(raw, &QTcpSocket::readyRead, owner,
                     [sock, peer, received, &log, service, onBytes] {
                       if (!sock) return;
                       const QByteArray bytes = sock->readAll();
                       log.add(service, peer, bytes);
                       *received += bytes;
                       onBytes(sock, *received);
                     });
  }
}

void ReceivedLog::add(const QString& service, const QString& peer, const QByteArray& bytes) {
  std::lock_guard guard(lock_);
  entries_.push_back({service, peer, bytes});
}

std::vector<ReceivedLog::Entry> ReceivedLog::entries() const {
  std::lock_guard guard(lock_);
  return entries_;
}

QByteArray ReceivedLog::joined(const QString& service) const {
  std::lock_guard guard(lock_);
  QByteArray out;
  for (const auto& e : entries_) {
    if (e.service == service) out += e.bytes;
  }
  return out;
}

void ReceivedLog::clear() {
  std::lock_guard guard(lock_);
  entries_.clear();
}

}  // namespace sim
