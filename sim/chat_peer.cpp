#include "sim/chat_peer.h"

#include <QDateTime>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <memory>

#include "platform/gbk.h"

namespace sim {
namespace {
constexpr int kGiveUpMs = 5000;
constexpr qsizetype kMaxMessage = 64 * 1024;
}  // namespace

ChatPeer::ChatPeer(ReceivedLog& log, QByteArray answer) : log_(log), answer_(std::move(answer)) {
  connect(&server_, &QTcpServer::newConnection, this, &ChatPeer::onConnection);
}

ChatPeer::~ChatPeer() {
  // Connections still open go first and quietly: their handlers must not run while this
  // object is half destroyed.
  for (QTcpSocket* socket : findChildren<QTcpSocket*>()) {
    socket->disconnect();
    delete socket;
  }
}

bool ChatPeer::listen(const QString& address, int port) {
  return server_.listen(QHostAddress(address), static_cast<quint16>(port));
}

QByteArray ChatPeer::messageText(const QString& nickname, const QString& text) {
  const QString whole =
      QStringLiteral("(") +
      QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
      QStringLiteral(")   ") + nickname + QStringLiteral("\r\n") + text + QStringLiteral("\r\n");
  const std::string gbk = platform::utf8ToGbk(whole.toStdString());
  return QByteArray(gbk.data(), static_cast<qsizetype>(gbk.size()));
}

void ChatPeer::onConnection() {
  while (QTcpSocket* raw = server_.nextPendingConnection()) {
    // Taken over from the server so that the destructor's findChildren sees it.
    raw->setParent(this);
    QPointer<QTcpSocket> sock(raw);
    connect(raw, &QTcpSocket::disconnected, raw, &QObject::deleteLater);
    auto text = std::make_shared<QByteArray>();
    auto quiet = new QTimer(raw);
    quiet->setSingleShot(true);
    const QString peer = peerText(*raw);
    connect(quiet, &QTimer::timeout, raw, [this, sock, text, peer] {
      if (!sock) return;
      log_.add(QStringLiteral("chat"), peer, *text);
      if (!answer_.isEmpty()) sock->write(answer_);
      sock->disconnectFromHost();
    });
    // Nothing marks the end of a message, so each arrival restarts the quiet timer and the message
    // is complete when it runs out. A peer that sends nothing never starts it and is not logged.
    connect(raw, &QTcpSocket::readyRead, raw, [sock, text, quiet] {
      if (!sock) return;
      *text += sock->readAll();
      if (text->size() > kMaxMessage) {
        sock->abort();
        return;
      }
      quiet->start(kQuietMs);
    });
  }
}

void ChatPeer::send(const QHostAddress& address, quint16 port, const QByteArray& bytes, int splitMs,
                    const QHostAddress& from) {
  auto* sock = new QTcpSocket(this);
  if (!from.isNull()) sock->bind(from);
  auto reply = std::make_shared<QByteArray>();
  QPointer<QTcpSocket> guard(sock);
  connect(sock, &QTcpSocket::connected, sock, [guard, bytes, splitMs] {
    if (!guard) return;
    if (splitMs <= 0) {
      guard->write(bytes);
      return;
    }
    const qsizetype half = bytes.size() / 2;
    guard->write(bytes.left(half));
    guard->flush();
    QTimer::singleShot(splitMs, guard, [guard, rest = bytes.mid(half)] {
      if (guard) guard->write(rest);
    });
  });
  connect(sock, &QTcpSocket::readyRead, sock, [this, guard, reply] {
    if (!guard) return;
    *reply += guard->readAll();
    if (*reply == QByteArrayLiteral("OK")) {
      ++answered_;
      log_.add(QStringLiteral("chat-answer"), peerText(*guard), *reply);
      guard->disconnectFromHost();
    }
  });
  connect(sock, &QTcpSocket::disconnected, sock, &QObject::deleteLater);
  connect(sock, &QTcpSocket::errorOccurred, sock, [guard] {
    if (guard) guard->deleteLater();
  });
  QTimer::singleShot(kGiveUpMs, sock, [guard] {
    if (!guard) return;
    guard->abort();
    guard->deleteLater();
  });
  sock->connectToHost(address, port);
}

void ChatPeer::flood(const QHostAddress& from, const QHostAddress& address, quint16 port,
                     const QByteArray& bytes, int connections) {
  flooding_ = true;
  const Flood flood{from, address, port, bytes};
  for (int i = 0; i < connections; ++i) floodOnce(flood);
}

void ChatPeer::stopFloods() {
  flooding_ = false;
  for (QTcpSocket* socket : findChildren<QTcpSocket*>(QStringLiteral("flood"))) {
    socket->disconnect();
    socket->abort();
    socket->deleteLater();
  }
}

void ChatPeer::floodOnce(const Flood& flood) {
  if (!flooding_) return;
  auto* sock = new QTcpSocket(this);
  sock->setObjectName(QStringLiteral("flood"));
  sock->bind(flood.from);
  auto reply = std::make_shared<QByteArray>();
  // Each connection ends once (answered, turned away or lost) and makes the next.
  auto ended = std::make_shared<bool>(false);
  const auto again = [this, sock, flood, ended](bool answered) {
    if (*ended) return;
    *ended = true;
    ++(answered ? floodAnswered_ : floodRefused_);
    sock->disconnect();
    sock->abort();
    sock->deleteLater();
    floodOnce(flood);
  };
  connect(sock, &QTcpSocket::connected, sock, [sock, flood] { sock->write(flood.bytes); });
  connect(sock, &QTcpSocket::readyRead, sock, [sock, reply, again] {
    *reply += sock->readAll();
    if (reply->size() >= 2) again(*reply == QByteArrayLiteral("OK"));
  });
  connect(sock, &QTcpSocket::disconnected, sock, [again] { again(false); });
  connect(sock, &QTcpSocket::errorOccurred, sock, [again] { again(false); });
  sock->connectToHost(flood.address, flood.port);
}

}  // namespace sim
