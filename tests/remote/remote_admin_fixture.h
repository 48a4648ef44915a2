#pragma once

// A scripted server for the remote administration windows: a UDP socket on loopback that
// records what the window sends and answers what the test tells it to.
#include <gtest/gtest.h>

#include <QApplication>
#include <QByteArray>
#include <QMessageBox>
#include <QNetworkDatagram>
#include <QUdpSocket>
#include <memory>
#include <vector>

#include "net/udp_message_client.h"
#include "tests/support/test_support.h"

namespace remotetest {

class ScriptedServer {
 public:
  ScriptedServer() { EXPECT_TRUE(socket_.bind(QHostAddress::LocalHost, 0)); }
  int port() const { return socket_.localPort(); }

  // Waits for the next datagram (empty when none comes within ms).
  QByteArray next(int ms = 3000) {
    testsupport::waitUntil([this] { return socket_.hasPendingDatagrams(); },
                           std::chrono::milliseconds(ms));
    if (!socket_.hasPendingDatagrams()) return {};
    const QNetworkDatagram d = socket_.receiveDatagram();
    client_ = d.senderAddress();
    clientPort_ = static_cast<quint16>(d.senderPort());
    return d.data();
  }
  // True when nothing arrives within ms.
  bool quiet(int ms = 300) { return next(ms).isEmpty(); }
  // Answers the sender of the last datagram.
  void answer(const QByteArray& bytes) { socket_.writeDatagram(bytes, client_, clientPort_); }
  QHostAddress client() const { return client_; }
  quint16 clientPort() const { return clientPort_; }

 private:
  QUdpSocket socket_;
  QHostAddress client_;
  quint16 clientPort_ = 0;
};

// The text of the newest open notice of the window, empty when there is none.
inline QString noticeText(QWidget* window) {
  const auto boxes = window->findChildren<QMessageBox*>(QStringLiteral("notice"));
  for (auto it = boxes.rbegin(); it != boxes.rend(); ++it) {
    if ((*it)->isVisible()) return (*it)->text();
  }
  return {};
}
inline void closeNotices(QWidget* window) {
  for (QMessageBox* b : window->findChildren<QMessageBox*>(QStringLiteral("notice"))) b->close();
  QApplication::processEvents();
}

// A short string field as the windows write it: length byte, text, zero fill to n + 1 bytes.
inline QByteArray shortString(int n, const QByteArray& text) {
  QByteArray out(n + 1, '\0');
  out[0] = static_cast<char>(text.size());
  out.replace(1, text.size(), text);
  return out;
}

}  // namespace remotetest
