#include "sim/received_log.h"

#include <QAbstractSocket>
#include <QHostAddress>

namespace sim {

QString peerText(const QAbstractSocket& socket) {
  return socket.peerAddress().toString() + ':' + QString::number(socket.peerPort());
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
