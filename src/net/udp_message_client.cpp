#include "net/udp_message_client.h"

#include <QHostInfo>
#include <QNetworkDatagram>
#include <QPointer>
#include <QThread>
#include <QVariant>

TUDPMessageClient* gUDPMessageClient = nullptr;

namespace {
// Larger than any request of the protocol; a longer payload is a caller's mistake.
constexpr int kMaxDatagram = 65507;
}  // namespace

TUDPMessageClient::TUDPMessageClient(QObject* form) : QObject(form), sender_(this) {
  if (sender_.bind(QHostAddress::AnyIPv4, 0)) {
    sender_.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption,
                            QVariant(kReceiveBufferSize));
  }
  connect(&sender_, &QUdpSocket::readyRead, this, &TUDPMessageClient::readReplies);
}

TUDPMessageClient::~TUDPMessageClient() {
  sender_.close();
}

bool TUDPMessageClient::SendTo(const void* payload, int length, int port, const QString& host) {
  if (payload == nullptr || length <= 0 || length > kMaxDatagram || port <= 0 || port > 65535 ||
      host.trimmed().isEmpty()) {
    return false;
  }
  const QByteArray datagram(static_cast<const char*>(payload), length);
  const QString name = host.trimmed();
  if (QThread::currentThread() != thread()) {
    QMetaObject::invokeMethod(
        this, [this, name, datagram, port] { sendResolved(name, datagram, port); },
        Qt::QueuedConnection);
    return true;
  }
  const QHostAddress address(name);
  if (!address.isNull()) return sendNow(datagram, address, port);
  sendResolved(name, datagram, port);
  return true;
}

void TUDPMessageClient::sendResolved(const QString& host, const QByteArray& datagram, int port) {
  const QHostAddress address(host);
  if (!address.isNull()) {
    sendNow(datagram, address, port);
    return;
  }
  if (auto it = resolved_.constFind(host); it != resolved_.constEnd()) {
    sendNow(datagram, *it, port);
    return;
  }
  // The lookup answers later on this thread; the UI never waits for a name server.
  QPointer<TUDPMessageClient> self(this);
  QHostInfo::lookupHost(host, this, [self, host, datagram, port](const QHostInfo& info) {
    if (!self) return;
    for (const QHostAddress& a : info.addresses()) {
      if (a.protocol() != QAbstractSocket::IPv4Protocol) continue;
      self->resolved_.insert(host, a);
      self->sendNow(datagram, a, port);
      return;
    }
  });
}

bool TUDPMessageClient::sendNow(const QByteArray& datagram, const QHostAddress& to, int port) {
  if (sender_.state() != QAbstractSocket::BoundState) return false;
  return sender_.writeDatagram(datagram, to, static_cast<quint16>(port)) == datagram.size();
}

void TUDPMessageClient::readReplies() {
  while (sender_.hasPendingDatagrams()) {
    const QNetworkDatagram d = sender_.receiveDatagram(kReceiveBufferSize);
    if (!d.isValid()) break;
    if (onReply) onReply(d.data(), d.senderAddress());
  }
}
