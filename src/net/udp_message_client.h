#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QUdpSocket>
#include <cstdint>
#include <functional>
#include <vector>

// TUDPMessageClient: the UDP message channel to the DVR servers. Every request (colour
// adjustment, PTZ, remote control, remote work log and disk state) leaves from Sender, and
// the servers answer to the address and port it was sent from.
//
// Threads. The object and its socket live on the UI thread. SendTo may be called from any
// thread: from another thread the datagram is copied and sent on the UI thread.
class TUDPMessageClient : public QObject {
  Q_OBJECT
 public:
  static constexpr int kReceiveBufferSize = 512000;

  // form: the owning form (parent of this object; may be null in tests). The sending socket is
  // bound to an ephemeral port on every local address.
  explicit TUDPMessageClient(QObject* form = nullptr);
  ~TUDPMessageClient() override;

  // Sends length bytes of payload as one datagram to host (a dotted address or a name) at
  // port. True when the datagram was handed to the network, or, for a name not yet resolved or
  // a call from another thread, queued for it; false for bad arguments or a send the socket
  // refused. A send to an unreachable host fails silently, as UDP does.
  bool SendTo(const void* payload, int length, int port, const QString& host);
  bool SendTo(const QByteArray& payload, int port, const QString& host) {
    return SendTo(payload.constData(), static_cast<int>(payload.size()), port, host);
  }

  QUdpSocket& Sender() { return sender_; }
  // The local port replies come back to; 0 when the socket could not be bound.
  quint16 SenderPort() const { return sender_.localPort(); }

  // Replies arriving on Sender, on the UI thread, with the sender's address. Until the reply
  // routing is attached here they are read and dropped.
  std::function<void(const QByteArray& datagram, const QHostAddress& from)> onReply;

 private:
  bool sendNow(const QByteArray& datagram, const QHostAddress& to, int port);
  void sendResolved(const QString& host, const QByteArray& datagram, int port);
  void readReplies();

  QUdpSocket sender_;
  // Names resolved so far (the directory normally holds dotted addresses).
  QHash<QString, QHostAddress> resolved_;
};

// Set and cleared by the host's start-up and shut-down sequence.
extern TUDPMessageClient* gUDPMessageClient;
