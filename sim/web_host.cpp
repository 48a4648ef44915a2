/*
 * Builds the announcement bytes and serves them over TCP. The announcement is made once and handed
 * to the constructor; when "GI" turns up in a connection's received bytes, answer() writes it
 * whole or in two timed halves. The configuration sets the delay between the halves and whether
 * the connection is closed afterwards.
 */
#include "sim/web_host.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include "platform/gbk.h"

namespace sim {

QStringList SimConfig::defaultChannelNames(int count) {
  QStringList names;
  for (int i = 1; i <= count; ++i)
    names << QStringLiteral("通道%1").arg(i, 2, 10, QLatin1Char('0'));
  return names;
}

QByteArray buildAnnouncement(const Ports& ports, const QString& serverName, const QString& address,
                             const QStringList& channelNames) {
  QByteArray text;
  // Fixed width, so fields need no separator: 554 becomes "00554". Longer numbers would be cut to
  // five characters.
  for (int p : ports) text += QByteArray::number(p).rightJustified(5, '0', true);
  auto gbk = [](const QString& s) {
    const std::string g = platform::utf8ToGbk(s.toStdString());
    return QByteArray(g.data(), static_cast<qsizetype>(g.size()));
  };
  text += gbk(serverName) + '/' + gbk(address) + '|';
  for (const auto& name : channelNames) text += gbk(name) + ';';
  return text;
}

WebHost::WebHost(const SimConfig& config, QByteArray announcement, ReceivedLog& log)
    : config_(config), announcement_(std::move(announcement)), log_(log) {
  connect(&server_, &QTcpServer::newConnection, this, &WebHost::onConnection);
}

bool WebHost::listen(const QString& address, int port) {
  return server_.listen(QHostAddress(address), static_cast<quint16>(port));
}

void WebHost::onConnection() {
  serveConnections(server_, this, log_, QStringLiteral("web"),
                   [this](const QPointer<QTcpSocket>& sock, QByteArray& received) {
                     if (!received.contains("GI")) return;
                     // Without this the same "GI" would be found again on later data. Two requests
                     // already in the buffer get one answer.
                     received.clear();
                     answer(sock);
                   });
}

void WebHost::answer(const QPointer<QTcpSocket>& sock) {
  // Captures the guarded pointer by value, because the delayed path runs it after answer() has
  // returned.
  auto finish = [this, sock] {
    if (sock && config_.closeAfterAnnouncement) sock->disconnectFromHost();
  };
  if (config_.announcementSplitMs <= 0) {
    sock->write(announcement_);
    finish();
    return;
  }
  const qsizetype half = announcement_.size() / 2;
  sock->write(announcement_.left(half));
  // Pushes the first half out now, so that it is not held back and joined to the second.
  sock->flush();
  // The host is the timer's context, so nothing fires once it is destroyed; the socket may vanish
  // during the wait and is checked separately. For 101 bytes the halves are 50 and 51.
  QTimer::singleShot(config_.announcementSplitMs, this, [this, sock, half, finish] {
    if (!sock) return;
    sock->write(announcement_.mid(half));
    finish();
  });
}

}  // namespace sim
