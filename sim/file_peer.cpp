/*
 * Plays both ends of a file transfer over TCP. As receiver it gathers an offer until the sender
 * falls quiet, answers it and, if the answer is "OK", stores as many bytes as the offer announced.
 * As sender it writes an offer, waits for "OK" and then feeds out the contents as the socket
 * drains. The stored contents and the answer are guarded by lock_, so other threads can read
 * copies while the socket handlers run.
 */
#include "sim/file_peer.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <memory>

namespace sim {
namespace {

constexpr qsizetype kMaxOffer = 4096;
constexpr qint64 kChunk = 64 * 1024;

// One per incoming connection, shared by its timer and read handlers; answered switches the reader
// from offer text to file contents.
struct Taking {
  QByteArray offer;
  bool answered = false;
  qint64 size = 0;
};

}  // namespace

FilePeer::FilePeer(ReceivedLog& log, QByteArray answer) : log_(log), answer_(std::move(answer)) {
  connect(&server_, &QTcpServer::newConnection, this, &FilePeer::onConnection);
}

FilePeer::~FilePeer() {
  // Connections still open go first and quietly: their handlers must not run while this
  // object is half destroyed.
  for (QTcpSocket* socket : findChildren<QTcpSocket*>()) {
    // This cuts the signal connections, not the network link, so deleting the socket calls no
    // handler.
    socket->disconnect();
    delete socket;
  }
}

bool FilePeer::listen(const QString& address, int port) {
  return server_.listen(QHostAddress(address), static_cast<quint16>(port));
}

QByteArray FilePeer::receivedFile() const {
  std::lock_guard guard(lock_);
  return received_;
}

QByteArray FilePeer::offerAnswer() const {
  std::lock_guard guard(lock_);
  return offerAnswer_;
}

void FilePeer::onConnection() {
  while (QTcpSocket* raw = server_.nextPendingConnection()) {
    raw->setParent(this);
    QPointer<QTcpSocket> sock(raw);
    connect(raw, &QTcpSocket::disconnected, raw, &QObject::deleteLater);
    auto state = std::make_shared<Taking>();
    auto quiet = new QTimer(raw);
    quiet->setSingleShot(true);
    const QString peer = peerText(*raw);
    connect(quiet, &QTimer::timeout, raw, [this, sock, state, peer] {
      if (!sock) return;
      log_.add(QStringLiteral("file-offer"), peer, state->offer);
      if (answer_ != QByteArrayLiteral("OK")) {
        if (!answer_.isEmpty()) sock->write(answer_);
        sock->disconnectFromHost();
        return;
      }
      // The size is the number before the first ';', so "1000;a.txt" announces 1000 bytes. Text
      // that is no number gives 0.
      state->size = state->offer.left(state->offer.indexOf(';')).toLongLong();
      state->answered = true;
      // An empty file is whole at once, as no later bytes would arrive to mark it so.
      receivedWhole_ = state->size == 0;
      {
        // Cleared before "OK" is written, so the new contents cannot be added to those of an
        // earlier transfer.
        std::lock_guard guard(lock_);
        received_.clear();
      }
      sock->write(answer_);
    });
    connect(raw, &QTcpSocket::readyRead, raw, [this, sock, state, quiet] {
      if (!sock) return;
      const QByteArray bytes = sock->readAll();
      if (!state->answered) {
        state->offer += bytes;
        if (state->offer.size() > kMaxOffer) sock->abort();
        // Each arrival restarts the wait, which joins an offer sent in several pieces.
        quiet->start(kQuietMs);
        return;
      }
      std::lock_guard guard(lock_);
      // Bytes beyond the announced size are dropped: with 990 of 1000 stored, a further 30 add
      // only 10.
      received_ += bytes.left(state->size - received_.size());
      if (received_.size() >= state->size) receivedWhole_ = true;
    });
  }
}

void FilePeer::offer(const QHostAddress& address, quint16 port, const Offer& offer) {
  {
    std::lock_guard guard(lock_);
    offerAnswer_.clear();
  }
  offerEnded_ = false;
  auto* sock = new QTcpSocket(this);
  QPointer<QTcpSocket> guard(sock);
  // Shared pointers, because pump is copied into two handlers and both must see the same progress.
  auto sentUpTo = std::make_shared<qint64>(0);
  auto answered = std::make_shared<bool>(false);
  // A negative stopAfter means the whole contents; a larger one than the contents is cut to their
  // size.
  const qint64 limit = offer.stopAfter >= 0
                           ? std::min<qint64>(offer.stopAfter, offer.contents.size())
                           : offer.contents.size();
  // Contents go out a chunk at a time as the socket drains, like a real sender.
  auto pump = [guard, offer, sentUpTo, limit] {
    if (!guard) return;
    // Refills only below one chunk of unsent data, which bounds the buffer. A limit of 150000 goes
    // out as 65536, 65536 and 18928 bytes.
    if (*sentUpTo < limit && guard->bytesToWrite() < kChunk) {
      const qint64 n = std::min(kChunk, limit - *sentUpTo);
      guard->write(offer.contents.mid(*sentUpTo, n));
      *sentUpTo += n;
      if (*sentUpTo == limit) {
        if (offer.stopAfter >= 0) {
          if (!offer.holdAtStop) guard->disconnectFromHost();
          return;
        }
        if (!offer.extra.isEmpty()) guard->write(offer.extra);
      }
    }
  };
  connect(sock, &QTcpSocket::connected, sock, [guard, offer] {
    if (guard) guard->write(offer.text);
  });
  connect(sock, &QTcpSocket::readyRead, sock, [this, guard, answered, pump] {
    if (!guard) return;
    const QByteArray bytes = guard->readAll();
    {
      std::lock_guard lock(lock_);
      offerAnswer_ += bytes;
      // The answer is compared as gathered so far, so "O" and "K" arriving apart still start the
      // transfer.
      if (offerAnswer_ != QByteArrayLiteral("OK")) return;
    }
    if (*answered) return;
    *answered = true;
    log_.add(QStringLiteral("file-answer"), peerText(*guard), bytes);
    pump();
  });
  connect(sock, &QTcpSocket::bytesWritten, sock, [answered, pump] {
    // bytesWritten also fires for the offer text, and no contents may go out before the answer.
    if (*answered) pump();
  });
  connect(sock, &QTcpSocket::disconnected, sock, [this, guard] {
    offerEnded_ = true;
    if (guard) guard->deleteLater();
  });
  connect(sock, &QTcpSocket::errorOccurred, sock, [this, guard] {
    offerEnded_ = true;
    // A connection that was never made emits no disconnected signal, so its socket is released
    // here.
    if (guard && guard->state() == QAbstractSocket::UnconnectedState) guard->deleteLater();
  });
  sock->connectToHost(address, port);
}

}  // namespace sim
