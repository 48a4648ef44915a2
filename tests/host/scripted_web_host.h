#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <functional>
#include <vector>

// A web host whose every answer a test writes itself, on the test's own thread (the event loop
// that waitUntil runs): hostile, slow or forgetful hosts the simulator does not play.
class ScriptedWebHost : public QObject {
 public:
  // Called for each accepted connection once its "GI" has arrived.
  using Script = std::function<void(QTcpSocket* peer)>;

  explicit ScriptedWebHost(Script script);
  // Listens on a free port of `address` (or on `port`); false when that fails.
  bool listen(const QHostAddress& address = QHostAddress::LocalHost, quint16 port = 0);
  quint16 port() const { return server_.serverPort(); }
  QString url() const;

  int connections() const { return static_cast<int>(acceptedAtMs_.size()); }
  // When each connection was accepted, in ms since the host was made.
  const std::vector<qint64>& acceptedAtMs() const { return acceptedAtMs_; }
  // Whether the client closed (or cut off) the last connection.
  bool peerClosed() const { return peerClosed_; }
  qint64 bytesSent() const { return bytesSent_; }
  void countSent(qint64 n) { bytesSent_ += n; }

 private:
  QTcpServer server_;
  Script script_;
  QElapsedTimer clock_;
  std::vector<qint64> acceptedAtMs_;
  bool peerClosed_ = false;
  qint64 bytesSent_ = 0;
};

// The twelve port fields, "name/address|" and the channel names each followed by ";".
QByteArray announcementText(const QByteArray& name, int channels, const QByteArray& prefix = "ch");
