/*
 * Answers UDP requests for the address behind a name. Each datagram is logged and counted, then
 * checked by nameServerReplyFor(), which works on bytes and configuration alone and needs no
 * socket. A request it turns down gets no answer, so the asker sees silence.
 */
#include "sim/name_server.h"

#include <QHostAddress>
#include <QNetworkDatagram>
#include <string>

#include "platform/gbk.h"

namespace sim {
namespace {

QString textOf(const QByteArray& gbk) {
  return QString::fromStdString(platform::gbkToUtf8(gbk.trimmed().toStdString()));
}

QByteArray gbkField(const QString& text, int width) {
  const std::string g = platform::utf8ToGbk(text.toStdString());
  // The width counts GBK bytes, not characters. The cut comes first because leftJustified() pads
  // but does not shorten; "cam" in 20 bytes gets 17 spaces.
  const std::string_view cut = platform::cutGbk(g, static_cast<std::size_t>(width));
  return QByteArray(cut.data(), static_cast<qsizetype>(cut.size())).leftJustified(width, ' ');
}

}  // namespace

std::optional<QByteArray> nameServerReplyFor(const QByteArray& request, const SimConfig& config) {
  // Name, user and password take 20 + 10 + 10 bytes; what follows them is not looked at.
  if (request.size() < 40) return std::nullopt;
  if (textOf(request.mid(20, 10)) != config.nameServerUser ||
      textOf(request.mid(30, 10)) != config.nameServerPassword) {
    return std::nullopt;
  }
  const QString name = textOf(request.left(20));
  const auto it = config.nameTable.constFind(name);
  if (name.isEmpty() || it == config.nameTable.constEnd()) return std::nullopt;
  return gbkField(name, 20) + gbkField(it.value(), 20);
}

NameServer::NameServer(const SimConfig& config, ReceivedLog& log, SimCounters& counters)
    : config_(config), log_(log), counters_(counters) {
  connect(&socket_, &QUdpSocket::readyRead, this, &NameServer::onReadyRead);
}

bool NameServer::bind(const QString& address, int port) {
  return socket_.bind(QHostAddress(address), static_cast<quint16>(port));
}

void NameServer::onReadyRead() {
  while (socket_.hasPendingDatagrams()) {
    const QNetworkDatagram d = socket_.receiveDatagram();
    const QString peer = d.senderAddress().toString() + ':' + QString::number(d.senderPort());
    log_.add(QStringLiteral("names"), peer, d.data());
    // Counts refused requests too, so the difference from nameReplies is the number left
    // unanswered.
    ++counters_.nameRequests;
    if (auto reply = nameServerReplyFor(d.data(), config_)) {
      socket_.writeDatagram(*reply, d.senderAddress(), static_cast<quint16>(d.senderPort()));
      ++counters_.nameReplies;
    }
  }
}

}  // namespace sim
