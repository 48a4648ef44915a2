#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QTcpServer>
#include <atomic>

#include "sim/received_log.h"

namespace sim {

// A peer's chat room: it takes messages on its chat port (logged whole as service "chat",
// answered with `answer`; an empty answer never answers) and sends messages of its own in the
// client's format, logging the answer it gets as "chat-answer". Lives on the simulator's thread.
class ChatPeer : public QObject {
  Q_OBJECT
 public:
  // A message is taken as whole once its sender has been quiet this long.
  static constexpr int kQuietMs = 100;

  ChatPeer(ReceivedLog& log, QByteArray answer);
  ~ChatPeer() override;
  bool listen(const QString& address, int port);
  int port() const { return server_.serverPort(); }

  // "(" time ")   " nickname CR LF text CR LF, in GBK.
  static QByteArray messageText(const QString& nickname, const QString& text);
  // Sends bytes as they stand, cut into pieces `splitMs` apart when above 0 (the first half,
  // then the rest); closes once answered or after 5 s.
  void send(const QHostAddress& address, quint16 port, const QByteArray& bytes, int splitMs = 0);
  // Any thread: messages sent and answered "OK".
  int answered() const { return answered_.load(); }

 private:
  void onConnection();

  ReceivedLog& log_;
  QByteArray answer_;
  QTcpServer server_;
  std::atomic<int> answered_{0};
};

}  // namespace sim
