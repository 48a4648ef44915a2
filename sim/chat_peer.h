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
  // then the rest), from the local address `from` (null: any); closes once answered or after
  // 5 s.
  void send(const QHostAddress& address, quint16 port, const QByteArray& bytes, int splitMs = 0,
            const QHostAddress& from = QHostAddress());
  // Any thread: messages sent and answered "OK".
  int answered() const { return answered_.load(); }

  // A host that floods the client: `connections` connections at a time from `from`, each
  // sending `bytes` at once and, once answered or turned away, made again at once, until
  // stopFloods(). Answers are counted apart from send()'s.
  void flood(const QHostAddress& from, const QHostAddress& address, quint16 port,
             const QByteArray& bytes, int connections);
  void stopFloods();
  // Any thread: flood messages answered "OK", and flood connections turned away or lost.
  int floodAnswered() const { return floodAnswered_.load(); }
  int floodRefused() const { return floodRefused_.load(); }

 private:
  struct Flood {
    QHostAddress from;
    QHostAddress address;
    quint16 port = 0;
    QByteArray bytes;
  };
  void onConnection();
  void floodOnce(const Flood& flood);

  ReceivedLog& log_;
  QByteArray answer_;
  QTcpServer server_;
  std::atomic<int> answered_{0};
  bool flooding_ = false;
  std::atomic<int> floodAnswered_{0};
  std::atomic<int> floodRefused_{0};
};

}  // namespace sim
