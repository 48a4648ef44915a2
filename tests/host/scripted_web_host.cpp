/*
 * Hands each accepted connection to the test's script after the first two bytes have come in,
 * keeps the accept times and the closed state that tests ask for, and builds the quoted address
 * and the announcement text.
 */
#include "tests/host/scripted_web_host.h"

ScriptedWebHost::ScriptedWebHost(Script script) : script_(std::move(script)) {
  clock_.start();
  connect(&server_, &QTcpServer::newConnection, this, [this] {
    while (QTcpSocket* peer = server_.nextPendingConnection()) {
      acceptedAtMs_.push_back(clock_.elapsed());
      // Reset on each accept, so the flag speaks of the newest connection until an older one
      // closes.
      peerClosed_ = false;
      peer->setParent(this);
      connect(peer, &QTcpSocket::disconnected, this, [this] { peerClosed_ = true; });
      // readyRead can fire many times for one connection; this flag, shared by the calls for that
      // peer, lets the script run once.
      auto started = std::make_shared<bool>(false);
      connect(peer, &QTcpSocket::readyRead, this, [this, peer, started] {
        // A single byte stays in the socket's buffer, so a greeting split over two packets still
        // counts. The two bytes are dropped without being compared.
        if (*started || peer->bytesAvailable() < 2) return;
        *started = true;
        peer->read(2);
        script_(peer);
      });
    }
  });
}

bool ScriptedWebHost::listen(const QHostAddress& address, quint16 port) {
  return server_.listen(address, port);
}

QString ScriptedWebHost::url() const {
  const QHostAddress a = server_.serverAddress();
  // An IPv6 address needs brackets in a URL, or its colons would run into the port.
  const QString host = a.protocol() == QAbstractSocket::IPv6Protocol
                           ? QStringLiteral("[%1]").arg(a.toString())
                           : a.toString();
  return QStringLiteral("\"http://%1:%2/\",\"\"").arg(host).arg(port());
}

QByteArray announcementText(const QByteArray& name, int channels, const QByteArray& prefix) {
  QByteArray text;
  // Twelve fields of 5 characters, 40000 to 40011, make 60 bytes before the name.
  for (int i = 0; i < 12; ++i) text += QByteArray::number(40000 + i).rightJustified(5, ' ');
  text += name + "/127.0.0.1|";
  for (int c = 0; c < channels; ++c) text += prefix + QByteArray::number(c + 1) + ";";
  return text;
}
