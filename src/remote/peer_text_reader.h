#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <functional>

// Peers send their texts (a chat message, a file offer) bare, without a length or terminator,
// and TCP may cut them anywhere. A text is therefore what arrives on one connection until the
// peer closes it or goes quiet, read whole before anyone answers it.
class TPeerTextReader : public QObject {
  Q_OBJECT
 public:
  enum class End {
    Quiet,    // no byte for quietMs after the last one; the connection is still open
    Closed,   // the peer closed (or the connection failed) after sending something
    Empty,    // nothing arrived within firstByteMs, or the peer closed without a byte
    TooLong,  // more than maxBytes arrived
  };
  struct Limits {
    int maxBytes = 64 * 1024;
    int quietMs = 300;
    int firstByteMs = 5000;
  };
  // Called once, on the UI thread; the reader stops listening to the socket before it runs.
  using Done = std::function<void(End, const QByteArray&)>;

  // The socket stays its owner's; the reader only reads it.
  TPeerTextReader(QTcpSocket* socket, Limits limits, Done done, QObject* parent = nullptr);

 private:
  void readMore();
  void finish(End end);

  QPointer<QTcpSocket> socket_;
  Limits limits_;
  Done done_;
  QByteArray text_;
  QTimer timer_;
  bool finished_ = false;
};
