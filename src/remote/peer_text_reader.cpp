#include "remote/peer_text_reader.h"

TPeerTextReader::TPeerTextReader(QTcpSocket* socket, Limits limits, Done done, QObject* parent)
    : QObject(parent), socket_(socket), limits_(std::move(limits)), done_(std::move(done)) {
  quiet_.setSingleShot(true);
  connect(&quiet_, &QTimer::timeout, this, &TPeerTextReader::quietPassed);
  deadline_.setSingleShot(true);
  deadline_.setTimerType(Qt::PreciseTimer);
  connect(&deadline_, &QTimer::timeout, this, [this] {
    readMore();
    finish(text_.isEmpty() ? End::Empty : End::Deadline);
  });
  connect(socket, &QTcpSocket::readyRead, this, &TPeerTextReader::readMore);
  connect(socket, &QTcpSocket::disconnected, this, [this] {
    readMore();
    finish(text_.isEmpty() ? End::Empty : End::Closed);
  });
  connect(socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError e) {
    if (e == QAbstractSocket::RemoteHostClosedError) return;  // disconnected follows
    finish(text_.isEmpty() ? End::Empty : End::Closed);
  });
  deadline_.start(limits_.deadlineMs);
  // Bytes may already wait (the server read nothing yet, but the socket has buffered them).
  QTimer::singleShot(0, this, &TPeerTextReader::readMore);
}

void TPeerTextReader::readMore() {
  if (finished_ || socket_ == nullptr) return;
  const qint64 available = socket_->bytesAvailable();
  if (available <= 0) return;
  // Never buffer more than one byte past the limit, whatever the peer sends.
  const qint64 room = static_cast<qint64>(limits_.maxBytes) + 1 - static_cast<qint64>(text_.size());
  text_ += socket_->read(std::min(available, room));
  if (text_.size() > limits_.maxBytes) {
    finish(End::TooLong);
    return;
  }
  quiet_.start(limits_.quietMs);
}

void TPeerTextReader::quietPassed() {
  if (text_.isEmpty()) return;
  // Asked only once the peer pauses, so a text arriving in many pieces is looked at once.
  if (limits_.complete && !limits_.complete(text_)) return;
  finish(End::Quiet);
}

void TPeerTextReader::finish(End end) {
  if (finished_) return;
  finished_ = true;
  quiet_.stop();
  deadline_.stop();
  if (socket_ != nullptr) socket_->disconnect(this);
  if (done_) {
    Done done = std::move(done_);
    done(end, text_);
  }
}
