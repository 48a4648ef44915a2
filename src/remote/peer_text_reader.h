#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <functional>

// Peers send their texts (a chat message, a file offer) bare, without a length, and TCP may cut
// them anywhere. A text is therefore what arrives on one connection until the peer closes it,
// goes quiet where the text may end, or runs out of time, read whole before anyone answers it.
class TPeerTextReader : public QObject {
  Q_OBJECT
 public:
  enum class End {
    Quiet,     // no byte for quietMs after a complete text; the connection is still open
    Closed,    // the peer closed (or the connection failed) after sending something
    Deadline,  // deadlineMs passed with something read; the connection is still open
    Empty,     // nothing arrived by the deadline, or the peer closed without a byte
    TooLong,   // more than maxBytes arrived
  };
  struct Limits {
    int maxBytes = 64 * 1024;
    int quietMs = 300;
    // From the reader's start, whatever trickles in: a peer sending a byte now and then cannot
    // hold the connection longer.
    int deadlineMs = 5000;
    // Whether the text so far may end here; a pause where it cannot (say, in the middle of a
    // line) is waited out. Unset: any pause ends it.
    std::function<bool(const QByteArray&)> complete;
  };
  // Called once, on the UI thread; the reader stops listening to the socket before it runs.
  using Done = std::function<void(End, const QByteArray&)>;

  // The socket stays its owner's; the reader only reads it.
  TPeerTextReader(QTcpSocket* socket, Limits limits, Done done, QObject* parent = nullptr);

 private:
  void readMore();
  void quietPassed();
  void finish(End end);

  QPointer<QTcpSocket> socket_;
  Limits limits_;
  Done done_;
  QByteArray text_;
  QTimer quiet_;
  QTimer deadline_;
  bool finished_ = false;
};
